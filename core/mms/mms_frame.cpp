/*
 * Implements the MMS parts: naming from the shared counter, the bytes each part sends, and a mixed
 * frame holding up to one part of each kind. The factory builds a part first and names it only
 * once it is made, so a refused picture or text uses up no counter value. Text is checked against
 * GBK before it is stored, and CheckMMSText finds the first character to blame. FillFileInfo turns
 * parts into file entries in order, one entry per part.
 */
#include "core/mms/mms_frame.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/config/sms_text.h"
#include "core/services/base64.h"
#include "platform/encoding.h"

namespace quillon {
namespace {

std::string Numbered(const char* format, int index) {
  char buffer[32];
  // snprintf truncates any result to 31 characters.
  std::snprintf(buffer, sizeof buffer, format, index);
  return buffer;
}

std::string GbkOrThrow(std::string_view text) {
  // The check passes only when the whole text converts, so the optional dereferenced next holds a
  // value.
  if (std::string problem = CheckMMSText(text); !problem.empty()) throw TMMSError(problem);
  return *platform::Utf8ToGbk(text);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string CheckMMSText(std::string_view text) {
  // Converts the whole text first; only a refused text is walked code point by code point.
  if (platform::Utf8ToGbk(text)) return {};
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    bool valid = true;
    const char32_t c = platform::NextUtf8(text, pos, &valid);
    if (!valid) return "彩信文字不是有效的文本";
    // Each code point is tried on its own, and the first that fails is named. For example, U+1F600
    // gives "U+1F600", while %04X pads shorter codes, as in U+00E9.
    if (!platform::Utf8ToGbk(text.substr(start, pos - start))) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      return "彩信文字中的“" + std::string(text.substr(start, pos - start)) + "”(" + code + ")无法发送";
    }
  }
  // Every code point converts on its own even though the whole text did not, so the text is
  // reported as invalid.
  return "彩信文字不是有效的文本";
}

// ------------------------------------------------------------------- counter

std::optional<TFrameName> TFrameNames::NextFrameName(int kind) {
  // Pre-increment makes the first index 1, and every call uses up a number: a picture and then a
  // text give PIC1 and Txt2.
  const int index = ++counter_;
  switch (kind) {
    case kFramePicture: return TFrameName{index, Numbered("PIC%d", index)};
    case kFrameText: return TFrameName{index, Numbered("Txt%d", index)};
    case kFrameMusic: return TFrameName{index, Numbered("Music%d", index)};
    case kFrameMix: return TFrameName{index, Numbered("MixFrame%d", index)};
    default: return std::nullopt;
  }
}

// --------------------------------------------------------------------- base

std::string TMMSFrame::GetBase64() const { return Base64Encode(GetStream(), 76); }

void TMMSFrame::FillFileInfo(ArrMMSFileInfo& files, int& last) const {
  // For example, last = -1 writes files[0] and sets last to 0. When files[last + 1] does not
  // exist, nothing is written and last stays the same.
  const int next = last + 1;
  if (next < 0 || next >= static_cast<int>(files.size())) return;
  TMMSFileInfo& entry = files[static_cast<std::size_t>(next)];
  entry.FileName = GetFileName();
  entry.Base64 = GetBase64();
  entry.Kind = static_cast<std::uint8_t>(GetFrameType());
  // Clears any note left from an earlier fill of the same entry.
  entry.Note.clear();
  last = next;
}

// ------------------------------------------------------------------ picture

TFramePicture::TFramePicture(TGraphic graphic) {
  SetSourceGraphic(std::move(graphic));
  // data_ holds the source encoded in its own class.
  data_ = SaveGraphic(source_, class_);
  if (class_ == TGraphicClass::Gif) {
    // A GIF is shown as its flattened bitmap, but the bitmap keeps the GIF class.
    TGraphic shown = GraphicToBitmap(source_);
    shown.Class = TGraphicClass::Gif;
    shown_ = std::move(shown);
  }
}

void TFramePicture::SetSourceGraphic(TGraphic graphic) {
  const TGraphicClass cls = FindGraphicClass(graphic);
  // Throws before any member changes, so a refused graphic leaves the part as it was.
  if (cls == TGraphicClass::None) throw TMMSError("彩信不支持该图形格式");
  class_ = cls;
  source_ = std::move(graphic);
}

std::string TFramePicture::GetID() const { return Numbered("img%d", Index()); }

std::string TFramePicture::GetFileName() const {
  switch (class_) {
    case TGraphicClass::Gif: return Numbered("%d.gif", Index());
    case TGraphicClass::Bitmap: return Numbered("%d.bmp", Index());
    // Jpeg and any other class are named .jpg.
    default: return Numbered("%d.jpg", Index());
  }
}

void TFramePicture::SetEditedBitmap(const TGraphic& bitmap) {
  // Converted to the part's class so that the bytes sent match the file name.
  TGraphic edited = ConvertGraphic(bitmap, class_);
  data_ = edited.Encoded;
  edited_ = std::move(edited);
}

void TFramePicture::ReplaceImage(const TGraphic& graphic) {
  // The replacement goes to shown_ and the bytes sent; edited_ is left as it was.
  TGraphic shown = ConvertGraphic(graphic, class_);
  data_ = shown.Encoded;
  shown_ = std::move(shown);
}

// --------------------------------------------------------------------- text

TFrameTxt::TFrameTxt(std::string text) { SetText(std::move(text)); }

void TFrameTxt::SetText(std::string text) {
  // Converts first, so a refused text throws before text_ or gbk_ changes.
  gbk_ = GbkOrThrow(text);
  text_ = std::move(text);
}

std::string TFrameTxt::GetID() const { return Numbered("txt%d", Index()); }
std::string TFrameTxt::GetFileName() const { return Numbered("%d.txt", Index()); }
std::int64_t TFrameTxt::GetTextLength() const { return SMSTextLength(text_); }

// -------------------------------------------------------------------- music

std::string TFrameMusic::GetStream() const {
  std::ifstream in(file_, std::ios::binary);
  // A path that opens but is not a regular file is refused as well.
  if (!in || !IsFile(file_)) {
    // The message holds only the file name, not its folder.
    throw TMMSError("铃声文件“" + std::filesystem::path(file_).filename().string() + "”已不存在");
  }
  std::ostringstream s;
  s << in.rdbuf();
  return std::move(s).str();
}

std::int64_t TFrameMusic::GetSize() const {
  std::error_code ec;
  // Returns -1 when the path is not a regular file or its size cannot be read.
  if (!IsFile(file_)) return -1;
  const auto size = std::filesystem::file_size(file_, ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

TFrameMusic::~TFrameMusic() { ReleaseFile(); }

void TFrameMusic::ReleaseFile() {
  // Only an owned file is removed, and a failure to remove it is ignored. Ownership ends either
  // way, so the next file is never removed.
  if (owns_file_ && !file_.empty()) {
    std::error_code ec;
    std::filesystem::remove(file_, ec);
  }
  owns_file_ = false;
}

void TFrameMusic::SetFile(std::string file) {
  // The same file keeps its ownership and its title.
  if (file == file_) return;
  ReleaseFile();
  file_ = std::move(file);
  title_.clear();
}

std::string TFrameMusic::Title() const {
  // For example, with no title, "/tmp/ring.mid" gives "ring.mid".
  return title_.empty() ? std::filesystem::path(file_).filename().string() : title_;
}

bool TFrameMusic::FileExists() const { return IsFile(file_); }
std::string TFrameMusic::GetID() const { return Numbered("mid%d", Index()); }
std::string TFrameMusic::GetFileName() const { return Numbered("%d.mid", Index()); }

// -------------------------------------------------------------------- mixed

std::string TFrameMixSingle::GetStream() const { throw TMMSError("不能调用TFrameMixSingle.GetStream"); }
std::string TFrameMixSingle::GetBase64() const { throw TMMSError("不能调用TFrameMixSingle.GetBase64"); }
std::string TFrameMixSingle::GetFileName() const { throw TMMSError("不能调用TFrameMixSingle.GetFileName"); }

std::int64_t TFrameMixSingle::GetSize() const {
  std::int64_t size = 0;
  const TMMSFrame* parts[] = {picture_.get(), text_.get(), music_.get()};
  for (const TMMSFrame* part : parts) {
    // A music file that is gone reports -1 and adds 0.
    if (part) size += std::max<std::int64_t>(part->GetSize(), 0);
  }
  return size;
}

void TFrameMixSingle::FillFileInfo(ArrMMSFileInfo& files, int& last) const {
  const TMMSFrame* parts[] = {picture_.get(), text_.get(), music_.get()};
  for (const TMMSFrame* part : parts) {
    // The base version writes one entry for each part present, picture first.
    if (part) part->TMMSFrame::FillFileInfo(files, last);
  }
}

int TFrameMixSingle::GetPartCount() const {
  int count = 0;
  const TMMSFrame* parts[] = {picture_.get(), text_.get(), music_.get()};
  for (const TMMSFrame* part : parts) {
    if (part) count += part->GetPartCount();
  }
  return count;
}

TFramePicture* TFrameMixSingle::SetPicture(const std::string& file) {
  // The old picture goes before the new one is made, so a file the factory refuses leaves no
  // picture.
  picture_.reset();
  picture_ = factory_->CreatePicture(file);
  return picture_.get();
}

void TFrameMixSingle::SetText(std::string_view text) {
  if (text.empty()) {
    text_.reset();
  } else if (text_) {
    // An existing part keeps its index and name; a refused text throws, and the part keeps its old
    // text.
    text_->SetText(std::string(text));
  } else {
    text_ = factory_->CreateText(text);
  }
}

void TFrameMixSingle::SetMusic(const std::string& file) {
  if (file.empty()) {
    music_.reset();
  } else if (music_) {
    // An existing part takes the name as given, even of a missing file. A new part is made only
    // for an existing file; otherwise none is made.
    music_->SetFile(file);
  } else {
    music_ = factory_->CreateMusic(file);
  }
}

// ------------------------------------------------------------------ factory

void TFrameFactory::Name(TMMSFrame& frame, int kind) const {
  // An unknown kind leaves the frame at index 0 with an empty name.
  if (auto name = names_->NextFrameName(kind)) frame.SetIndexName(name->Index, std::move(name->Name));
}

std::unique_ptr<TFramePicture> TFrameFactory::CreatePicture(const std::string& file, std::string* error,
                                                            const TPictureBound& bound) const {
  // Checked first so that a missing file gets its own message.
  if (!IsFile(file)) {
    if (error) *error = "图片文件不存在";
    return nullptr;
  }
  std::optional<TGraphic> graphic = LoadGraphicFile(file, error, bound);
  // LoadGraphicFile fills `error` itself when it gives nothing.
  if (!graphic) return nullptr;
  std::unique_ptr<TFramePicture> part;
  try {
    // A bitmap is sent as a JPEG; it keeps its own pixels to show.
    if (graphic->Class == TGraphicClass::Bitmap) *graphic = ConvertGraphic(std::move(*graphic), TGraphicClass::Jpeg);
    part = std::make_unique<TFramePicture>(std::move(*graphic));
  } catch (const TMMSError& e) {
    if (error) *error = e.what();
    return nullptr;
  }
  // Named only after the part is made, so a refused file uses up no counter value.
  Name(*part, kFramePicture);
  return part;
}

std::unique_ptr<TFrameTxt> TFrameFactory::CreateText(std::string_view text) const {
  if (text.empty()) return nullptr;
  // A text with a character GBK lacks throws here, before it is named.
  auto part = std::make_unique<TFrameTxt>(std::string(text));
  Name(*part, kFrameText);
  return part;
}

std::unique_ptr<TFrameMusic> TFrameFactory::CreateMusic(const std::string& file) const {
  if (!IsFile(file)) return nullptr;
  auto part = std::make_unique<TFrameMusic>(file);
  Name(*part, kFrameMusic);
  return part;
}

std::unique_ptr<TFrameMixSingle> TFrameFactory::CreateMixFrame() const {
  // The frame keeps a pointer to this factory, which must outlive it.
  auto frame = std::make_unique<TFrameMixSingle>(*this);
  Name(*frame, kFrameMix);
  return frame;
}

}  // namespace quillon
