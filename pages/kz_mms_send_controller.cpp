/*
 * Runs the MMS page's editing: a list of frames with a current one, a strip row that follows it,
 * one ring tone player, and reading and writing ".ems" files. File work runs through RunFileJob on
 * one worker thread. Its result is posted back through the dispatcher and dropped once the shared
 * `alive_` flag is cleared. Every change ends in Changed, which calls OnChanged so the view can
 * redraw. Edits are refused with a warning while a send is held (HeldForSend), and new file jobs
 * are refused while `busy_` is set.
 */
#include "pages/kz_mms_send_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/ui/dispatcher.h"
#include "platform/encoding.h"

namespace quillon {
namespace {

// The first `count` characters of a UTF-8 text.
std::string FirstCharacters(std::string text, int count) {
  // Steps over whole UTF-8 characters, so a cut never splits one; e.g. count 2 on "abc" stops at
  // byte 2 and gives "ab", while a shorter text comes back unchanged.
  std::size_t pos = 0;
  for (int n = 0; n < count && pos < text.size(); ++n) platform::NextUtf8(text, pos);
  if (pos < text.size()) text.resize(pos);
  return text;
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

bool IsGifFile(const std::string& file) {
  std::string ext = std::filesystem::path(file).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".gif";
}

}  // namespace

std::string MmsSizeText(std::int64_t bytes) {
  // Kilobytes rounded to hundredths, then trailing zeros and a bare point are trimmed: 1536 bytes
  // gives "1.50" and then "1.5K"; 2048 gives "2.00", then "2.", then "2K".
  const double kb = std::round(static_cast<double>(bytes) / 1024.0 * 100.0) / 100.0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", kb);
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text + "K";
}

TKZMMSSendController::TKZMMSSendController(Services services, Dispatcher& dispatcher)
    : services_(std::move(services)),
      dispatcher_(dispatcher),
      factory_(names_),
      frames_(factory_, services_.ProgramDir),
      checks_(dispatcher, [this](const std::string& status) {
        info_ = status;
        Changed();
      }) {
  // The page always starts with one empty frame.
  NewFrame();
}

// Clearing the shared flag makes any completion still queued on the dispatcher return without
// touching this object.
TKZMMSSendController::~TKZMMSSendController() {
  *alive_ = false;
  // The agent's worker ends first; what it posted is dropped with it.
  agent_.reset();
  if (worker_.joinable()) worker_.join();
  if (services_.Player) services_.Player->Close();
}

void TKZMMSSendController::Changed() {
  if (OnChanged) OnChanged();
}

// ------------------------------------------------------------------ frames

bool TKZMMSSendController::NewFrame() {
  if (HeldForSend()) return false;
  // Warns the user at the frame limit instead of failing silently.
  if (frames_.Count() >= kMmsMaxFrames) {
    if (services_.Warn) services_.Warn(kMmsMaxFramesText);
    return false;
  }
  frames_.AddMixFrame();
  ShowFrame(frames_.Count() - 1);
  return true;
}

void TKZMMSSendController::ShowFrame(int index) {
  if (index < 0 || index >= frames_.Count()) return;
  frames_.SetCurrentIndex(index);
  strip_row_ = index;
  CloseMusic();
  StartMusic();
  Changed();
}

void TKZMMSSendController::MoveStrip(int delta) {
  // The row may rest on an empty slot below the last frame: with 3 frames, row 2 and delta +1 it
  // becomes 3, which shows nothing new and only redraws.
  strip_row_ = std::clamp(strip_row_ + delta, 0, kMmsMaxFrames - 1);
  if (strip_row_ < frames_.Count() && strip_row_ != frames_.CurrentIndex()) {
    ShowFrame(strip_row_);
  } else {
    Changed();
  }
}

void TKZMMSSendController::ClickStrip(int row) {
  if (row >= 0 && row < frames_.Count() && row != frames_.CurrentIndex()) {
    ShowFrame(row);
  } else {
    // A click outside the frames, or on the current frame, puts the strip back on the current
    // frame; max() keeps row 0 when no frame is current.
    strip_row_ = std::max(frames_.CurrentIndex(), 0);
    Changed();
  }
}

void TKZMMSSendController::DeleteFrame() {
  if (busy_ || frames_.Count() == 0 || HeldForSend()) return;
  // A lone empty frame is already a blank message, so there is nothing to delete.
  if (frames_.Count() == 1 && frames_.GetFrame(0)->IsEmpty()) return;
  CloseMusic();
  frames_.Delete(frames_.CurrentIndex());
  // Deleting the last frame starts a fresh message, with an empty title and one frame.
  if (frames_.Count() == 0) {
    Reset();
    NewFrame();
    return;
  }
  // Shows whichever frame the list now marks current and restarts its ring tone.
  ShowFrame(frames_.CurrentIndex());
}

bool TKZMMSSendController::NewMessage() {
  if (busy_ || HeldForSend()) return false;
  // Without an Ask service the message is cleared without a question.
  if (services_.Ask && !services_.Ask(kMmsNewMessageQuestion)) return false;
  Reset();
  NewFrame();
  return true;
}

void TKZMMSSendController::Reset() {
  CloseMusic();
  title_.clear();
  frames_.Clear();
  strip_row_ = 0;
}

// ------------------------------------------------------------------- parts

TFrameMixSingle* TKZMMSSendController::CurrentMix() const {
  // Null when there is no current frame or it is not a mixed frame.
  return dynamic_cast<TFrameMixSingle*>(frames_.Current());
}

// Each call that finds a send under way warns, so callers test it after their silent checks.
bool TKZMMSSendController::HeldForSend() {
  if (send_state_ == TMmsSendState::Idle) return false;
  // The material pages reach the frame from outside the page's own tools
  // (which wait meanwhile): what they bring now would be lost unseen when
  // the page empties itself after the send.
  if (services_.Warn) services_.Warn(kMmsSendingText);
  return true;
}

void TKZMMSSendController::AddImageFile(const std::string& file) {
  if (busy_ || !CurrentMix() || HeldForSend()) return;
  TFrameMixSingle* frame = CurrentMix();
  // The picture is read on the worker. The completion runs on the window thread and takes the part
  // through a shared pointer, because std::function needs a copyable lambda.
  RunFileJob([this, file, frame]() -> std::function<void()> {
    std::string error;
    auto part = std::make_shared<std::unique_ptr<TFramePicture>>(factory_.CreatePicture(file, &error));
    return [this, file, frame, part] {
      // The frame that was current when the file was chosen, if it is still
      // there: the page holds its tools meanwhile, the strip may have moved.
      bool present = false;
      for (int i = 0; i < frames_.Count(); ++i) present = present || frames_.GetFrame(i) == frame;
      if (!present) return;
      frame->AdoptPicture(std::move(*part));
      TFramePicture* picture = frame->Picture();
      if (!picture) {
        if (services_.Warn) services_.Warn(kMmsBadPictureText);
        return;
      }
      // GIFs are kept as read. Changed comes first so the view shows the new picture before the
      // modal editor opens.
      if (!IsGifFile(file) && services_.EditPicture) {
        Changed();
        std::optional<TGraphic> cut = services_.EditPicture(file);
        // A cancelled or empty cut keeps the picture as it was read.
        if (cut && !cut->Empty()) {
          try {
            picture->SetEditedBitmap(*cut);
          } catch (const TMMSError&) {
            if (services_.Warn) services_.Warn(kMmsBadPictureText);
          }
        }
      }
    };
  });
}

void TKZMMSSendController::AddMusicFile(const std::string& file) {
  TFrameMixSingle* frame = CurrentMix();
  if (busy_ || !frame || HeldForSend()) return;
  std::error_code ec;
  // A path that is not a regular file is ignored without a message.
  if (!std::filesystem::is_regular_file(file, ec)) return;
  CloseMusic();
  frame->SetMusic(file);
  StartMusic();
  Changed();
}

void TKZMMSSendController::SetFrameText(std::string text) {
  TFrameMixSingle* frame = CurrentMix();
  if (!frame || HeldForSend()) return;
  // The cut counts characters, not bytes.
  text = FirstCharacters(std::move(text), kMmsMaxTextLength);
  try {
    frame->SetText(text);
  } catch (const TMMSError& e) {
    if (services_.Warn) services_.Warn(e.what());
  }
  Changed();
}

void TKZMMSSendController::DeletePicture() {
  if (HeldForSend()) return;
  // The picture stays while a file job runs, but the view is still told to redraw.
  if (TFrameMixSingle* frame = CurrentMix(); frame && !busy_) frame->AdoptPicture(nullptr);
  Changed();
}

void TKZMMSSendController::DeleteText() {
  if (HeldForSend()) return;
  if (TFrameMixSingle* frame = CurrentMix()) frame->SetText({});
  Changed();
}

void TKZMMSSendController::DeleteMusic() {
  if (HeldForSend()) return;
  if (TFrameMixSingle* frame = CurrentMix()) {
    CloseMusic();
    frame->SetMusic({});
  }
  Changed();
}

void TKZMMSSendController::FrameMessage(int kind, const std::string& text) {
  // Kind 0 is a picture file, 1 a music file and 2 text; other kinds are ignored.
  switch (kind) {
    case 0: AddImageFile(text); break;
    case 1: AddMusicFile(text); break;
    case 2: SetFrameText(text); break;
    default: break;
  }
}

// --------------------------------------------------------------- ring tone

void TKZMMSSendController::CloseMusic() {
  // With no ring tone the player is closed already.
  if (music_ == TMusicState::None) return;
  if (services_.Player) services_.Player->Close();
  music_ = TMusicState::None;
}

void TKZMMSSendController::StartMusic() {
  TFrameMixSingle* frame = CurrentMix();
  if (!frame || !frame->Music()) return;
  // Player errors are ignored: the states follow the buttons all the same.
  if (services_.Player && services_.Player->Open(frame->Music()->File())) services_.Player->Play();
  // The state is set to Playing even when Open fails or there is no player.
  music_ = TMusicState::Playing;
}

void TKZMMSSendController::PlayPause() {
  switch (music_) {
    case TMusicState::None: return;
    case TMusicState::Playing:
      if (services_.Player) services_.Player->Pause();
      music_ = TMusicState::Paused;
      break;
    case TMusicState::Paused:
      if (services_.Player) services_.Player->Play();
      music_ = TMusicState::Playing;
      break;
  }
  Changed();
}

void TKZMMSSendController::StopMusic() {
  if (music_ == TMusicState::None) return;
  if (services_.Player) services_.Player->Stop();
  // Paused rather than None, so PlayPause resumes with Play and MusicLabel keeps the title.
  music_ = TMusicState::Paused;
  Changed();
}

// ------------------------------------------------------------- ".ems" files

bool TKZMMSSendController::CanExport() const {
  if (frames_.GetTotalSize() > 0) return true;
  if (services_.Warn) services_.Warn(kMmsNothingToExportText);
  return false;
}

void TKZMMSSendController::ExportTo(const std::string& file) {
  if (busy_ || !CanExport()) return;
  StopMusic();
  // The XML is built on the window thread; only writing the file goes to the worker.
  TEmsExport ems = frames_.ExportEmsXML({}, title_);
  if (!ems.Error.empty()) {
    if (services_.Warn) services_.Warn("彩信导出失败：" + ems.Error);
    return;
  }
  RunFileJob([this, file, xml = std::move(ems.Xml)]() -> std::function<void()> {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(xml.data(), static_cast<std::streamsize>(xml.size()));
    out.close();
    // The stream state after close reports open, write and flush failures alike.
    const bool ok = static_cast<bool>(out);
    return [this, ok, file] {
      if (ok) {
        if (services_.Inform) services_.Inform(kMmsExportDoneText);
      } else if (services_.Warn) {
        services_.Warn("彩信导出失败：文件“" + FileNameOf(file) + "”无法写入");
      }
    };
  });
}

void TKZMMSSendController::ImportFrom(const std::string& file) {
  if (busy_ || HeldForSend()) return;
  RunFileJob([this, file]() -> std::function<void()> {
    // The file is read into a separate list, so the current message stays untouched when the
    // import fails.
    auto list = std::make_shared<TFrameList>(factory_, services_.ProgramDir);
    auto subject = std::make_shared<std::string>();
    const TMMSResult result =
        list->ImportEmsXML(file, *subject, {.Frames = kMmsMaxFrames, .TextCharacters = kMmsMaxTextLength});
    return [this, list, subject, result] {
      if (!result.Ok) {
        if (services_.Warn) services_.Warn("彩信文件无法打开：" + result.Error);
        return;
      }
      Reset();
      // Reset closes the ring tone and clears the title before the imported frames replace the old
      // ones.
      frames_ = std::move(*list);
      title_ = FirstCharacters(*subject, kMmsMaxTitleLength);
      // An import with no frames still leaves one empty frame to edit.
      if (frames_.Count() == 0) {
        NewFrame();
      } else {
        ShowFrame(0);
      }
      if (!result.Notice.empty() && services_.Warn) services_.Warn(result.Notice);
    };
  });
}

void TKZMMSSendController::RunFileJob(std::function<std::function<void()>()> job) {
  // Set before the worker starts so the view can show the wait; callers test `busy_` first, so the
  // join below normally finds the previous worker done.
  busy_ = true;
  Changed();
  if (worker_.joinable()) worker_.join();
  worker_ = std::jthread([this, job = std::move(job), alive = alive_] {
    std::function<void()> done;
    try {
      done = job();
    } catch (const std::exception& e) {
      // An exception from the job becomes a warning on the window thread and still clears `busy_`.
      done = [this, what = std::string(e.what())] {
        if (services_.Warn) services_.Warn(what);
      };
    }
    dispatcher_.Post([this, done = std::move(done), alive] {
      if (!*alive) return;
      // Cleared before the completion runs, so steps in it that check `busy_`, such as a later
      // DeleteFrame, are not refused.
      busy_ = false;
      if (done) done();
      Changed();
    });
  });
}

// ------------------------------------------------------------------- state

void TKZMMSSendController::SetTitle(std::string title) {
  if (HeldForSend()) return;
  // The title is cut to kMmsMaxTitleLength characters, as after an import.
  title_ = FirstCharacters(std::move(title), kMmsMaxTitleLength);
}

std::string TKZMMSSendController::MessageSizeText() const { return MmsSizeText(frames_.GetTotalSize()); }

std::string TKZMMSSendController::FrameSizeText() const {
  const TMMSFrame* frame = frames_.Current();
  // A negative frame size is shown as "0K".
  return MmsSizeText(frame ? std::max<std::int64_t>(frame->GetSize(), 0) : 0);
}

std::string TKZMMSSendController::FrameNoText() const {
  // CurrentIndex()+1 of Count(); e.g. index 1 of 3 frames reads "第2/3帧".
  return "第" + std::to_string(frames_.CurrentIndex() + 1) + "/" + std::to_string(frames_.Count()) + "帧";
}

std::string TKZMMSSendController::MusicLabel() const {
  const TFrameMixSingle* frame = CurrentMix();
  // With no ring tone playing or paused, the label offers to add one.
  if (music_ == TMusicState::None || !frame || !frame->Music()) return kMmsAddMusicText;
  return frame->Music()->Title();
}

}  // namespace quillon
