// .xlsx packages: a zip of XML parts, found through their relationships.
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "core/archive/archive.h"
#include "core/config/error_log.h"
#include "platform/encoding.h"
#include "sheet_internal.h"

namespace quillon::sheet {
namespace {

// Parts read whole (relationships, the workbook, the styles) are small in
// any workbook a user makes; refusing larger ones keeps a crafted package
// from exhausting memory. The sheet and its shared strings are read piece
// by piece instead.
constexpr std::size_t kMaxPartSize = std::size_t{64} << 20;
// The markup of one row or shared string, read and parsed at once: a few
// MB in any sheet a user makes, while its tree takes several times its
// size.
constexpr std::size_t kMaxItemBytes = std::size_t{64} << 20;
// Bytes of a streamed part read at a time.
constexpr std::size_t kChunkSize = std::size_t{1} << 16;

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// A package whose reader cannot be had: the user learns which file is
// missing, the log why.
[[noreturn]] void FailModule(const std::string& path, const TZipReadFailure& failure) {
  WriteErrorLog("xlsx文件读取: " + failure.Detail);
  Fail(path, "解压组件无法加载：" + std::string(kArchiveModule));
}

// The contents of the named parts (part names compare without letter case,
// as the package format says); parts that are missing are simply absent.
std::map<std::string, std::string> ReadParts(const std::string& path, const std::vector<std::string>& names) {
  TZipEntries read = ReadZipEntries(path, names, kMaxPartSize);
  const TZipReadFailure& failure = read.Failure;
  switch (failure.Error) {
    case TZipReadError::kNone:
      return std::move(read.Entries);
    case TZipReadError::kModule:
      FailModule(path, failure);
    case TZipReadError::kNoMemory:
      Fail(path, "内存不足");
    case TZipReadError::kCannotOpen:
      Fail(path, "文件已损坏（" + failure.Detail + "）");
    case TZipReadError::kTooLarge:
      FailTooLarge(path, failure.Entry + "超过" + std::to_string(kMaxPartSize >> 20) + "MB");
    case TZipReadError::kDamagedEntry:
      Fail(path, "文件已损坏（" + failure.Entry + "）");
    case TZipReadError::kDamaged:
      break;
  }
  Fail(path, "文件已损坏");
}

// One part of the package read piece by piece.
class PartStream {
 public:
  // Positioned at the part named `part` (letter case ignored); Found()
  // tells whether the package has it.
  PartStream(const std::string& path, const std::string& part) : path_(path), part_(part), reader_(path, part) {
    switch (reader_.Failure().Error) {
      case TZipReadError::kNone:
        return;
      case TZipReadError::kModule:
        FailModule(path, reader_.Failure());
      case TZipReadError::kNoMemory:
        FailTooLarge(path, "内存不足");
      default:
        Fail(path, "文件已损坏");
    }
  }

  bool Found() const { return reader_.Found(); }
  const std::string& Part() const { return part_; }
  // Bytes read so far and the part's size (0 when the package does not say).
  std::size_t Done() const { return done_; }
  std::size_t Size() const { return std::max(static_cast<std::size_t>(reader_.Size()), done_); }

  // Appends the next piece to `buffer`; false at the end of the part.
  bool More(std::string& buffer) {
    if (!Found() || ended_) return false;
    const std::size_t at = buffer.size();
    buffer.resize(at + kChunkSize);
    const std::ptrdiff_t n = reader_.Read(buffer.data() + at, kChunkSize);
    buffer.resize(at + static_cast<std::size_t>(std::max<std::ptrdiff_t>(n, 0)));
    if (n < 0) Fail(path_, "文件已损坏（" + part_ + "）");
    if (n == 0) ended_ = true;
    done_ += static_cast<std::size_t>(std::max<std::ptrdiff_t>(n, 0));
    return n > 0;
  }

