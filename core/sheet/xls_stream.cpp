// What freexl does not report of an .xls worksheet, or reports wrong: its
// merged ranges, the results its formulas last showed, and shared strings
// longer than freexl follows. All are read from the workbook stream of the
// compound file (opened with libgsf): each worksheet's substream, which
// its BOUNDSHEET record locates, lists them in MERGEDCELLS, FORMULA (with
// STRING) and LABELSST records; the shared strings are the SST record of
// the workbook globals and the CONTINUE records after it.
#include <gsf/gsf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding.h"

#include "sheet_internal.h"

namespace quillon::sheet {
namespace {

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kBoundSheet = 0x0085, kMergedCells = 0x00E5,
                        kFormula = 0x0006, kString = 0x0207, kSst = 0x00FC, kContinue = 0x003C,
                        kLabelSst = 0x00FD;
// What the shared strings' records are renamed to for freexl: a type no
// version of the format uses, which freexl passes over.
constexpr std::uint16_t kHidden = 0x7FFC;
constexpr std::size_t kXlsRows = 65536, kXlsColumns = 256;
// Larger than any workbook stream the format allows a user to make.
constexpr gsf_off_t kMaxStreamSize = gsf_off_t{1} << 30;

struct GObjectUnref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

unsigned U16(std::string_view s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
std::uint32_t U32(std::string_view s, std::size_t at) {
  return U16(s, at) | static_cast<std::uint32_t>(U16(s, at + 2)) << 16;
}

// UTF-16 units as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16Text(const std::u16string& units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t unit = units[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (unit >= 0xD800 && unit < 0xE000) {
      unit = 0xFFFD;
    }
    platform::AppendUtf8(out, unit);
  }
  return out;
}

// The bodies of the SST record of the workbook globals and of the CONTINUE
// records that follow it, in order: a string may run from one into the
// next.
std::vector<std::string_view> SstParts(std::string_view stream) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos + 4 <= stream.size()) {
    const unsigned type = U16(stream, pos), length = U16(stream, pos + 2);
    if (pos + 4 + length > stream.size()) break;
    const std::string_view body = stream.substr(pos + 4, length);
    if (type == kSst && parts.empty()) {
      parts.push_back(body);
    } else if (!parts.empty()) {
      if (type != kContinue) break;
      parts.push_back(body);
    }
    if (type == kEof) break;
    pos += 4 + length;
  }
  return parts;
}

// Reads the shared strings across their records, as the format lays them
// out: a string's header and its formatting runs are plain bytes, which may
// run on into the next record; its characters, when they do, go on after
// a flag byte saying whether they are one or two bytes each from there.
class SstReader {
 public:
  // `start`: where the first string begins in the first record.
  SstReader(std::vector<std::string_view> parts, std::size_t start) : parts_(std::move(parts)), at_(start) {}

  // Bytes that may run on into the next records; false where the records
  // end. `crossed` counts each record boundary passed.
  bool Bytes(std::size_t n, std::string* out, int& crossed) {
    while (n > 0) {
      if (!Left(crossed)) return false;
      const std::size_t take = std::min(n, parts_[part_].size() - at_);
      if (out) out->append(parts_[part_].substr(at_, take));
      at_ += take;
      n -= take;
    }
    return true;
  }

  // `count` characters starting `wide` or not; false where the records end.
  bool Characters(std::size_t count, bool wide, std::u16string* out, int& crossed) {
    while (count > 0) {
      if (at_ == parts_[part_].size()) {
        // Characters go on in the next record after a flag byte.
        if (part_ + 1 >= parts_.size() || parts_[part_ + 1].empty()) return false;
        ++part_;
        ++crossed;
        wide = (static_cast<unsigned char>(parts_[part_][0]) & 1) != 0;
        at_ = 1;
        continue;
      }
      const std::string_view here = parts_[part_].substr(at_);
      const std::size_t width = wide ? 2 : 1;
      const std::size_t take = std::min(count, here.size() / width);
      if (take == 0) {
        at_ = parts_[part_].size();  // half a character: a damaged record
        continue;
      }
      if (out) {
        for (std::size_t i = 0; i < take; ++i) {
          out->push_back(wide ? static_cast<char16_t>(U16(here, 2 * i))
                              : static_cast<char16_t>(static_cast<unsigned char>(here[i])));
        }
      }
      at_ += take * width;
      count -= take;
    }
    return true;
  }

  // The start of the next string: a string that begins a record has no
  // flag byte before it.
  bool AtEnd() {
    int crossed = 0;
    return !Left(crossed);
  }

 private:
  // Moves past records used up; false when none is left.
  bool Left(int& crossed) {
    while (part_ < parts_.size() && at_ == parts_[part_].size()) {
      if (part_ + 1 == parts_.size()) return false;
      ++part_;
      ++crossed;
      at_ = 0;
    }
    return part_ < parts_.size();
  }

  std::vector<std::string_view> parts_;
  std::size_t part_ = 0;
  std::size_t at_;
};

