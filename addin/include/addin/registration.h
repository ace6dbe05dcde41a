// The add-in's registration for the current user: a record that names the
// library and its host program (with the identities the add-in has always
// registered under), and the Calc extension that carries the buttons.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quillon::addin {

inline constexpr const char* kProgID = "QuillonAddIn.CoQuillonAddIn";
inline constexpr const char* kClassID = "{C022BF0E-E6A3-401F-A9B3-71C97B242FC5}";
inline constexpr const char* kTypeLibID = "{E656798E-FE53-436C-951D-AEE369E0B3E8}";
inline constexpr const char* kInterfaceID = "{221F7E01-C377-41DA-930B-39BAAFBB2286}";
inline constexpr const char* kLoadBehavior = "3";
// The Calc extension: its file beside the library and its identifier.
inline constexpr const char* kExtensionFileName = "QuillonAddIn.oxt";
inline constexpr const char* kExtensionID = "net.quillon.QuillonAddIn";
inline constexpr const char* kHostFileName = "quillon-addin";
inline constexpr const char* kLibraryFileName = "libQuillonAddIn.so";

// $XDG_CONFIG_HOME/QuillonAddIn/QuillonAddIn.ini ($HOME/.config when the
// variable is unset or not absolute).
std::filesystem::path RecordPath();

struct TRegistration {
  std::filesystem::path Library;    // the add-in library
  std::filesystem::path Host;       // the host program the extension starts
  std::filesystem::path Extension;  // the Calc extension to install
};

// How registration runs LibreOffice's package manager: `Run` waits for it
// and gives its exit status, `Start` starts it detached. Empty: the real
// ones, for "unopkg" on the PATH (none: LibreOffice is not installed).
struct TPackageTool {
  std::function<int(const std::vector<std::string>& args)> Run;
  std::function<bool(const std::vector<std::string>& args)> Start;
  bool Present = false;
};
TPackageTool SystemPackageTool();

// Writes the record and, when LibreOffice is there, installs the extension.
// 0 on success.
int RegisterAddIn(const TRegistration& registration, const TPackageTool& tool);
// Without a record: 0 at once, nothing started. Otherwise deletes it and
// starts the extension's removal without waiting for it.
int UnregisterAddIn(const TPackageTool& tool);

}  // namespace quillon::addin