 private:
  std::string path_, part_;
  TZipEntryReader reader_;
  bool ended_ = false;
  std::size_t done_ = 0;
};

std::string_view LocalName(const char* name) {
  std::string_view n(name);
  auto colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Children by local name: writers differ in the namespace prefixes they use.
std::vector<pugi::xml_node> Children(pugi::xml_node parent, std::string_view local) {
  std::vector<pugi::xml_node> out;
  for (auto child : parent.children())
    if (child.type() == pugi::node_element && LocalName(child.name()) == local) out.push_back(child);
  return out;
}

pugi::xml_node Child(pugi::xml_node parent, std::string_view local) {
  for (auto child : parent.children())
    if (child.type() == pugi::node_element && LocalName(child.name()) == local) return child;
  return {};
}

// The relationship id of a sheet entry ("r:id" under whatever prefix).
std::string RelationshipId(pugi::xml_node node) {
  for (auto attr : node.attributes()) {
    std::string_view n(attr.name());
    if (n.size() > 3 && n.substr(n.size() - 3) == ":id") return attr.value();
  }
  return {};
}

pugi::xml_document Parse(const std::string& path, const std::string& part, const std::string& text) {
  pugi::xml_document doc;
  // Keep a cell text that is all blanks.
  auto result = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!result) Fail(path, "文件已损坏（" + part + "：" + result.description() + "）");
  return doc;
}

std::string FolderOf(const std::string& part) {
  auto slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// The part a relationship target names, relative to the part that holds
// the relationship (or absolute from the package root).
std::string ResolveTarget(const std::string& source_part, const std::string& target) {
  std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : FolderOf(source_part) + target;
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string seg = joined.substr(start, end - start);
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& s : segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

std::string RelsPartOf(const std::string& part) {
  auto slash = part.rfind('/');
  std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
  return folder + "_rels/" + file + ".rels";
}

struct SheetEntry {
  std::string name;
  std::string part;  // empty when the package does not say where it is
};

struct WorkbookInfo {
  std::string part;
  std::vector<SheetEntry> sheets;
  bool date1904 = false;
  std::string shared_strings_part;
  std::string styles_part;
};

WorkbookInfo ReadWorkbook(const std::string& path) {
  WorkbookInfo info;
  info.part = "xl/workbook.xml";
  auto root = ReadParts(path, {"_rels/.rels"});
  if (auto it = root.find("_rels/.rels"); it != root.end()) {
    auto doc = Parse(path, "_rels/.rels", it->second);
    for (auto rel : Children(Child(doc, "Relationships"), "Relationship")) {
      std::string_view type = rel.attribute("Type").value();
      if (type.ends_with("/officeDocument"))
        info.part = ResolveTarget("", rel.attribute("Target").value());
    }
  }
  auto parts = ReadParts(path, {info.part, RelsPartOf(info.part)});
  auto wb_it = parts.find(Lower(info.part));
  if (wb_it == parts.end()) Fail(path, "找不到工作簿内容");
  std::map<std::string, std::string> rels;
  if (auto it = parts.find(Lower(RelsPartOf(info.part))); it != parts.end()) {
    auto doc = Parse(path, RelsPartOf(info.part), it->second);
    for (auto rel : Children(Child(doc, "Relationships"), "Relationship")) {
      if (std::string_view(rel.attribute("TargetMode").value()) == "External") continue;
      std::string target = ResolveTarget(info.part, rel.attribute("Target").value());
      std::string_view type = rel.attribute("Type").value();
      if (type.ends_with("/sharedStrings")) info.shared_strings_part = target;
      if (type.ends_with("/styles")) info.styles_part = target;
      rels[rel.attribute("Id").value()] = target;
    }
  }
  auto doc = Parse(path, info.part, wb_it->second);
  auto workbook = Child(doc, "workbook");
  if (!workbook) Fail(path, "找不到工作簿内容");
  if (auto pr = Child(workbook, "workbookPr")) {
    std::string_view v = pr.attribute("date1904").value();
    info.date1904 = v == "1" || v == "true";
  }
  for (auto sheet : Children(Child(workbook, "sheets"), "sheet")) {
    SheetEntry entry{sheet.attribute("name").value(), {}};
    if (auto it = rels.find(RelationshipId(sheet)); it != rels.end()) entry.part = it->second;
    info.sheets.push_back(std::move(entry));
  }
  return info;
}

// Text that the package format escapes as _xHHHH_ (control characters,
// and "_x005F_" for a literal underscore before such a pattern).
std::string UnescapeText(std::string_view s) {
  if (s.find("_x") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto unit = EscapeAt(s, i);
    if (!unit) {
      out += s[i];
      continue;
    }
    i += 6;
    char32_t cp = *unit;
    if (cp >= 0xD800 && cp < 0xDC00) {
      auto low = EscapeAt(s, i + 1);
      if (low && *low >= 0xDC00 && *low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        i += 7;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    platform::AppendUtf8(out, cp);
  }
  return out;
}

// The visible text of a shared or inline string: its runs, without the
// phonetic guide.
std::string StringItemText(pugi::xml_node item) {
  std::string out;
  for (auto child : item.children()) {
    if (child.type() != pugi::node_element) continue;
    auto local = LocalName(child.name());
    if (local == "t") {
      out += child.text().get();
    } else if (local == "r") {
      if (auto t = Child(child, "t")) out += t.text().get();
    }
  }
  return UnescapeText(out);
}

DateKind KindOfBuiltInFormat(unsigned id) {
  // The standard ids and those that Chinese editions add.
  if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54) || id == 57 ||
      id == 58)
    return DateKind::kDate;
  if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || (id >= 45 && id <= 47) || id == 55 || id == 56)
    return DateKind::kTime;
  if (id == 22) return DateKind::kDateTime;
  return DateKind::kNone;
}

// Whether a custom number format shows a date, a time or both: its codes
// outside quoted text, escapes and [colour]/[locale] sections.
DateKind KindOfFormatCode(std::string_view code) {
  bool date = false, time = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      auto end = code.find('"', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      auto end = code.find(']', i + 1);
      if (end == std::string_view::npos) break;
      std::string_view inner = code.substr(i + 1, end - i - 1);
      // Elapsed time: [h], [mm], [ss].
      if (!inner.empty() && (inner[0] == 'h' || inner[0] == 'H' || inner[0] == 'm' || inner[0] == 'M' ||
                             inner[0] == 's' || inner[0] == 'S'))
        time = true;
      i = end;
    } else if (c == ';') {
      break;  // the first section decides
    } else {
      switch (c) {
        case 'y': case 'Y': case 'd': case 'D': date = true; break;
        case 'h': case 'H': case 's': case 'S': time = true; break;
        default: break;
      }
    }
  }
  if (date && time) return DateKind::kDateTime;
  if (date) return DateKind::kDate;
  if (time) return DateKind::kTime;
  return DateKind::kNone;
}

std::vector<DateKind> ReadStyleKinds(const std::string& path, const std::string& part, const std::string& text) {
  std::vector<DateKind> kinds;
  auto doc = Parse(path, part, text);
  auto sheet = Child(doc, "styleSheet");
  std::map<unsigned, DateKind> custom;
  for (auto fmt : Children(Child(sheet, "numFmts"), "numFmt"))
    custom[fmt.attribute("numFmtId").as_uint()] = KindOfFormatCode(fmt.attribute("formatCode").value());
  for (auto xf : Children(Child(sheet, "cellXfs"), "xf")) {
    unsigned id = xf.attribute("numFmtId").as_uint();
    auto it = custom.find(id);
    kinds.push_back(it != custom.end() ? it->second : KindOfBuiltInFormat(id));
  }
  return kinds;
}

// Column (0-based) of a reference such as "AB12"; npos when it has no
// letters.
std::size_t ColumnOf(std::string_view ref) {
  std::size_t col = 0, i = 0;
  for (; i < ref.size(); ++i) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + static_cast<std::size_t>(c - 'A' + 1);
    if (col > kMaxColumns) return kMaxColumns;
  }
  return i == 0 ? std::string_view::npos : col - 1;
}

// A cell reference such as "B12" as 0-based (row, column).
std::optional<std::pair<std::size_t, std::size_t>> CellOf(std::string_view ref) {
  const std::size_t col = ColumnOf(ref);
  if (col == std::string_view::npos || col >= kMaxColumns) return std::nullopt;
  std::size_t letters = 0;
  while (letters < ref.size() && ((ref[letters] >= 'A' && ref[letters] <= 'Z') || (ref[letters] >= 'a' && ref[letters] <= 'z')))
    ++letters;
  std::size_t row = 0;
  auto digits = ref.substr(letters);
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || row == 0 || row > kMaxRows) return std::nullopt;
  return std::pair{row - 1, col};
}

