// Comma-separated files and the text files users hand to the imports.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <iterator>
#include <span>
#include <type_traits>

#include "core/sheet/csv_tokenizer.h"
#include "platform/encoding.h"
#include "platform/file_io.h"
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

// What a scan of comma-separated text refuses: a row with more fields, or a
// field longer, than these; `too_wide()` and `too_long()` throw.
template <typename TooWide, typename TooLong>
struct TCsvBounds {
  std::size_t MaxFields;
  std::size_t MaxFieldBytes;
  TooWide& too_wide;
  TooLong& too_long;
};

// The rows of comma-separated text in memory, gathered from the
// tokenizer: see ScanCsv.
template <typename OnRow, typename TooWide, typename TooLong>
class TCsvRows {
 public:
  TCsvRows(TCsvBounds<TooWide, TooLong> bounds, OnRow& on_row) : bounds_(bounds), on_row_(on_row) {}

  // The decoded text keeps its line breaks.
  static constexpr bool kLineBreaksAsText = true;
  void Text(std::string_view piece);
  void LineBreak(std::string_view bytes);
  bool EndField();
  bool EndRow(std::size_t end);

 private:
  TCsvBounds<TooWide, TooLong> bounds_;
  OnRow& on_row_;
  std::vector<std::string_view> row_;
  // Decoded fields of the row; a deque keeps each in place as it grows.
  std::deque<std::string> copies_;
  std::size_t copies_used_ = 0;
  // Empty fields past max_fields are counted, not kept.
  std::size_t dropped_ = 0;
  // The field so far: its one piece, or the copy that joins its pieces.
  std::string_view field_;
  std::string* copy_ = nullptr;
};

template <typename OnRow, typename TooWide, typename TooLong>
inline void TCsvRows<OnRow, TooWide, TooLong>::Text(std::string_view piece) {
  if (!copy_) {
    if (field_.empty()) {
      field_ = piece;
      if (field_.size() > bounds_.MaxFieldBytes) bounds_.too_long();
      return;
    }
    if (copies_used_ == copies_.size()) copies_.emplace_back();
    copy_ = &copies_[copies_used_++];
    copy_->assign(field_);
  }
  // Refused before it is copied: a field of a hundred megabytes would
  // otherwise be joined in memory first.
  if (copy_->size() + piece.size() > bounds_.MaxFieldBytes) bounds_.too_long();
  copy_->append(piece);
}

template <typename OnRow, typename TooWide, typename TooLong>
inline void TCsvRows<OnRow, TooWide, TooLong>::LineBreak(std::string_view bytes) {
  Text(bytes);
}

template <typename OnRow, typename TooWide, typename TooLong>
inline bool TCsvRows<OnRow, TooWide, TooLong>::EndField() {
  const std::string_view whole = copy_ ? std::string_view(*copy_) : field_;
  field_ = {};
  copy_ = nullptr;
  if (row_.size() + dropped_ < bounds_.MaxFields) {
    row_.push_back(whole);
  } else if (whole.empty()) {
    ++dropped_;
  } else {
    bounds_.too_wide();
  }
  return true;
}

template <typename OnRow, typename TooWide, typename TooLong>
inline bool TCsvRows<OnRow, TooWide, TooLong>::EndRow(std::size_t end) {
  while (!row_.empty() && row_.back().empty()) row_.pop_back();
  on_row_(std::span<const std::string_view>(row_), end);
  row_.clear();
  copies_used_ = 0;
  dropped_ = 0;
  return true;
}

// The rows of comma-separated text in memory. `on_row(fields, end)` gets
// each row's fields without its empty fields at the end (as ReadSheetRows
// drops them) and the offset where the row ended. A field is a view of
// `text` when the text holds it whole (unquoted, or quoted without doubled
// quotes); otherwise of a decoded copy that lives until the next row
// starts, so that a million cells cost no million strings. A row with a
// field that is not empty past the first `MaxFields` calls `too_wide()`
// before the row is gathered, a field longer than `MaxFieldBytes` calls
// `too_long()` before it is copied.
template <typename OnRow, typename TooWide, typename TooLong>
void ScanCsv(std::string_view text, TCsvBounds<TooWide, TooLong> bounds, OnRow&& on_row) {
  TCsvRows<std::remove_reference_t<OnRow>, TooWide, TooLong> rows(bounds, on_row);
  TCsvTokenizer tokenizer;
  tokenizer.Read(text, rows);
  tokenizer.Finish(rows);
}

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

SheetRows ParseCsvRows(std::string_view text) {
  SheetRows rows;
  auto never = [] {};
  ScanCsv(text, TCsvBounds<decltype(never), decltype(never)>{kNoLimit, kNoLimit, never, never},
          [&](std::span<const std::string_view> fields, std::size_t) { rows.emplace_back(fields.begin(), fields.end()); });
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string ReadFileBytes(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) sheet::Fail(path, "文件不存在或无法打开");
  if (size > kMaxTextFileSize) sheet::FailTooLarge(path, "超过" + std::to_string(kMaxTextFileSize >> 20) + "MB");
  std::string bytes;
  if (platform::ReadWholeFile(path, bytes) != platform::FileRead::kOk) sheet::Fail(path, "文件不存在或无法打开");
  return bytes;
}

}  // namespace

std::string DecodeTextFile(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  else if (bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(bytes.substr(2), false);
  else if (bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(bytes.substr(2), true);
  return platform::DecodeForeignText(bytes);
}

std::string ReadTextFile(const std::string& path) {
  std::string bytes = ReadFileBytes(path);
  // Text that is UTF-8 already (with or without its mark) is kept rather
  // than copied: a large list is read at the speed of the disk.
  const std::string_view view(bytes);
  const bool mark = view.starts_with("\xEF\xBB\xBF");
  if (platform::IsValidUtf8(view.substr(mark ? 3 : 0))) {
    if (mark) bytes.erase(0, 3);
    return bytes;
  }
  return DecodeTextFile(bytes);
}

SheetRows ParseCsv(std::string_view text) { return ParseCsvRows(text); }

namespace sheet {

std::vector<std::string> CsvSheetNames(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) Fail(path, "文件不存在或无法打开");
  return {std::filesystem::path(path).stem().string()};
}

TSheet CsvSheet(const std::string& path, const TSheetLoad& load) {
  const std::string text = ReadTextFile(path);
  CheckStop(load);
  TSheetBuilder builder(path, load.Limits);
  const std::size_t max_columns = std::min(load.Limits.MaxColumns, kMaxColumns);
  std::size_t row = 0;
  auto too_wide = [&] { FailTooLarge(path, "超过" + std::to_string(max_columns) + "列"); };
  auto too_long = [&] { FailTooLarge(path, CellTextLimitText(load.Limits.MaxCellBytes)); };
  ScanCsv(text, TCsvBounds<decltype(too_wide), decltype(too_long)>{max_columns, load.Limits.MaxCellBytes, too_wide, too_long},
          [&](std::span<const std::string_view> fields, std::size_t end) {
            for (std::size_t c = 0; c < fields.size(); ++c) builder.Put(row, c, fields[c]);
            if (++row % kRowsPerReport == 0) {
              CheckStop(load);
              ReportProgress(load, end, text.size());
            }
          });
  TSheet sheet = builder.Finish();
  if (sheet.RowCount() == 0) Fail(path, "文件中没有数据");
  ReportProgress(load, text.size(), text.size());
  return sheet;
}

}  // namespace sheet
}  // namespace quillon
