// The content of an MMS: frames that each show up to one picture, one text
// and one music part. A part made by the factory takes the next value of the
// frame counter as its index; its id, file name and name follow from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "core/mms/graphic.h"
#include "core/services/action_codec.h"

namespace quillon {

inline constexpr int kFramePicture = 1;
inline constexpr int kFrameText = 2;
inline constexpr int kFrameMusic = 3;
inline constexpr int kFrameMix = 4;

struct TFrameName {
  int Index = 0;
  std::string Name;
};

// The frame counter: one per process (the program keeps it in its context),
// so that indexes, ids and file names are unique while the program runs.
class TFrameNames {
 public:
  // Counts on and names the kind: "PIC%d", "Txt%d", "Music%d" or
  // "MixFrame%d"; nothing for any other kind (the count still moves on).
  std::optional<TFrameName> NextFrameName(int kind);

 private:
  std::atomic<int> counter_{0};
};

class TMMSFrame {
 public:
  virtual ~TMMSFrame() = default;
  TMMSFrame(const TMMSFrame&) = delete;
  TMMSFrame& operator=(const TMMSFrame&) = delete;

  int Index() const { return index_; }
  const std::string& Name() const { return name_; }
  void SetIndexName(int index, std::string name) {
    index_ = index;
    name_ = std::move(name);
  }

  virtual int GetFrameType() const = 0;
  std::type_index GetFrameClass() const { return typeid(*this); }
  // The part's bytes as they are sent.
  virtual std::string GetStream() const = 0;
  virtual std::int64_t GetSize() const = 0;
  // Base64 of the bytes, CR LF after every 76 characters.
  virtual std::string GetBase64() const;
  virtual std::string GetID() const = 0;
  virtual std::string GetFileName() const = 0;
  virtual bool IsEmpty() const = 0;
  // Writes the part into files[last + 1] when that entry exists and moves
  // `last` on; a mixed frame writes picture, text and music in this order.
  virtual void FillFileInfo(ArrMMSFileInfo& files, int& last) const;
  virtual int GetPartCount() const { return IsEmpty() ? 0 : 1; }

 protected:
  TMMSFrame() = default;

 private:
  int index_ = 0;
  std::string name_;
};

class TFramePicture final : public TMMSFrame {
 public:
  // Raises TMMSError "彩信不支持该图形格式" for a picture of no part class.
  explicit TFramePicture(TGraphic graphic);

  int GetFrameType() const override { return kFramePicture; }
  std::string GetStream() const override { return data_; }
  const std::string& Data() const { return data_; }
  std::int64_t GetSize() const override { return static_cast<std::int64_t>(data_.size()); }
  std::string GetID() const override;
  // "%d.jpg", "%d.gif" (or "%d.bmp" for a part made from a bitmap as it is).
  std::string GetFileName() const override;
  bool IsEmpty() const override { return data_.empty(); }

  void SetSourceGraphic(TGraphic graphic);
  TGraphicClass GetGraphicClass() const { return class_; }
  const TGraphic& GetGraphic() const { return source_; }
  // The edited picture, else the source.
  const TGraphic& GetCurrentGraphic() const { return edited_ ? *edited_ : source_; }
  // What the page shows: a GIF flattened to an opaque bitmap, for the others
  // the replaced picture when there is one, else the source.
  const TGraphic& GetShowGraphic() const { return shown_ ? *shown_ : source_; }
  // The editor's result becomes the edited picture; the part sends it.
  void SetEditedBitmap(const TGraphic& bitmap);
  // The picture shown and sent from now on.
  void ReplaceImage(const TGraphic& graphic);

 private:
  TGraphicClass class_ = TGraphicClass::None;
  TGraphic source_;
  std::optional<TGraphic> edited_;
  std::optional<TGraphic> shown_;
  std::string data_;
};

class TFrameTxt final : public TMMSFrame {
 public:
  // Raises TMMSError naming the first character GBK lacks.
  explicit TFrameTxt(std::string text);

  int GetFrameType() const override { return kFrameText; }
  // GBK bytes, what the provider's MMS gateway reads.
  std::string GetStream() const override { return gbk_; }
  std::int64_t GetSize() const override { return static_cast<std::int64_t>(gbk_.size()); }
  std::string GetID() const override;
  std::string GetFileName() const override;
  bool IsEmpty() const override { return text_.empty(); }