// The start of the first element with this local name ("<name" or
// "<prefix:name" followed by a blank, ">" or "/"), or npos; `prefix` gets
// the prefix with its colon.
std::size_t FindElement(std::string_view text, std::string_view local, std::size_t from, std::string& prefix) {
  for (std::size_t pos = text.find(local, from); pos != std::string_view::npos; pos = text.find(local, pos + 1)) {
    const std::size_t after = pos + local.size();
    if (after >= text.size()) return std::string_view::npos;
    const char next = text[after];
    if (next != ' ' && next != '>' && next != '/' && next != '\t' && next != '\r' && next != '\n') continue;
    std::size_t lt = pos;
    while (lt > 0 && text[lt - 1] != '<' && text[lt - 1] != '/' && text[lt - 1] != ' ' && text[lt - 1] != '>' &&
           pos - lt < 32)
      --lt;
    if (lt == 0 || text[lt - 1] != '<') continue;  // an end tag, an attribute or text
    const std::string_view p = text.substr(lt, pos - lt);
    if (!p.empty() && p.back() != ':') continue;
    prefix.assign(p);
    return lt - 1;
  }
  return std::string_view::npos;
}

// The elements of a streamed part, one at a time: a large sheet as a
// whole tree would take many times its size in memory, and as a whole
// text its size. Elements are found by their tags; text cannot hide a tag,
// since XML escapes "<" in text.
class ItemScanner {
 public:
  ItemScanner(const std::string& path, PartStream& stream, const TSheetLoad& load)
      : path_(path), stream_(stream), load_(load) {}

