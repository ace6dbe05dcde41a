#include "core/mms/frame_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/config/paths.h"
#include "core/services/base64.h"
#include "core/xml/xml_tree.h"
#include "platform/encoding.h"

namespace quillon {
namespace {

// An ".ems" file holds one message of at most a few hundred kilobytes; a
// file far larger is not one.
constexpr std::uintmax_t kMaxEmsFileSize = 64u << 20;
// A file in GBK may grow by half as it is read as UTF-8 (two bytes of a
// Chinese character become three); more than that is no text of characters.
constexpr std::uintmax_t kMaxEmsTextSize = kMaxEmsFileSize / 2 * 3;
// What the parse of a file may hold: each "<" begins at most one element
// and one text after it, and each "=" at most one attribute. A message of
// ten frames has a few dozen of each. The parsed tree takes some 64 bytes a
// node and 40 an attribute: 64 MB of bare markup would take gigabytes.
constexpr std::size_t kMaxEmsMarkup = 100'000;

const char* const kPartExtensions[] = {".jpg", ".gif", ".txt", ".mid"};

std::string LowerExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// Writes all bytes to a new file; false (and nothing left) on failure.
bool WriteNewFile(int fd, const std::string& path, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  if (done == bytes.size() && closed) return true;
  ::unlink(path.c_str());
  return false;
}

// Removes the part files an import wrote unless it is told to keep them.
class WrittenFiles {
 public:
  ~WrittenFiles() {
    for (const std::string& path : paths_) ::unlink(path.c_str());
  }
  void Add(std::string path) { paths_.push_back(std::move(path)); }
  void Keep(const std::string& path) { std::erase(paths_, path); }

 private:
  std::vector<std::string> paths_;
};

std::string_view PartText(const pugi::xml_node& node) { return node.text().get(); }

// The markup a file's parse would hold; it counts the same in GBK, whose
// second bytes are never "<" or "=".
std::size_t EmsMarkup(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '<') +
                                  std::count(text.begin(), text.end(), '='));
}

// GBK text as UTF-8 into `out`, a piece at a time, each piece ending at a
// character's end, into a buffer sized once for the most it can take: no
// byte of GBK takes more than three in UTF-8 (its one-byte euro sign), and
// a buffer that grew would hold its old copy beside it as it grows. Only
// what is written of it is ever touched. False, with `error` set, for text
// that is not GBK or would take more than `most` bytes.
bool GbkFileToUtf8(std::string_view gbk, std::size_t most, std::string& out, std::string& error) {
  constexpr std::size_t kPiece = 1u << 20;
  out.clear();
  out.reserve(std::min(gbk.size() * 3, most));
  while (!gbk.empty()) {
    std::size_t end = 0;
    while (end < gbk.size() && end < kPiece) end += platform::GbkCharLength(gbk.substr(end));
    const std::optional<std::string> piece = platform::GbkToUtf8(gbk.substr(0, end));
    if (!piece) {
      error = "文件编码无法识别";
      return false;
    }
    if (piece->size() > most - out.size()) {
      error = "文件太大，不是彩信文件";
      return false;
    }
    out += *piece;
    gbk.remove_prefix(end);
  }
  return true;
}

// The first `count` characters of UTF-8 text; `cut` tells whether it had more.
std::string_view FirstCharacters(std::string_view text, int count, bool& cut) {
  std::size_t pos = 0;
  for (int n = 0; n < count && pos < text.size(); ++n) platform::NextUtf8(text, pos);
  cut = pos < text.size();
  return text.substr(0, pos);
}

// A frame's text from its Base64 in GBK (as saved) or UTF-8, at most
// `max_characters` of it. Only the Base64 that can hold one character more
// than that is decoded: no character takes more than four bytes. When
// that cuts the bytes inside a character, the few bytes of it go.
struct TFrameText {
  std::optional<std::string> Text;  // none: `Error` says why
  std::string Error;
  bool Cut = false;
};
TFrameText DecodeFrameText(std::string_view base64, int max_characters) {
  TFrameText out;
  const std::uint64_t max_bytes = (static_cast<std::uint64_t>(std::max(max_characters, 0)) + 1) * 4;
  const std::uint64_t max_sextets = (max_bytes + 2) / 3 * 4;
  std::uint64_t sextets = 0;
  std::size_t end = 0;
  for (; end < base64.size() && sextets < max_sextets; ++end) {
    const char c = base64[end];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') ++sextets;
  }
  const bool partial = base64.find_first_not_of(" \t\r\n", end) != std::string_view::npos;
  std::string bytes;
  if (!Base64Decode(base64.substr(0, end), bytes)) {
    out.Error = "的文字不是有效的Base64";
    return out;
  }
  for (std::size_t drop = 0; drop <= (partial ? 3u : 0u) && drop <= bytes.size() && !out.Text; ++drop) {
    const std::string_view whole = std::string_view(bytes).substr(0, bytes.size() - drop);
    out.Text = platform::GbkToUtf8(whole);
    if (!out.Text && platform::IsValidUtf8(whole)) out.Text = std::string(whole);
  }
  if (!out.Text) {
    out.Error = "的文字编码无法识别";
    return out;
  }
  out.Text->resize(FirstCharacters(*out.Text, max_characters, out.Cut).size());
  return out;
}

}  // namespace

