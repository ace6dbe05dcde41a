// The frames of one MMS and what is built from them: the part files of a
// send, the SMIL presentation and the ".ems" file the compose page saves
// and reloads messages with.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/mms/mms_frame.h"

namespace quillon {

// A result that says why it failed.
struct TMMSResult {
  bool Ok = false;
  std::string Error;
  // On success, what had to change for the result to fit, for the user
  // (the texts cut short); empty when nothing did.
  std::string Notice = {};
};

// What an ".ems" file may bring: the frames of a message and the
// characters of each frame's text.
struct TEmsBounds {
  int Frames = std::numeric_limits<int>::max();
  int TextCharacters = std::numeric_limits<int>::max();
};

struct TEmsExport {
  std::string Xml;    // empty when Error is set
  std::string Error;
};

struct TPartFiles {
  ArrMMSFileInfo Files;  // in frame order; within a frame picture, text, music
  std::string Error;     // names a part that cannot be read; Files is then empty
};

class TFrameList {
 public:
  // `program_dir` holds the "tmp" folder that imported parts are written to.
  TFrameList(TFrameFactory& factory, std::string program_dir);

  // Each adds the part (or frame) and makes it current; nothing is added
  // when the factory makes no part.
  TFramePicture* AddPicture(const std::string& file);
  TFrameTxt* AddText(std::string_view text);
  TFrameMusic* AddMusic(const std::string& file);
  // A mixed frame whose parts the factory makes from what is given (each
  // may be empty). Raises TMMSError for a text GBK cannot hold.
  TFrameMixSingle* AddMixFrame(const std::string& picture_file = {}, std::string_view text = {},
                               const std::string& music_file = {});

  int Count() const { return static_cast<int>(frames_.size()); }
  TMMSFrame* GetFrame(int index) const;
  int CurrentIndex() const { return current_; }
  TMMSFrame* Current() const { return GetFrame(current_); }
  // Ignored for an index outside the list.
  void SetCurrentIndex(int index);
  // Removes the frame; the current index stays, clamped to the last frame.
  void Delete(int index);
  void Clear();

  int GetPartCount() const;
  std::int64_t GetTotalSize() const;

  // The ".ems" document (UTF-8 with its declaration): subject, the sender in
  // Base64, then one `frame` per frame with its non-empty parts. Fails when
  // a part cannot be read, rather than leaving it out.
  TEmsExport ExportEmsXML(std::string_view sender, std::string_view subject) const;
  // Replaces the frames with those of the file. A file that is not valid
  // UTF-8 is read as GBK. What the file costs is bounded before it is
  // parsed: a file of more than 64 MB (96 MB once read from GBK) or of more
  // than 100 000 tags and attributes is refused, since no message comes
  // near either and its parse would take gigabytes. A file of more than
  // `bounds.Frames` frames is refused before any part is decoded, and so is
  // a picture larger than a frame carries (kFramePictureBound). A text of
  // more than `bounds.TextCharacters` characters is cut to them, as typing
  // is, and the result's notice names its frames: only as much of its
  // Base64 as that many characters can take is decoded, so that a huge
  // text costs no more than a short one. A ring tone is played and sent
  // from its copy in "tmp", which its part owns (removed with it), titled
  // with its name in the file, or "铃声" and its frame's number when it has
  // none. On failure the list is left empty, no part file stays behind in
  // "tmp", and the result says why.
  TMMSResult ImportEmsXML(const std::string& file, std::string& subject, const TEmsBounds& bounds = {});
  // Writes the decoded bytes to a fresh file in program folder + "tmp/"
  // (created, owner only, when missing) with the name's extension; only a
  // plain file name ending in ".jpg", ".gif", ".txt" or ".mid" is taken.
  // Returns the path; empty with `error` set on refusal or failure.
  std::string SavePartFile(std::string_view base64, std::string_view name, std::string& error) const;

  std::string BuildSMIL() const;
  std::string BuildSMILRegions() const;

  // The part files of a send, through each frame's FillFileInfo.
  TPartFiles BuildFileInfo() const;

 private:
  TMMSFrame* Add(std::unique_ptr<TMMSFrame> frame);

  TFrameFactory* factory_;
  std::string program_dir_;
  std::vector<std::unique_ptr<TMMSFrame>> frames_;
  int current_ = -1;
};

// The picture, text and music of a frame: a mixed frame's parts, or the one
// part a single-part frame is.
struct TFrameParts {
  const TFramePicture* Picture = nullptr;
  const TFrameTxt* Text = nullptr;
  const TFrameMusic* Music = nullptr;
};
TFrameParts PartsOf(const TMMSFrame& frame);

}  // namespace quillon
