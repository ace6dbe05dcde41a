// The login history shared with the spreadsheet add-in ("SMSOrel.ini"),
// read the way the login dialog reads it. Round trip: the names written
// read back the same.
#include "core/db/user_files.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 8);
  std::string path = fuzz::WriteScratchFile("SMSOrel.ini", parts[0]);
  TLoginHistory history = ReadHistory(path);
  std::string login = parts.size() > 1 ? std::string(parts[1]) : history.LastLogin;
  (void)ReadSavedPassword(path, login);

  std::vector<std::string> names(parts.begin() + (parts.size() > 2 ? 2 : parts.size()), parts.end());
  if (WriteHistory(path, login, names)) {
    TLoginHistory back = ReadHistory(path);
    FUZZ_CHECK(back.LastLogin == login);
    if (names.empty()) {
      FUZZ_CHECK(back.Names == std::vector<std::string>{login});
    } else {
      FUZZ_CHECK(back.Names == names);
    }
  }
  return 0;
}