TFrameParts PartsOf(const TMMSFrame& frame) {
  TFrameParts parts;
  if (const auto* mix = dynamic_cast<const TFrameMixSingle*>(&frame)) {
    parts.Picture = mix->Picture();
    parts.Text = mix->Text();
    parts.Music = mix->Music();
  } else if (const auto* picture = dynamic_cast<const TFramePicture*>(&frame)) {
    parts.Picture = picture;
  } else if (const auto* text = dynamic_cast<const TFrameTxt*>(&frame)) {
    parts.Text = text;
  } else if (const auto* music = dynamic_cast<const TFrameMusic*>(&frame)) {
    parts.Music = music;
  }
  return parts;
}

TFrameList::TFrameList(TFrameFactory& factory, std::string program_dir)
    : factory_(&factory), program_dir_(std::move(program_dir)) {}

TMMSFrame* TFrameList::Add(std::unique_ptr<TMMSFrame> frame) {
  if (!frame) return nullptr;
  frames_.push_back(std::move(frame));
  current_ = Count() - 1;
  return frames_.back().get();
}

TFramePicture* TFrameList::AddPicture(const std::string& file) {
  return static_cast<TFramePicture*>(Add(factory_->CreatePicture(file)));
}

TFrameTxt* TFrameList::AddText(std::string_view text) {
  return static_cast<TFrameTxt*>(Add(factory_->CreateText(text)));
}

TFrameMusic* TFrameList::AddMusic(const std::string& file) {
  return static_cast<TFrameMusic*>(Add(factory_->CreateMusic(file)));
}

TFrameMixSingle* TFrameList::AddMixFrame(const std::string& picture_file, std::string_view text,
                                         const std::string& music_file) {
  std::unique_ptr<TFrameMixSingle> frame = factory_->CreateMixFrame();
  if (!picture_file.empty()) frame->SetPicture(picture_file);
  frame->SetText(text);
  frame->SetMusic(music_file);
  return static_cast<TFrameMixSingle*>(Add(std::move(frame)));
}

TMMSFrame* TFrameList::GetFrame(int index) const {
  return index >= 0 && index < Count() ? frames_[static_cast<std::size_t>(index)].get() : nullptr;
}

void TFrameList::SetCurrentIndex(int index) {
  if (index >= 0 && index < Count()) current_ = index;
}

void TFrameList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  frames_.erase(frames_.begin() + index);
  current_ = std::min(current_, Count() - 1);
}

void TFrameList::Clear() {
  frames_.clear();
  current_ = -1;
}

int TFrameList::GetPartCount() const {
  int count = 0;
  for (const auto& frame : frames_) count += frame->GetPartCount();
  return count;
}

std::int64_t TFrameList::GetTotalSize() const {
  std::int64_t size = 0;
  for (const auto& frame : frames_) size += std::max<std::int64_t>(frame->GetSize(), 0);
  return size;
}

TPartFiles TFrameList::BuildFileInfo() const {
  TPartFiles out;
  out.Files.resize(static_cast<std::size_t>(GetPartCount()));
  int last = -1;
  try {
    for (const auto& frame : frames_) frame->FillFileInfo(out.Files, last);
  } catch (const TMMSError& e) {
    out.Files.clear();
    out.Error = e.what();
  }
  return out;
}

// ------------------------------------------------------------------- .ems

