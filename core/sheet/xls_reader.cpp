// .xls workbooks (the binary format of older spreadsheet programs), read by
// the reader program (xls_child.cpp).
#include <chrono>
#include <cstdint>
#include <vector>

#include "core/sheet/xls_child.h"
#include "platform/isolated_run.h"
#include "sheet_internal.h"
#include "xls_reply.h"

namespace quillon::sheet {
namespace {

// ---- freexl in the reader program
//
// Workbooks come from anywhere, and freexl (1.0.6) reads damaged ones past
// the end of its buffers in more places than a check beforehand can cover
// (fuzzing found string records as well as directory names). So it runs in
// the reader program: a fault, a stray write or an endless loop stays
// there, and the import gets an error message instead.

constexpr auto kChildTimeLimit = std::chrono::minutes(2);
// More than any sheet of the format holds (65536 rows of 256 cells).
constexpr std::size_t kMaxChildOutput = std::size_t{1} << 30;

// Runs the request in the reader program and returns the texts of its
// reply; a SheetError there is thrown here.
std::string RunInChild(const std::string& path, const std::vector<std::string>& request,
                       const TSheetLoad& load = {}) {
  const platform::TIsolatedRun run = platform::RunReader(request, kChildTimeLimit, kMaxChildOutput, load.Stop);
  if (run.outcome == platform::TIsolatedRun::Outcome::kStopped) throw SheetStopped();
  const std::string& out = run.output;
  if (run.outcome != platform::TIsolatedRun::Outcome::kDone || out.empty()) {
    Fail(path, "文件已损坏或格式不受支持");
  }
  if (out[0] == '!') {
    std::string message;
    std::size_t pos = 1;
    if (TakeText(out, pos, message)) throw SheetError(message);
    Fail(path, "文件已损坏或格式不受支持");
  }
  return out.substr(1);
}

std::vector<std::string> TakeTexts(const std::string& path, std::string_view in, std::size_t& pos,
                                   std::size_t count) {
  std::vector<std::string> texts(count);
  for (auto& text : texts) {
    if (!TakeText(in, pos, text)) Fail(path, "文件已损坏或格式不受支持");
  }
  return texts;
}

// A number the child wrote with PutCount.
std::size_t TakeNumber(const std::string& path, std::string_view in, std::size_t& pos) {
  std::string count;
  if (!TakeText(in, pos, count) || count.size() != 4) Fail(path, "文件已损坏或格式不受支持");
  std::size_t n = 0;
  for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(count[i]);
  return n;
}

std::size_t TakeCount(const std::string& path, std::string_view in, std::size_t& pos) {
  const std::size_t n = TakeNumber(path, in, pos);
  // Every text takes at least its four length bytes.
  if (n > (in.size() - pos) / 4) Fail(path, "文件已损坏或格式不受支持");
  return n;
}

}  // namespace

std::vector<std::string> XlsSheetNames(const std::string& path) {
  const std::string out = RunInChild(path, {std::string(kXlsNamesRequest), path});
  std::size_t pos = 0;
  const std::size_t n = TakeCount(path, out, pos);
  return TakeTexts(path, out, pos, n);
}

TSheet XlsSheet(const std::string& path, std::size_t sheet_index, const TSheetLoad& load) {
  ReportProgress(load, 0, 1);
  // The merged ranges and formula results are read by the reader program
  // as well: libgsf meets the same damaged files that freexl does. It
  // hands back the ranges, then each cell as row, column and text, and
  // stops at the limits as the sheet would.
  const std::string out =
      RunInChild(path,
                 {std::string(kXlsSheetRequest), path, std::to_string(sheet_index),
                  std::to_string(load.Limits.MaxCells), std::to_string(load.Limits.MaxTextBytes)},
                 load);
  std::size_t pos = 0;
  TSheetBuilder builder(path, load.Limits);
  const std::size_t merges = TakeCount(path, out, pos);
  for (std::size_t i = 0; i < merges; ++i) {
    TMergedRange m;
    m.FirstRow = TakeNumber(path, out, pos);
    m.FirstCol = TakeNumber(path, out, pos);
    m.LastRow = TakeNumber(path, out, pos);
    m.LastCol = TakeNumber(path, out, pos);
    builder.AddMerge(m);
  }
  std::string text;
  for (std::size_t cells = 0; pos < out.size(); ++cells) {
    const std::size_t row = TakeNumber(path, out, pos);
    const std::size_t col = TakeNumber(path, out, pos);
    if (!TakeText(out, pos, text)) Fail(path, "文件已损坏或格式不受支持");
    builder.Put(row, col, text);
    if (cells % 65536 == 0) {
      CheckStop(load);
      ReportProgress(load, pos, out.size());
    }
  }
  ReportProgress(load, out.size(), out.size());
  return builder.Finish();
}

}  // namespace quillon::sheet