std::optional<std::string> TryReadWorkbookStream(const std::string& path, std::string& why) {
  // libgsf reports each damaged directory entry it passes over on standard
  // error; the reply says what matters of it.
  static const bool quiet = [] {
    const auto flags = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
    const GLogFunc drop = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
    for (const char* domain : {"libgsf", "libgsf:msole"}) g_log_set_handler(domain, flags, drop, nullptr);
    return true;
  }();
  (void)quiet;
  GError* error = nullptr;
  GPtr<GsfInput> file(gsf_input_stdio_new(path.c_str(), &error));
  if (error) g_error_free(error);
  why = "文件不存在或无法打开";
  if (!file) return std::nullopt;
  error = nullptr;
  GPtr<GsfInfile> ole(gsf_infile_msole_new(file.get(), &error));
  if (error) g_error_free(error);
  why = "文件已损坏或格式不受支持";
  if (!ole) return std::nullopt;
  GPtr<GsfInput> stream(gsf_infile_child_by_name(ole.get(), "Workbook"));
  if (!stream) stream.reset(gsf_infile_child_by_name(ole.get(), "Book"));
  why = "找不到工作簿内容";
  if (!stream) return std::nullopt;
  const gsf_off_t size = gsf_input_size(stream.get());
  why = "文件过大";
  if (size < 0 || size > kMaxStreamSize) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  why = "文件已损坏或格式不受支持";
  if (size > 0 && !gsf_input_read(stream.get(), static_cast<std::size_t>(size),
                                  reinterpret_cast<guint8*>(bytes.data())))
    return std::nullopt;
  return bytes;
}

std::string ErrorText(unsigned code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#N/A";
  }
}

// The text of a STRING record (`parts`: its body, then those of the
// CONTINUE records after it, into which a long text runs on): a character
// count, a flag byte (bit 0: two bytes a character) and the characters.
std::string StringRecordText(std::vector<std::string_view> parts) {
  if (parts[0].size() < 3) return {};
  const std::size_t count = U16(parts[0], 0);
  const bool wide = (static_cast<unsigned char>(parts[0][2]) & 1) != 0;
  std::u16string units;
  int crossed = 0;
  SstReader(std::move(parts), 3).Characters(count, wide, &units, crossed);
  return Utf16Text(units);
}

}  // namespace

std::string ReadXlsWorkbookStream(const std::string& path) {
  std::string why;
  std::optional<std::string> stream = TryReadWorkbookStream(path, why);
  if (!stream) Fail(path, why);
  return std::move(*stream);
}

std::optional<std::string> ReadXlsWorkbookStreamIfAny(const std::string& path) {
  std::string why;
  return TryReadWorkbookStream(path, why);
}

XlsSharedStrings XlsSharedStringsOf(const std::string& stream, const std::vector<std::uint32_t>& wanted) {
  XlsSharedStrings out;
  std::vector<std::string_view> parts = SstParts(stream);
  if (parts.empty() || parts[0].size() < 8) return out;
  const std::uint32_t count = U32(parts[0], 4);
  SstReader sst(std::move(parts), 8);
  std::size_t next_wanted = 0;
  std::string header;
  for (std::uint32_t i = 0; i < count && !sst.AtEnd(); ++i) {
    // freexl follows a string's characters into one more record only, and
    // takes its formatting runs to lie where its characters end.
    int crossed_header = 0, crossed_characters = 0, crossed_runs = 0;
    header.clear();
    if (!sst.Bytes(3, &header, crossed_header)) break;
    const unsigned flags = static_cast<unsigned char>(header[2]);
    std::size_t runs = 0;
    if (flags & 0x08) {
      if (!sst.Bytes(2, &header, crossed_header)) break;
      runs = U16(header, 3);
    }
    std::size_t extension = 0;
    if (flags & 0x04) {
      const std::size_t at = header.size();
      if (!sst.Bytes(4, &header, crossed_header)) break;
      extension = U32(header, at);
    }
    while (next_wanted < wanted.size() && wanted[next_wanted] < i) ++next_wanted;
    const bool keep = next_wanted < wanted.size() && wanted[next_wanted] == i;
    std::u16string units;
    const bool whole = sst.Characters(U16(header, 0), (flags & 0x01) != 0, keep ? &units : nullptr,
                                      crossed_characters);
    if (keep) out.Texts.emplace(i, Utf16Text(units));
    if (crossed_header > 0 || crossed_characters > 1) out.FreexlMisreads = true;
    if (!whole || !sst.Bytes(4 * runs + extension, nullptr, crossed_runs)) break;
    if (crossed_runs > 0) out.FreexlMisreads = true;
    if (out.FreexlMisreads && wanted.empty()) break;
  }
  return out;
}