  // Calls `each` with every `child` element inside the next `parent`
  // element of the part; nothing when the part has no such element.
  template <typename Each>
  void ForEach(std::string_view parent, std::string_view child, Each each) {
    std::string prefix;
    std::size_t open;
    for (std::size_t from = pos_;;) {
      Compact(from);
      open = FindElement(buffer_, parent, from, prefix);
      if (open != std::string_view::npos) break;
      pos_ = from = Rescan(from, 64);
      if (!More()) return;
    }
    std::size_t open_end;
    while ((open_end = buffer_.find('>', open)) == std::string::npos) {
      if (!More()) Damaged();
    }
    pos_ = open_end + 1;
    if (buffer_[open_end - 1] == '/') return;  // an empty element
    const std::string close_tag = "</" + prefix + std::string(parent) + ">";
    const std::string child_close = "</" + prefix + std::string(child) + ">";
    std::string child_prefix;
    std::size_t count = 0;
    pugi::xml_document doc;
    // Where the parent's end tag is, or up to where it was looked for:
    // looking again from each child on would read the rest many times.
    std::size_t close = std::string::npos, close_looked = pos_;
    for (std::size_t from = pos_;;) {
      const std::size_t dropped = Compact(from);
      if (close != std::string::npos) close -= dropped;
      close_looked -= std::min(close_looked, dropped);
      if (close == std::string::npos) {
        close = buffer_.find(close_tag, std::max(from, close_looked));
        close_looked = Rescan(from, close_tag.size());
      }
      const std::size_t start = FindElement(buffer_, child, from, child_prefix);
      if (close != std::string::npos && (start == std::string_view::npos || close < start)) {
        pos_ = close + close_tag.size();
        return;
      }
      if (start == std::string_view::npos) {
        pos_ = from = Rescan(from, 64);
        if (!More()) Damaged();
        continue;
      }
      if (child_prefix != prefix) Damaged();
      // The whole element, read on as far as needed.
      std::size_t end = std::string::npos;
      for (std::size_t scan = start;;) {
        const std::size_t tag_end = buffer_.find('>', start);
        if (tag_end != std::string::npos) {
          if (buffer_[tag_end - 1] == '/') {
            end = tag_end + 1;
          } else {
            const std::size_t close_at = buffer_.find(child_close, std::max(scan, tag_end));
            if (close_at != std::string::npos) end = close_at + child_close.size();
          }
        }
        if (end != std::string::npos) break;
        if (buffer_.size() - start > kMaxItemBytes)
          FailTooLarge(path_, "一项超过" + std::to_string(kMaxItemBytes >> 20) + "MB");
        scan = std::max(start, Rescan(start, child_close.size()));
        if (!More()) Damaged();
      }
      auto result = doc.load_buffer_inplace(buffer_.data() + start, end - start,
                                             pugi::parse_default | pugi::parse_ws_pcdata_single);
      if (!result) Fail(path_, "文件已损坏（" + stream_.Part() + "：" + result.description() + "）");
      each(doc.first_child());
      pos_ = from = end;
      // The parent's end tag inside the element was text (CDATA).
      if (close != std::string::npos && close < end) {
        close = std::string::npos;
        close_looked = end;
      }
      if (++count % 2048 == 0) {
        CheckStop(load_);
        ReportProgress(load_, stream_.Done(), stream_.Size() + 1);
      }
    }
  }

 private:
  [[noreturn]] void Damaged() const { Fail(path_, "文件已损坏（" + stream_.Part() + "）"); }

  // Where a search that found nothing goes on once more text has come:
  // `keep` bytes before the end, where a tag may have been cut off.
  std::size_t Rescan(std::size_t from, std::size_t keep) const {
    return std::max(from, buffer_.size() > keep ? buffer_.size() - keep : 0);
  }

  // Drops what was used (before pos_, and before `from` less the look
  // back of FindElement) once it is more than a piece; `from` follows.
  // Returns how many bytes went.
  std::size_t Compact(std::size_t& from) {
    const std::size_t used = std::min(pos_, from > 64 ? from - 64 : 0);
    if (used < kChunkSize) return 0;
    buffer_.erase(0, used);
    pos_ -= used;
    from -= used;
    return used;
  }

  bool More() { return stream_.More(buffer_); }

