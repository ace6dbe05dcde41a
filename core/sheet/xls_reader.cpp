// .xls workbooks (the binary format of older spreadsheet programs), read by
// the reader program (xls_child.cpp).
#include <chrono>
#include <cstdint>
#include <vector>

#include "core/sheet/xls_child.h"
#include "core/sheet/xls_reply.h"
#include "platform/isolated_run.h"
#include "sheet_internal.h"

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

// Runs the request in the reader program and returns its reply without
// the status byte; a SheetError there is thrown here.
std::string RunInChild(const std::string& path, const std::vector<std::string>& request,
                       const TSheetLoad& load = {}) {
  platform::TIsolatedRun run = platform::RunReader(request, kChildTimeLimit, kMaxChildOutput, load.Stop);
  if (run.outcome == platform::TIsolatedRun::Outcome::kStopped) throw SheetStopped();
  std::string out = std::move(run.output);
  if (run.outcome != platform::TIsolatedRun::Outcome::kDone || out.empty()) {
    Fail(path, "文件已损坏或格式不受支持");
  }
  if (out[0] == '!') {
    std::string_view message;
    std::size_t pos = 1;
    if (TakeText(out, pos, message)) throw SheetError(std::string(message));
    Fail(path, "文件已损坏或格式不受支持");
  }
  out.erase(0, 1);
  return out;
}

[[noreturn]] void Damaged(const std::string& path) { Fail(path, "文件已损坏或格式不受支持"); }

std::size_t Number(const std::string& path, std::string_view in, std::size_t& pos) {
  std::size_t n = 0;
  if (!TakeNumber(in, pos, n)) Damaged(path);
  return n;
}

std::string_view Text(const std::string& path, std::string_view in, std::size_t& pos) {
  std::string_view text;
  if (!TakeText(in, pos, text)) Damaged(path);
  return text;
}

}  // namespace

std::vector<std::string> XlsNamesOfReply(const std::string& path, std::string_view reply) {
  std::size_t pos = 0;
  const std::size_t n = Number(path, reply, pos);
  // Every name takes at least its four length bytes.
  if (n > (reply.size() - pos) / 4) Damaged(path);
  std::vector<std::string> names;
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) names.emplace_back(Text(path, reply, pos));
  return names;
}

TSheet XlsSheetOfReply(const std::string& path, std::string_view reply, const TSheetLoad& load) {
  std::size_t pos = 0;
  TSheetBuilder builder(path, load.Limits);
  const std::size_t merges = Number(path, reply, pos);
  if (merges > (reply.size() - pos) / 16) Damaged(path);
  for (std::size_t i = 0; i < merges; ++i) {
    TMergedRange m;
    m.FirstRow = Number(path, reply, pos);
    m.FirstCol = Number(path, reply, pos);
    m.LastRow = Number(path, reply, pos);
    m.LastCol = Number(path, reply, pos);
    builder.AddMerge(m);
  }
  for (std::size_t cells = 0; pos < reply.size(); ++cells) {
    const std::size_t row = Number(path, reply, pos);
    const std::size_t col = Number(path, reply, pos);
    const std::size_t ref = Number(path, reply, pos);
    if (ref == 0) {
      builder.Put(row, col, Text(path, reply, pos));
    } else {
      // The first cell of a shared text brings it.
      if (ref - 1 == builder.SharedCount()) builder.AddShared(Text(path, reply, pos));
      if (ref - 1 >= builder.SharedCount()) Damaged(path);
      builder.PutShared(row, col, ref - 1);
    }
    if (cells % 65536 == 0) {
      CheckStop(load);
      ReportProgress(load, pos, reply.size());
    }
  }
  ReportProgress(load, reply.size(), reply.size());
  return builder.Finish();
}

std::vector<std::string> XlsSheetNames(const std::string& path) {
  return XlsNamesOfReply(path, RunInChild(path, {std::string(kXlsNamesRequest), path}));
}

TSheet XlsSheet(const std::string& path, std::size_t sheet_index, const TSheetLoad& load) {
  ReportProgress(load, 0, 1);
  // The merged ranges and formula results are read by the reader program
  // as well: libgsf meets the same damaged files that freexl does. It
  // hands back the ranges, then the cells, and stops at the limits as the
  // sheet would.
  const std::string out =
      RunInChild(path,
                 {std::string(kXlsSheetRequest), path, std::to_string(sheet_index),
                  std::to_string(load.Limits.MaxCells), std::to_string(load.Limits.MaxTextBytes)},
                 load);
  return XlsSheetOfReply(path, out, load);
}

}  // namespace quillon::sheet