bool WriteXlsWithoutSharedStrings(std::string stream, std::FILE* to) {
  std::size_t pos = 0;
  while (pos + 4 <= stream.size()) {
    const unsigned type = U16(stream, pos), length = U16(stream, pos + 2);
    if (type == kSst || type == kLabelSst) {
      stream[pos] = static_cast<char>(kHidden & 0xFF);
      stream[pos + 1] = static_cast<char>(kHidden >> 8);
    }
    pos += 4 + length;
  }
  GPtr<GsfOutput> file(gsf_output_stdio_new_FILE("workbook.xls", to, TRUE));
  if (!file) return false;
  GPtr<GsfOutfile> ole(gsf_outfile_msole_new(file.get()));
  if (!ole) return false;
  GPtr<GsfOutput> workbook(gsf_outfile_new_child(ole.get(), "Workbook", FALSE));
  const bool written = workbook &&
                       gsf_output_write(workbook.get(), stream.size(), reinterpret_cast<const guint8*>(stream.data())) &&
                       gsf_output_close(workbook.get());
  // Closing the compound file writes its directory and closes `file`.
  return gsf_output_close(GSF_OUTPUT(ole.get())) && written;
}

XlsSheetExtras XlsSheetExtrasOf(const std::string& stream, std::size_t sheet_index) {
  // The workbook globals come first; their BOUNDSHEET records give each
  // sheet's substream position in sheet order.
  std::vector<std::uint32_t> sheet_starts;
  std::size_t pos = 0;
  while (pos + 4 <= stream.size()) {
    const unsigned type = U16(stream, pos), length = U16(stream, pos + 2);
    if (pos + 4 + length > stream.size()) break;
    if (type == kBoundSheet && length >= 4) sheet_starts.push_back(U32(stream, pos + 4));
    pos += 4 + length;
    if (type == kEof) break;
  }
  XlsSheetExtras extras;
  auto& merges = extras.Merges;
  if (sheet_index >= sheet_starts.size()) return extras;
  // A formula whose result is text is followed by a STRING record with it.
  bool string_pending = false;
  std::size_t string_row = 0, string_col = 0;

  pos = sheet_starts[sheet_index];
  int depth = 0;  // charts inside the sheet bring their own BOF/EOF pairs
  while (pos + 4 <= stream.size()) {
    const unsigned type = U16(stream, pos), length = U16(stream, pos + 2);
    const std::size_t body = pos + 4;
    if (body + length > stream.size()) break;
    if (type == kBof) {
      ++depth;
    } else if (type == kEof) {
      if (--depth <= 0) break;
    } else if (type == kMergedCells && depth == 1 && length >= 2) {
      const std::size_t count = U16(stream, body);
      for (std::size_t i = 0; i < count && body + 2 + 8 * (i + 1) <= body + length; ++i) {
        const std::size_t at = body + 2 + 8 * i;
        const std::size_t first_row = U16(stream, at), last_row = U16(stream, at + 2);
        const std::size_t first_col = U16(stream, at + 4), last_col = U16(stream, at + 6);
        if (first_row > last_row || first_col > last_col || last_row >= kXlsRows || last_col >= kXlsColumns)
          continue;
        merges.push_back({first_row, first_col, last_row, last_col});
      }
    } else if (type == kFormula && depth == 1 && length >= 14) {
      const std::size_t row = U16(stream, body), col = U16(stream, body + 2);
      string_pending = false;
      if (row < kXlsRows && col < kXlsColumns) {
        if (U16(stream, body + 12) != 0xFFFF) {
          double value = 0;
          std::memcpy(&value, stream.data() + body + 6, sizeof value);
          extras.FormulaResults.push_back({row, col, FormatNumber(value)});
        } else {
          switch (static_cast<unsigned char>(stream[body + 6])) {
            case 0:
              string_pending = true;
              string_row = row;
              string_col = col;
              break;
            case 1: extras.FormulaResults.push_back({row, col, stream[body + 8] ? "TRUE" : "FALSE"}); break;
            case 2:
              extras.FormulaResults.push_back({row, col, ErrorText(static_cast<unsigned char>(stream[body + 8]))});
              break;
            default: break;  // an empty text
          }
        }
      }
    } else if (type == kString && depth == 1 && string_pending) {
      std::vector<std::string_view> parts{std::string_view(stream).substr(body, length)};
      for (std::size_t next = body + length; next + 4 <= stream.size() && U16(stream, next) == kContinue;) {
        const std::size_t more = U16(stream, next + 2);
        if (next + 4 + more > stream.size()) break;
        parts.push_back(std::string_view(stream).substr(next + 4, more));
        next += 4 + more;
      }
      extras.FormulaResults.push_back({string_row, string_col, StringRecordText(std::move(parts))});
      string_pending = false;
    } else if (type == kLabelSst && depth == 1 && length >= 10) {
      const std::size_t row = U16(stream, body), col = U16(stream, body + 2);
      if (row < kXlsRows && col < kXlsColumns) extras.SharedCells.push_back({row, col, U32(stream, body + 6)});
    }
    if (depth <= 0 && type != kBof) break;  // a damaged position: no substream here
    pos = body + length;
  }
  return extras;
}

}  // namespace quillon::sheet
