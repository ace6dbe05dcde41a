// A program folder that runs against a given provider - the demo's, the
// end-to-end tests' and the start-up bench's: its server configuration and
// the databases that an installation carries.
#pragma once

#include <string>

#include "core/config/server_settings.h"

namespace quillon {

// Writes "IMServerCfg.db" (the compressed ini text) with the service
// addresses of `settings`, and its [Update] UpdateCAFile and
// UpdatePublicKeys when they are set. False with `error` when it cannot be written.
bool WriteServerConfig(const std::string& path, const TServerSettings& settings, std::string* error = nullptr);

// Creates the program folder (ending in "/"), writes its server
// configuration and copies "data.db" and "smstemplate.db" from
// `installed_dir` (the build's program folder) when it lacks them.
bool PrepareProgramFolder(const std::string& program_dir, const TServerSettings& settings,
                          const std::string& installed_dir, std::string* error = nullptr);

}  // namespace quillon
