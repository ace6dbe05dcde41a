// The add-in's hand-off file ("exceladdtmp.txt") as the main window reads
// it on message 1424: any bytes end as trimmed UTF-8 in one page, never as
// a number list with a "," left in it, and the file is gone afterwards.
#include <filesystem>

#include "app/main_timers.h"
#include "core/config/strings.h"
#include "fuzz_support.h"
#include "platform/encoding.h"
#include "platform/file_io.h"

using namespace quillon;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzz::ScratchDir();  // Error.Log goes there
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  for (const std::int64_t lparam : {0, 1}) {
    const std::filesystem::path file = fuzz::WriteScratchFile(kHandOffFileName, bytes);
    std::string handed;
    int calls = 0;
    TMainTimers::Services s;
    s.NavigationEnabled = [] { return true; };
    s.SetHandOffMode = [](const std::string&) {};
    s.HandOffToGroupSend = [&](const std::string& numbers, const std::string&) {
      handed = NumbersToLines(numbers);
      FUZZ_CHECK(handed.find(',') == std::string::npos);
      ++calls;
      return true;
    };
    s.HandOffToPersonalSend = [&](const std::string& rows) {
      handed = rows;
      ++calls;
      return true;
    };
    s.Minimized = [] { return false; };
    s.BringForward = [](bool) {};
    s.HandOffFile = file;
    TMainTimers timers(std::move(s));
    timers.OnMessage(kMsgExcelHandOff, 0, lparam);
    FUZZ_CHECK(calls == 1);
    FUZZ_CHECK(platform::IsValidUtf8(handed));
    FUZZ_CHECK(Trim(handed).size() == handed.size() || lparam == 0);
    FUZZ_CHECK(!std::filesystem::exists(file));
  }
  return 0;
}
