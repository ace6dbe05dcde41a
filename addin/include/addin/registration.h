// The add-in's registration for the current user: a record that names the
// library and its host program (with the add-in's class, type-library and
// interface identifiers), and the Calc extension that carries the buttons.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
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
// The host's option that waits for LibreOffice to end and then removes the
// extension.
inline constexpr const char* kRemoveWhenOfficeClosesOption = "--remove-extension-when-office-closes";
inline constexpr const char* kLibraryFileName = "libQuillonAddIn.so";

// $XDG_CONFIG_HOME/QuillonAddIn/QuillonAddIn.ini ($HOME/.config when the
// variable is unset or not absolute).
std::filesystem::path RecordPath();

struct TRegistration {
  std::filesystem::path Library;    // the add-in library
  std::filesystem::path Host;       // the host program the extension starts
  std::filesystem::path Extension;  // the Calc extension to install
};

// How registration runs LibreOffice's package manager and sees whether
// LibreOffice runs. Empty: the real ones (SystemPackageTool).
struct TPackageTool {
  // Runs "unopkg" with `args`, waits for it and gives its exit status.
  std::function<int(const std::vector<std::string>& args)> Run;
  // Whether the extension is installed; none when unopkg cannot tell (it
  // fails while another unopkg holds the profile).
  std::function<std::optional<bool>()> Installed;
  // True while a LibreOffice of this user runs.
  std::function<bool()> OfficeRunning;
  // Starts, detached, what removes the extension once LibreOffice has
  // ended (RemoveExtensionWhenOfficeCloses in the host); false when it
  // could not be started.
  std::function<bool()> StartRemovalWhenOfficeCloses;
  bool Present = false;  // "unopkg" is on the PATH: LibreOffice is installed
};
// The real tool for "unopkg" on the PATH; LibreOffice runs when a process
// of this user runs a "soffice.bin" on the profile that unopkg changes (the
// same $XDG_CONFIG_HOME, or $HOME). `host` is the host program that waits
// to remove the extension (none: it cannot wait).
TPackageTool SystemPackageTool(const std::filesystem::path& host = {});

// Writes the record and, when LibreOffice is there, installs the extension.
// 0 on success.
int RegisterAddIn(const TRegistration& registration, const TPackageTool& tool);
// Deletes the record; 0 on success, also when there was none. This is what
// the main program does at every start, also while Calc runs: the buttons
// stay and say that the add-in is not registered until it is registered
// again. The extension is left alone - taken from a running Calc, Calc
// aborts at the next click of a button and loses unsaved work.
int UnregisterAddIn();

enum class TExtensionRemoval {
  kRemoved,           // it is no longer installed
  kNoOffice,          // LibreOffice is not installed: there is none
  kWhenOfficeCloses,  // LibreOffice runs: it is removed once that has ended
  kFailed,
};
// The user's unregistration removes the extension too: at once while no
// LibreOffice runs, else once it has ended.
TExtensionRemoval RemoveExtension(const TPackageTool& tool);
// Waits, looking every `poll`, until no LibreOffice runs; then removes the
// extension unless the add-in was registered again meanwhile, trying again
// a few times when the removal fails. 0 when it is gone or was kept for a
// new registration.
int RemoveExtensionWhenOfficeCloses(const TPackageTool& tool, std::chrono::milliseconds poll);

}  // namespace quillon::addin
