// The MMS page without its window: a message of up to ten frames, each
// with a picture (cut to size in the crop editor unless it is a GIF), a
// text and a MIDI ring tone, under a title; the strip of frames, the ring
// tone that plays while its frame is shown, and the ".ems" files the
// message is saved to and opened from. Pictures and ".ems" files are read
// and written off the window thread; the results come back through the
// dispatcher.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/mms/frame_list.h"
#include "pages/ring_tone_player.h"

namespace quillon {

class Dispatcher;

inline constexpr const char* kMmsCaption = "彩信发送";
inline constexpr const char* kMmsMaxFramesText = "当前彩信帧数已经达到最大帧数，不能增加。";
inline constexpr const char* kMmsBadPictureText = "无法加载图片，图片格式错误！";
inline constexpr const char* kMmsNewMessageQuestion = "您当前编辑的彩信内容将全部清除，是否继续？";
inline constexpr const char* kMmsNothingToExportText = "您当前还未添加彩信信息！";
inline constexpr const char* kMmsExportDoneText = "彩信导出完成！";
inline constexpr const char* kMmsAddMusicText = "添加铃声";
inline constexpr int kMmsMaxFrames = 10;
inline constexpr int kMmsMaxTextLength = 300;
inline constexpr int kMmsMaxTitleLength = 15;

// FormatFloat("0.##K", bytes / 1024): at most two decimals, no trailing zeros.
std::string MmsSizeText(std::int64_t bytes);

enum class TMusicState { None, Playing, Paused };

class TKZMMSSendController {
 public:
  struct Services {
    // The program folder: imported parts go to its "tmp".
    std::string ProgramDir;
    // The crop editor, modal, on a picture file: the cut-out after OK,
    // nothing after cancel or when there is no picture.
    std::function<std::optional<TGraphic>(const std::string& file)> EditPicture;
    std::function<void(const std::string& text)> Warn;
    std::function<void(const std::string& text)> Inform;
    // A question; true for 确定.
    std::function<bool(const std::string& text)> Ask;
    // The ring-tone player; without it nothing plays (the states still follow).
    std::unique_ptr<TRingTonePlayer> Player;
  };

  // Starts with one empty frame, shown.
  TKZMMSSendController(Services services, Dispatcher& dispatcher);
  // Waits for a file still being read or written; its result is dropped.
  ~TKZMMSSendController();
  TKZMMSSendController(const TKZMMSSendController&) = delete;
  TKZMMSSendController& operator=(const TKZMMSSendController&) = delete;

  // Runs after every change the view shows.
  std::function<void()> OnChanged;

  // ------------------------------------------------------------ frames
  // "新建帧": an empty frame after the last, shown; refused (with the
  // warning) when there are ten.
  bool NewFrame();
  // Makes frame `index` current: the previous ring tone stops, this one's
  // plays. Ignored for an index outside the message.
  void ShowFrame(int index);
  // The strip's arrows and "前一页"/"后一页": the strip's row moves by one
  // within its ten rows and shows the frame there when there is one.
  void MoveStrip(int delta);
  // A click on a row of the strip.
  void ClickStrip(int row);
  // "删除当前帧": nothing while the only frame is empty; deleting the last
  // frame starts a new message.
  void DeleteFrame();
  // "新彩信": asks, then empties title and frames and adds one empty frame.
  bool NewMessage();

  // ------------------------------------------- parts of the current frame
  // The picture of the file, read off the window thread; any picture but a
  // GIF then goes through the crop editor, whose cut-out the frame sends.
  // A picture that cannot be read: kMmsBadPictureText.
  void AddImageFile(const std::string& file);
  // An existing file becomes the frame's ring tone and plays; errors are
  // ignored.
  void AddMusicFile(const std::string& file);
  // The frame's text (cut to 300 characters); a character GBK lacks is
  // refused with a warning that names it.
  void SetFrameText(std::string text);
  void DeletePicture();
  void DeleteText();
  void DeleteMusic();
  // The page's in-process entry for a material host: kind 0 a picture
  // file, 1 a ring-tone file, 2 a text; other kinds are ignored.
  void FrameMessage(int kind, const std::string& text);

  // ---------------------------------------------------------- ring tone
  // The play button: pauses while playing, plays otherwise.
  void PlayPause();
  // The stop button: stops, paused.
  void StopMusic();
  TMusicState MusicState() const { return music_; }

  // -------------------------------------------------------- ".ems" files
  // Refuses (with kMmsNothingToExportText) a message of no content; the
  // page asks for the file only then.
  bool CanExport() const;
  // Writes the message (UTF-8) off the window thread, then kMmsExportDoneText.
  void ExportTo(const std::string& file);
  // Reads a message off the window thread; it replaces this one, frame 1
  // shown. A file that cannot be read keeps this message and says why.
  void ImportFrom(const std::string& file);
  // From AddImageFile, ExportTo or ImportFrom until its result is in.
  bool Busy() const { return busy_; }

  // -------------------------------------------------------------- state
  const TFrameList& Frames() const { return frames_; }
  // The current frame when it is a mixed one.
  TFrameMixSingle* CurrentMix() const;
  int StripRow() const { return strip_row_; }
  const std::string& Title() const { return title_; }
  // Cut to 15 characters.
  void SetTitle(std::string title);
  // lbMMSSize, lbFrameSize and lbFrameNo.
  std::string MessageSizeText() const;
  std::string FrameSizeText() const;
  std::string FrameNoText() const;
  // lbAddMusic: the ring tone's file name, or "添加铃声".
  std::string MusicLabel() const;

 private:
  void Changed();
  void Reset();
  void CloseMusic();
  void StartMusic();
  void RunFileJob(std::function<std::function<void()>()> job);

  Services services_;
  Dispatcher& dispatcher_;
  TFrameNames names_;
  TFrameFactory factory_;
  TFrameList frames_;
  std::string title_;
  int strip_row_ = 0;
  TMusicState music_ = TMusicState::None;
  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::jthread worker_;  // last: joined before the rest goes
};

}  // namespace quillon
