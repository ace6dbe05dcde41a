// Reading "IMServerCfg.db", the compressed ini file in the program folder
// that carries the service addresses and sending limits.
#pragma once

#include <string>
#include <string_view>

#include "core/config/server_settings.h"

namespace quillon {

inline constexpr const char* kServerConfigFileName = "IMServerCfg.db";

struct ServerConfigResult {
  enum class Status {
    kLoaded,      // read; missing keys took their defaults
    kUnreadable,  // the file is missing or cannot be read: every key has its default
    kCorrupt,     // not one zlib stream, or one that unpacks too large: every key has its default
  };
  Status status = Status::kLoaded;
  // For the user when not loaded, e.g. "Cannot read the server configuration
  // /opt/quillon/IMServerCfg.db: No such file or directory".
  std::string message;
  bool ok() const { return status == Status::kLoaded; }
};

// Reads ProgramDir() + "IMServerCfg.db" into `settings`. Every key the file
// carries replaces the member's value; every other one takes its default.
// The deployment values that the file does not carry (AccessCode, the
// service namespaces) are left as they are. Never throws for file trouble.
ServerConfigResult LoadServerConfig(TServerSettings& settings);
ServerConfigResult LoadServerConfigFile(const std::string& path, TServerSettings& settings);

// The keys of the decompressed ini text (GBK or UTF-8) into `settings`.
void ApplyServerConfigText(std::string_view ini_text, TServerSettings& settings);

}  // namespace quillon
