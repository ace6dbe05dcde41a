// What freexl does not report of an .xls worksheet: its merged ranges and
// the results its formulas last showed. Both are read from the workbook
// stream of the compound file (opened with libgsf): each worksheet's
// substream, which its BOUNDSHEET record locates, lists them in MERGEDCELLS
// and FORMULA (with STRING) records.
#include <gsf/gsf.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/encoding.h"

#include "sheet_internal.h"

namespace quillon::sheet {
namespace {

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kBoundSheet = 0x0085, kMergedCells = 0x00E5,
                        kFormula = 0x0006, kString = 0x0207;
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

unsigned U16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
std::uint32_t U32(const std::string& s, std::size_t at) {
  return U16(s, at) | static_cast<std::uint32_t>(U16(s, at + 2)) << 16;
}

std::string ReadWorkbookStream(const std::string& path) {
  GError* error = nullptr;
  GPtr<GsfInput> file(gsf_input_stdio_new(path.c_str(), &error));
  if (error) g_error_free(error);
  if (!file) Fail(path, "文件不存在或无法打开");
  error = nullptr;
  GPtr<GsfInfile> ole(gsf_infile_msole_new(file.get(), &error));
  if (error) g_error_free(error);
  if (!ole) Fail(path, "文件已损坏或格式不受支持");
  GPtr<GsfInput> stream(gsf_infile_child_by_name(ole.get(), "Workbook"));
  if (!stream) stream.reset(gsf_infile_child_by_name(ole.get(), "Book"));
  if (!stream) Fail(path, "找不到工作簿内容");
  const gsf_off_t size = gsf_input_size(stream.get());
  if (size < 0 || size > kMaxStreamSize) Fail(path, "文件过大");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (size > 0 && !gsf_input_read(stream.get(), static_cast<std::size_t>(size),
                                  reinterpret_cast<guint8*>(bytes.data())))
    Fail(path, "文件已损坏或格式不受支持");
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

// The text of a STRING record: a character count, a flag byte (bit 0: two
// bytes a character) and the characters.
std::string StringRecordText(const std::string& s, std::size_t body, std::size_t length) {
  if (length < 3) return {};
  const std::size_t count = U16(s, body);
  const bool wide = (static_cast<unsigned char>(s[body + 2]) & 1) != 0;
  std::string out;
  std::size_t at = body + 3;
  const std::size_t end = body + length;
  for (std::size_t i = 0; i < count; ++i) {
    if (wide) {
      if (at + 2 > end) break;
      char32_t unit = U16(s, at);
      at += 2;
      if (unit >= 0xD800 && unit < 0xDC00 && at + 2 <= end) {
        const char32_t low = U16(s, at);
        if (low >= 0xDC00 && low < 0xE000) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          at += 2;
          ++i;
        } else {
          unit = 0xFFFD;
        }
      } else if (unit >= 0xD800 && unit < 0xE000) {
        unit = 0xFFFD;
      }
      platform::AppendUtf8(out, unit);
    } else {
      if (at + 1 > end) break;
      platform::AppendUtf8(out, static_cast<unsigned char>(s[at]));
      at += 1;
    }
  }
  return out;
}

}  // namespace

XlsSheetExtras XlsSheetExtrasOf(const std::string& path, std::size_t sheet_index) {
  const std::string stream = ReadWorkbookStream(path);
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
      extras.FormulaResults.push_back({string_row, string_col, StringRecordText(stream, body, length)});
      string_pending = false;
    }
    if (depth <= 0 && type != kBof) break;  // a damaged position: no substream here
    pos = body + length;
  }
  return extras;
}

}  // namespace quillon::sheet
