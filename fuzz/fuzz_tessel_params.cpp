// What Tessel reads from outside: its command line (parts 1 to 4 of the
// input, cut at NUL bytes) and the parameter file's first line (part 0).
// Accepted names never lead out of Tessel's folder; the saved line splits
// into arguments that join and split back to themselves.
#include <filesystem>

#include "fuzz_support.h"
#include "platform/command_line.h"
#include "platform/file_io.h"
#include "selfupdate/tessel.h"

using namespace quillon;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 5);
  const fs::path own = fs::path(fuzz::ScratchDir()) / "tessel";
  fs::create_directories(own);
  const selfupdate::TTesselLog log(own / "fuzz.log");

  const fs::path param = own / "Meridel_0.Par";
  platform::WriteFileBytes(param, parts[0]);
  const std::string line = selfupdate::ReadParamFileLine(param);
  FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
  const std::vector<std::string> args = platform::SplitCommandLine(line);
  FUZZ_CHECK(platform::SplitCommandLine(platform::JoinCommandLine(args)) == args);

  std::vector<std::string> argv{"KZ_Tessel"};
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string a(parts[i]);
    // A part naming the parameter file by a placeholder lets the corpus
    // reach the checks behind the file names.
    if (a == "PARAM") a = param.string();
    argv.push_back(std::move(a));
  }
  if (const auto p = selfupdate::ParseTesselParams(argv, own, log)) {
    FUZZ_CHECK(p->NewFile.parent_path() == own && p->OldFile.parent_path() == own);
    FUZZ_CHECK(fs::weakly_canonical(p->ParamFile.parent_path()) == fs::weakly_canonical(own));
  }
  fs::remove(own / "fuzz.log");
  return 0;
}
