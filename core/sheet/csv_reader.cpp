// Comma-separated files and the text files users hand to the imports.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>

#include "core/config/strings.h"
#include "platform/encoding.h"
#include "sheet_internal.h"

namespace quillon {
namespace {

// A text file larger than this is no list anybody imports; refusing it
// keeps a wrong pick from exhausting memory.
constexpr std::uintmax_t kMaxTextFileSize = std::uintmax_t{1} << 30;
// Rows between two progress reports and stop checks.
constexpr std::size_t kRowsPerReport = 2048;

std::string Utf16ToUtf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  auto unit_at = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (i + 3 < bytes.size()) {
        const char32_t low = unit_at(i + 2);
        if (low >= 0xDC00 && low < 0xE000) {
          platform::AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      unit = 0xFFFD;
    } else if (unit >= 0xDC00 && unit < 0xE000) {
      unit = 0xFFFD;
    }
    platform::AppendUtf8(out, unit);
  }
  if (i < bytes.size()) platform::AppendUtf8(out, 0xFFFD);  // half a unit at the end
  return out;
}

// The one reader of comma-separated text. `on_row(fields, end)` gets each
// row's fields without its empty fields at the end (as ReadSheetRows drops
// them) and the offset where the row ended. A field is a view of `text`
// unless it was quoted: then of a decoded copy that lives until the next
// row starts, so that a million cells cost no million strings.
template <typename OnRow>
void ScanCsv(std::string_view text, OnRow&& on_row) {
  std::vector<std::string_view> row;
  // Decoded quoted fields of the row; a deque keeps each in place as it grows.
  std::deque<std::string> quoted;
  std::size_t quoted_used = 0;
  const auto end_row = [&](std::size_t end) {
    while (!row.empty() && row.back().empty()) row.pop_back();
    on_row(std::span<const std::string_view>(row), end);
    row.clear();
    quoted_used = 0;
  };
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    std::string* field = nullptr;
    if (text[i] == '"') {
      if (quoted_used == quoted.size()) quoted.emplace_back();
      field = &quoted[quoted_used++];
      field->clear();
      ++i;
      for (;;) {
        const std::size_t quote = text.find('"', i);
        if (quote == std::string_view::npos) {  // never closed: the rest is the field
          field->append(text.substr(i));
          i = n;
          break;
        }
        field->append(text.substr(i, quote - i));
        i = quote + 1;
        if (i < n && text[i] == '"') {
          *field += '"';
          ++i;
        } else {
          break;
        }
      }
    }
    // Unquoted text (or what follows a closing quote) up to the separator.
    const std::size_t start = i;
    for (;;) {
      i = FindAnyByte(text, i, ',', '\n', '\r');
      // A CR that no LF follows is text.
      if (i < n && text[i] == '\r' && !(i + 1 < n && text[i + 1] == '\n')) {
        ++i;
        continue;
      }
      break;
    }
    if (field) {
      field->append(text.substr(start, i - start));
      row.emplace_back(*field);
    } else {
      row.push_back(text.substr(start, i - start));
    }
    if (i >= n) break;
    if (text[i] == ',') {
      ++i;
      if (i == n) row.emplace_back();
      continue;
    }
    i += text[i] == '\r' ? 2 : 1;
    end_row(i);
  }
  if (!row.empty()) end_row(n);
}

SheetRows ParseCsvRows(std::string_view text, const TSheetLoad* load) {
  SheetRows rows;
  // At most one row per line: the list never grows by copying.
  rows.reserve(CountBytes(text, '\n', '\n') + 1);
  ScanCsv(text, [&](std::span<const std::string_view> fields, std::size_t end) {
    rows.emplace_back(fields.begin(), fields.end());
    if (load && rows.size() % kRowsPerReport == 0) {
      sheet::CheckStop(*load);
      sheet::ReportProgress(*load, end, text.size());
    }
  });
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string ReadFileBytes(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) sheet::Fail(path, "文件不存在或无法打开");
  if (size > kMaxTextFileSize) sheet::Fail(path, "文件过大");
  std::ifstream in(path, std::ios::binary);
  if (!in) sheet::Fail(path, "文件不存在或无法打开");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

std::string DecodeTextFile(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  else if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), false);
  else if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), true);
  return platform::DecodeForeignText(bytes);
}

std::string ReadTextFile(const std::string& path) { return DecodeTextFile(ReadFileBytes(path)); }

SheetRows ParseCsv(std::string_view text) { return ParseCsvRows(text, nullptr); }

TCellTable ReadCsvTable(std::string_view text) {
  TCellTable table;
  // A row per line and a cell per separator at most.
  const std::size_t lines = CountBytes(text, '\n', '\n') + 1;
  table.Reserve(lines, CountBytes(text, '\n', ',') + 1);
  // Empty rows count only when a row with a cell follows them.
  std::size_t empty_rows = 0;
  ScanCsv(text, [&](std::span<const std::string_view> fields, std::size_t) {
    if (fields.empty()) {
      ++empty_rows;
      return;
    }
    for (; empty_rows > 0; --empty_rows) table.AddRow({});
    table.AddRow(fields);
  });
  return table;
}

namespace sheet {

std::vector<std::string> CsvSheetNames(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) Fail(path, "文件不存在或无法打开");
  return {std::filesystem::path(path).stem().string()};
}

TSheet CsvSheet(const std::string& path, const TSheetLoad& load) {
  const std::string text = ReadTextFile(path);
  CheckStop(load);
  TSheet sheet;
  sheet.Rows = ParseCsvRows(text, &load);
  if (sheet.Rows.empty()) Fail(path, "文件中没有数据");
  ReportProgress(load, text.size(), text.size());
  return sheet;
}

}  // namespace sheet
}  // namespace quillon