  const std::string& Text() const { return text_; }
  // As the constructor; the part keeps its text when the new one is refused.
  void SetText(std::string text);
  // The SMS length rule (SMSTextLength).
  std::int64_t GetTextLength() const;

 private:
  std::string text_;
  std::string gbk_;
};

class TFrameMusic final : public TMMSFrame {
 public:
  explicit TFrameMusic(std::string file) : file_(std::move(file)) {}
  // Removes the file when it is the part's own copy (OwnFile).
  ~TFrameMusic() override;

  int GetFrameType() const override { return kFrameMusic; }
  // Raises TMMSError naming the file when it cannot be read.
  std::string GetStream() const override;
  // -1 when the file is gone.
  std::int64_t GetSize() const override;
  std::string GetID() const override;
  std::string GetFileName() const override;
  bool IsEmpty() const override { return file_.empty(); }

  const std::string& File() const { return file_; }
  // Another file: the part lets go of its own copy and of its title.
  void SetFile(std::string file);
  bool FileExists() const;

  // What the page calls the ring tone: the title it was given, else the
  // file's name.
  std::string Title() const;
  void SetTitle(std::string title) { title_ = std::move(title); }
  // The file is the part's own copy (an imported ring tone in "tmp"): it is
  // removed when the part goes or takes another file.
  void OwnFile() { owns_file_ = true; }

 private:
  void ReleaseFile();

  std::string file_;
  std::string title_;
  bool owns_file_ = false;
};

class TFrameFactory;

class TFrameMixSingle final : public TMMSFrame {
 public:
  explicit TFrameMixSingle(const TFrameFactory& factory) : factory_(&factory) {}

  int GetFrameType() const override { return kFrameMix; }
  // These three raise TMMSError: address the parts instead.
  std::string GetStream() const override;
  std::string GetBase64() const override;
  std::string GetFileName() const override;
  // The sum of the parts' sizes (a music file that is gone counts 0).
  std::int64_t GetSize() const override;
  std::string GetID() const override { return {}; }
  bool IsEmpty() const override { return !picture_ && !text_ && !music_; }
  void FillFileInfo(ArrMMSFileInfo& files, int& last) const override;
  int GetPartCount() const override;

  TFramePicture* Picture() const { return picture_.get(); }
  TFrameTxt* Text() const { return text_.get(); }
  TFrameMusic* Music() const { return music_.get(); }

  // Drops the old picture, then makes one from the file: nothing when the
  // file is missing or not a picture the factory takes (the result says).
  TFramePicture* SetPicture(const std::string& file);
  // A non-empty text updates the part or makes one (raising TMMSError for a
  // character GBK lacks); an empty text drops the part.
  void SetText(std::string_view text);
  // A non-empty name updates the part or makes one; an empty one drops it.
  void SetMusic(const std::string& file);
  void AdoptPicture(std::unique_ptr<TFramePicture> part) { picture_ = std::move(part); }

 private:
  const TFrameFactory* factory_;
  std::unique_ptr<TFramePicture> picture_;
  std::unique_ptr<TFrameTxt> text_;
  std::unique_ptr<TFrameMusic> music_;
};

// Makes parts from files and texts, each named by the counter it is given.
class TFrameFactory {
 public:
  explicit TFrameFactory(TFrameNames& names) : names_(&names) {}

  // Only for a file that reads as a picture of its extension's class
  // within `bound` (DecodeGraphic): a ".bmp" becomes a JPEG part, ".jpg"
  // and ".gif" keep their bytes; nothing otherwise (`error`, when given,
  // says why).
  std::unique_ptr<TFramePicture> CreatePicture(const std::string& file, std::string* error = nullptr,
                                               const TPictureBound& bound = kAnyPictureBound) const;
  // Nothing for an empty text; raises TMMSError for a character GBK lacks.
  std::unique_ptr<TFrameTxt> CreateText(std::string_view text) const;
  // Only for an existing file.
  std::unique_ptr<TFrameMusic> CreateMusic(const std::string& file) const;
  std::unique_ptr<TFrameMixSingle> CreateMixFrame() const;

 private:
  void Name(TMMSFrame& frame, int kind) const;
  TFrameNames* names_;
};

// "彩信文字中的“%s”(U+%04X)无法发送" for the first character of the text
// that GBK lacks; empty when GBK holds the whole text.
std::string CheckMMSText(std::string_view text);

}  // namespace quillon
