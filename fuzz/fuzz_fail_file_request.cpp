// The failed-number request of action 701 (read by the simulator and the
// tests), and its round trip for names of up to 256 bytes without NUL.
#include "core/services/action_bytes.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  std::string name;
  if (ReadFailFileRequest(input, name)) {
    FUZZ_CHECK(name.size() <= kFailFileNameField);
    std::string again;
    FUZZ_CHECK(ReadFailFileRequest(BuildFailFileRequest(name), again) && again == name);
  }
  std::string_view field = input.substr(0, std::min(input.find('\0'), kFailFileNameField));
  std::string back;
  FUZZ_CHECK(ReadFailFileRequest(BuildFailFileRequest(field), back) && back == field);
  return 0;
}
