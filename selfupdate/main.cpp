// KZ_Tessel: replaces the updater's file while the updater is not running
// (selfupdate/tessel.h).
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "selfupdate/tessel.h"

int main(int argc, char** argv) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv[0], ec);
  return quillon::selfupdate::RunTessel(std::vector<std::string>(argv, argv + argc), self.parent_path());
}