TEmsExport TFrameList::ExportEmsXML(std::string_view sender, std::string_view subject) const {
  TEmsExport out;
  if (FindNonXMLChar(subject) != std::string_view::npos) {
    out.Error = "彩信标题中有无法保存的字符";
    return out;
  }
  pugi::xml_document doc;
  pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child("ems");
  root.append_attribute("version") = "1.0";
  root.append_child("subject").text().set(std::string(subject).c_str());
  root.append_child("from").text().set(Base64Encode(sender, 76).c_str());
  try {
    for (const auto& frame : frames_) {
      pugi::xml_node node = root.append_child("frame");
      const TFrameParts parts = PartsOf(*frame);
      const std::pair<const char*, const TMMSFrame*> items[] = {
          {"img", parts.Picture}, {"text", parts.Text}, {"audio", parts.Music}};
      for (const auto& [element, part] : items) {
        if (!part) continue;
        // A part of size 0 has nothing to save; one that cannot be read
        // (a ring tone whose file is gone) fails the export.
        if (part->GetSize() == 0) continue;
        const std::string base64 = part->GetBase64();
        pugi::xml_node child = node.append_child(element);
        child.append_attribute("name") = part->GetFileName().c_str();
        child.text().set(base64.c_str());
      }
    }
  } catch (const TMMSError& e) {
    out.Error = e.what();
    return out;
  }
  std::ostringstream text;
  doc.save(text, "  ", pugi::format_indent, pugi::encoding_utf8);
  out.Xml = std::move(text).str();
  return out;
}

std::string TFrameList::SavePartFile(std::string_view base64, std::string_view name, std::string& error) const {
  const std::string ext = LowerExtension(name);
  if (!IsSafePathSegment(name) || std::find(std::begin(kPartExtensions), std::end(kPartExtensions), ext) ==
                                      std::end(kPartExtensions)) {
    error = "不允许的文件名“" + std::string(name) + "”";
    return {};
  }
  std::string bytes;
  if (!Base64Decode(base64, bytes)) {
    error = "“" + std::string(name) + "”的内容不是有效的Base64";
    return {};
  }
  const std::string folder = JoinPath(program_dir_, "tmp");
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "无法创建临时文件夹 " + folder;
    return {};
  }
  std::string path = JoinPath(folder, "part-XXXXXX" + ext);
  const int fd = ::mkstemps(path.data(), static_cast<int>(ext.size()));
  if (fd < 0 || !WriteNewFile(fd, path, bytes)) {
    error = "无法写入临时文件 " + folder;
    return {};
  }
  return path;
}

