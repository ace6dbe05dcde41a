// An MMS send's task list (".lst") read the way the history reads it: its
// sent, failed and uncertain numbers. Round trip of the writers: numbers
// appended to a section read back after what it held, the message's id of
// the uncertain ones reads back, and the other sections stay as they were.
#include "core/db/user_files.h"
#include "core/config/fast_ini_file.h"
#include "fuzz_support.h"

using namespace quillon;

namespace {

// The numbers of a part: its lines made of digits only.
std::vector<std::string> Numbers(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string_view::npos) out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 3);
  parts.resize(3);
  const std::string path = fuzz::WriteScratchFile("mms.lst", parts[0]);
  const std::vector<std::string> numbers = Numbers(parts[1]);
  std::string id;
  for (char c : parts[2]) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) id += c;
  }

  const std::vector<std::string> sent = ReadTaskListNumbers(path, kTaskListSent);
  const std::vector<std::string> failed = ReadTaskListNumbers(path, kTaskListFailed);
  std::vector<std::string> uncertain = ReadTaskListNumbers(path, kTaskListUncertain);
  if (!numbers.empty() && AppendUncertainNumbers(path, id, numbers)) {
    uncertain.insert(uncertain.end(), numbers.begin(), numbers.end());
    FUZZ_CHECK(ReadTaskListNumbers(path, kTaskListUncertain) == uncertain);
    FUZZ_CHECK(TFastIniFile(path).ReadString(kTaskListUncertain, "MsgID", "") == id);
    FUZZ_CHECK(ReadTaskListNumbers(path, kTaskListSent) == sent);
    FUZZ_CHECK(ReadTaskListNumbers(path, kTaskListFailed) == failed);
  }
  return 0;
}
