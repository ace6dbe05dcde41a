// The server configuration ("IMServerCfg.db", a zlib-compressed ini file
// that downloads replace), read the way the program reads it at start.
#include "core/config/server_config.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  std::string path = fuzz::WriteScratchFile(kServerConfigFileName, input);
  TServerSettings settings;
  ServerConfigResult result = LoadServerConfigFile(path, settings);
  FUZZ_CHECK(result.status != ServerConfigResult::Status::kUnreadable);
  // The ini text itself, which compressed inputs rarely reach.
  TServerSettings from_text;
  ApplyServerConfigText(input, from_text);
  return 0;
}