TMMSResult TFrameList::ImportEmsXML(const std::string& file, std::string& subject, const TEmsBounds& bounds) {
  Clear();
  subject.clear();
  WrittenFiles written;
  auto fail = [&](std::string why) {
    Clear();
    subject.clear();
    return TMMSResult{false, std::move(why)};
  };

  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return fail("文件不存在");
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (size > kMaxEmsFileSize || ec) return fail("文件太大，不是彩信文件");
  // Read in one piece and parsed in place: a large file is held once.
  std::string text(static_cast<std::size_t>(size), '\0');
  std::ifstream in(file, std::ios::binary);
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return fail("文件无法读取");
  in.close();
  if (EmsMarkup(text) > kMaxEmsMarkup) {
    return fail("文件中的XML标记超过" + std::to_string(kMaxEmsMarkup) + "个，不是彩信文件");
  }
  if (!platform::IsValidUtf8(text)) {
    // Older versions saved the file in the system code page.
    std::string converted, error;
    if (!GbkFileToUtf8(text, kMaxEmsTextSize, converted, error)) return fail(error);
    text = std::move(converted);
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);

  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default,
                                                                pugi::encoding_utf8);
  if (!parsed) return fail(std::string("文件不是有效的XML: ") + parsed.description());
  const pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "ems") return fail("文件缺少ems根元素，不是彩信文件");
  std::string title(PartText(root.child("subject")));
  // A reader lets control characters through; the message could then
  // never be saved again.
  if (FindNonXMLChar(title) != std::string::npos) return fail("彩信标题中有无法保存的字符");

  // Counted before any part is decoded: a file of many frames would
  // otherwise decode them all before it is refused.
  int frames = 0;
  for (pugi::xml_node node = root.child("frame"); node; node = node.next_sibling("frame")) ++frames;
  if (frames > bounds.Frames) {
    return fail("彩信文件有" + std::to_string(frames) + "帧，超过了" + std::to_string(bounds.Frames) + "帧");
  }

  std::string cut_frames;  // "2、5": the frames whose text was cut
  int number = 0;
  for (pugi::xml_node node = root.child("frame"); node; node = node.next_sibling("frame")) {
    ++number;
    const std::string where = "第" + std::to_string(number) + "帧";
    TFrameMixSingle* frame = AddMixFrame();
    if (pugi::xml_node img = node.child("img")) {
      const std::string name = img.attribute("name").value();
      std::string error;
      const std::string path = SavePartFile(PartText(img), name, error);
      if (path.empty()) return fail(where + "的图片: " + error);
      written.Add(path);
      // The part keeps the picture's bytes; the file is not needed after.
      // It is sent as it is, so it may measure no more than a frame shows.
      frame->AdoptPicture(factory_->CreatePicture(path, &error, kFramePictureBound));
      if (!frame->Picture()) return fail(where + "的图片“" + name + "”无法读取：" + error);
    }
    if (pugi::xml_node node_text = node.child("text")) {
      const TFrameText decoded = DecodeFrameText(PartText(node_text), bounds.TextCharacters);
      if (!decoded.Text) return fail(where + decoded.Error);
      if (decoded.Cut) cut_frames += (cut_frames.empty() ? "" : "、") + std::to_string(number);
      try {
        frame->SetText(*decoded.Text);
      } catch (const TMMSError& e) {
        return fail(where + ": " + e.what());
      }
    }
    if (pugi::xml_node audio = node.child("audio")) {
      // The page shows the name the ring tone had in the file, not that of
      // its copy; one without a name is a MIDI file all the same.
      const std::string name = audio.attribute("name").value();
      std::string error;
      const std::string path = SavePartFile(PartText(audio), name.empty() ? "music.mid" : name, error);
      if (path.empty()) return fail(where + "的铃声: " + error);
      written.Add(path);
      frame->SetMusic(path);
      TFrameMusic* music = frame->Music();
      if (!music) return fail(where + "的铃声“" + name + "”无法读取");
      // Ring tones are played and sent from their files: the copy lives as
      // long as its part.
      music->OwnFile();
      written.Keep(path);
      music->SetTitle(name.empty() ? "铃声" + std::to_string(number) : name);
    }
  }
  subject = std::move(title);
  current_ = Count() > 0 ? 0 : -1;
  TMMSResult done{true, {}};
  if (!cut_frames.empty()) {
    const std::string most = std::to_string(bounds.TextCharacters);
    done.Notice = "第" + cut_frames + "帧的文字超过" + most + "字，只导入了前" + most + "字";
  }
  return done;
}

// ------------------------------------------------------------------- SMIL

std::string TFrameList::BuildSMILRegions() const {
  TXMLTag image("region");
  image.SetAttribute("id", "Image");
  image.SetAttribute("top", "0");
  image.SetAttribute("left", "0");
  image.SetAttribute("width", "100%");
  image.SetAttribute("height", "90%");
  image.SetAttribute("fit", "meet");
  TXMLTag text("region");
  text.SetAttribute("id", "Text");
  text.SetAttribute("top", "90%");
  text.SetAttribute("left", "0%");
  text.SetAttribute("width", "100%");
  text.SetAttribute("height", "100%");
  return image.GetXML() + text.GetXML();
}

std::string TFrameList::BuildSMIL() const {
  TXMLTag smil("smil");
  TXMLTag* head = smil.AddChild("head");
  TXMLTag* meta = head->AddChild("meta");
  meta->SetAttribute("name", "彩信");
  meta->SetAttribute("content", "Quillon彩信");
  TXMLTag* layout = head->AddChild("layout");
  TXMLTag* root_layout = layout->AddChild("root-layout");
  root_layout->SetAttribute("width", "176px");
  root_layout->SetAttribute("height", "208px");
  layout->AppendText(BuildSMILRegions());
  std::string pars;
  for (const auto& frame : frames_) {
    const TFrameParts parts = PartsOf(*frame);
    if (!parts.Picture && !parts.Text && !parts.Music) continue;
    TXMLTag par("par");
    par.SetAttribute("dur", "120000ms");
    if (parts.Picture) {
      TXMLTag* img = par.AddChild("img");
      img->SetAttribute("src", parts.Picture->GetFileName());
      img->SetAttribute("region", "Image");
    }
    if (parts.Text) {
      TXMLTag* text = par.AddChild("text");
      text->SetAttribute("src", parts.Text->GetFileName());
      text->SetAttribute("region", "Text");
    }
    if (parts.Music) par.AddChild("audio")->SetAttribute("src", parts.Music->GetFileName());
    pars += par.GetXML();
  }
  smil.AddChild("body")->AppendText(pars);
  return smil.GetXML();
}

}  // namespace quillon