  const std::string& path_;
  PartStream& stream_;
  const TSheetLoad& load_;
  std::string buffer_;
  std::size_t pos_ = 0;  // what comes before is used
};

std::optional<double> ParseDouble(std::string_view s) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::vector<std::string> XlsxSheetNames(const std::string& path) {
  std::vector<std::string> names;
  for (auto& sheet : ReadWorkbook(path).sheets) names.push_back(std::move(sheet.name));
  return names;
}

TSheet XlsxSheet(const std::string& path, std::size_t sheet_index, const TSheetLoad& load) {
  WorkbookInfo info = ReadWorkbook(path);
  if (sheet_index >= info.sheets.size()) FailNoSheet(path, sheet_index);
  const std::string& sheet_part = info.sheets[sheet_index].part;
  const auto no_content = [&] { Fail(path, "找不到工作表“" + info.sheets[sheet_index].name + "”的内容"); };
  if (sheet_part.empty()) no_content();

  std::vector<DateKind> kinds;
  if (!info.styles_part.empty()) {
    auto parts = ReadParts(path, {info.styles_part});
    if (auto it = parts.find(Lower(info.styles_part)); it != parts.end())
      kinds = ReadStyleKinds(path, info.styles_part, it->second);
  }

  TSheetBuilder builder(path, load.Limits);
  if (!info.shared_strings_part.empty()) {
    PartStream strings(path, info.shared_strings_part);
    ItemScanner scanner(path, strings, load);
    scanner.ForEach("sst", "si", [&](pugi::xml_node si) { builder.AddShared(StringItemText(si)); });
  }

  CheckStop(load);
  PartStream stream(path, sheet_part);
  if (!stream.Found()) no_content();
  std::size_t row = 0;
  bool first_row = true;
  std::string text;
  ItemScanner scanner(path, stream, load);
  // A chart sheet has no cells: it reads as an empty sheet.
  scanner.ForEach("sheetData", "row", [&](pugi::xml_node row_node) {
    unsigned r = row_node.attribute("r").as_uint();
    row = r > 0 ? r - 1 : (first_row ? 0 : row + 1);
    first_row = false;
    if (row >= kMaxRows) Fail(path, "文件已损坏（行号超出范围）");
    std::size_t col = 0;
    bool first_cell = true;
    for (auto c : row_node.children()) {
      if (c.type() != pugi::node_element || LocalName(c.name()) != "c") continue;
      std::size_t ref_col = ColumnOf(c.attribute("r").value());
      col = ref_col != std::string_view::npos ? ref_col : (first_cell ? 0 : col + 1);
      first_cell = false;
      if (col >= kMaxColumns) Fail(path, "文件已损坏（列号超出范围）");

      std::string_view type = c.attribute("t").value();
      std::string_view v = Child(c, "v").text().get();
      text.clear();
      if (type == "s") {
        unsigned idx = 0;
        auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), idx);
        if (ec != std::errc() || idx >= builder.SharedCount()) Fail(path, "文件已损坏（共享字符串编号无效）");
        builder.PutShared(row, col, idx);
        continue;
      } else if (type == "inlineStr") {
        text = StringItemText(Child(c, "is"));
      } else if (type == "b") {
        text = v == "1" ? "TRUE" : v.empty() ? "" : "FALSE";
      } else if (type == "str" || type == "e") {
        text = UnescapeText(v);
      } else if (type == "d") {
        text = std::string(v);
        std::replace(text.begin(), text.end(), 'T', ' ');
      } else if (!v.empty()) {
        auto number = ParseDouble(v);
        if (!number) {
          text = std::string(v);
        } else {
          unsigned style = c.attribute("s").as_uint();
          DateKind kind = style < kinds.size() ? kinds[style] : DateKind::kNone;
          text = kind == DateKind::kNone ? FormatNumber(*number) : FormatSerialDate(*number, info.date1904, kind);
        }
      }
      builder.Put(row, col, text);
    }
  });
  // The merged ranges ("A1:B3") follow the cells; damaged references are
  // left out.
  scanner.ForEach("mergeCells", "mergeCell", [&](pugi::xml_node merge) {
    std::string_view ref = merge.attribute("ref").value();
    const auto colon = ref.find(':');
    if (colon == std::string_view::npos) return;
    auto first = CellOf(ref.substr(0, colon));
    auto last = CellOf(ref.substr(colon + 1));
    if (!first || !last) return;
    builder.AddMerge({std::min(first->first, last->first), std::min(first->second, last->second),
                      std::max(first->first, last->first), std::max(first->second, last->second)});
  });
  ReportProgress(load, 1, 1);
  return builder.Finish();
}

}  // namespace quillon::sheet
