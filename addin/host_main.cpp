// quillon-addin: the host of the add-in library, started by the Calc
// extension's buttons (and by set-up scripts to register the add-in).
//
//   quillon-addin --mode ExcelSend|ExcelPer --cells FILE
//   quillon-addin --register | --unregister
//
// FILE is the selection as CSV (UTF-8), written by the extension into the
// runtime folder; it is read only when only this user can read it, and is
// deleted. The host has no window of its own and does not link Qt: the
// click, in the library, shows the login and its messages.
//
// --unregister deletes the registration, as the main program does at every
// start, and removes the Calc extension too; while LibreOffice runs, it
// says so and leaves the removal to a copy of itself that waits for
// LibreOffice to end (--remove-extension-when-office-closes).
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "addin/quillon_addin.h"
#include "addin/registration.h"
#include "core/config/command_line.h"
#include "addin/selection_reader.h"
#include "kzcommon/system.h"

namespace {

namespace fs = std::filesystem;

fs::path OwnFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

int Usage() {
  std::fputs("usage: quillon-addin --mode ExcelSend|ExcelPer --cells FILE | --register | --unregister\n", stderr);
  return 2;
}

// The library's handle, closed when the click is over. The library stays
// mapped (it brings Qt, which cannot be unloaded while the process runs).
struct Library {
  explicit Library(const fs::path& file) : handle(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}
  ~Library() {
    if (handle) ::dlclose(handle);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  void* handle;
};

int RunClick(const fs::path& library_file, const std::string& mode, const std::string& cells_file) {
  // The selection is read with the button's reader before the library (and
  // with it Qt) is loaded: one pass from the CSV to the hand-off text.
  std::string error;
  const std::optional<quillon::addin::THandOffText> text =
      quillon::addin::ReadSelectionFile(cells_file, mode, &error);
  if (!text) {
    std::fprintf(stderr, "quillon-addin: %s: %s\n", cells_file.c_str(), error.c_str());
    return 1;
  }
  std::error_code ignored;
  fs::remove(cells_file, ignored);

  Library library(library_file);
  if (!library.handle) {
    std::fprintf(stderr, "quillon-addin: %s\n", ::dlerror());
    return 1;
  }
  using GetClassObject = int32_t (*)(const char*, const char*, void**);
  auto get = reinterpret_cast<GetClassObject>(::dlsym(library.handle, "DllGetClassObject"));
  void* object = nullptr;
  if (!get || get(quillon::addin::kClassID, quillon::addin::kInterfaceID, &object) != QUILLON_S_OK || !object) {
    std::fputs("quillon-addin: the library gives no add-in class\n", stderr);
    return 1;
  }
  const auto* entries = static_cast<const QuillonAddInEntries*>(object);
  // The click makes the QApplication that its windows need.
  const QuillonSelectionText selection{text->View().data(), static_cast<int64_t>(text->View().size())};
  auto click = mode == quillon::kHandOffModeSend ? entries->adxCommandBar1Controls0Click : entries->adxCommandBar1Controls1Click;
  return click(&selection) == QUILLON_S_OK ? 0 : 1;
}

int Unregister(const fs::path& library) {
  if (!kz::OLERegister(library, 0)) {
    std::fputs("quillon-addin: the registration could not be deleted\n", stderr);
    return 1;
  }
  using quillon::addin::TExtensionRemoval;
  switch (quillon::addin::RemoveExtension(quillon::addin::SystemPackageTool(OwnFolder() / quillon::addin::kHostFileName))) {
    case TExtensionRemoval::kRemoved:
    case TExtensionRemoval::kNoOffice:
      return 0;
    case TExtensionRemoval::kWhenOfficeCloses:
      std::puts("LibreOffice 正在运行：3GQuillon 按钮在 LibreOffice 全部关闭后移除。");
      return 0;
    case TExtensionRemoval::kFailed:
      break;
  }
  std::fprintf(stderr, "quillon-addin: the Calc extension %s could not be removed\n", quillon::addin::kExtensionID);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const fs::path library = OwnFolder() / quillon::addin::kLibraryFileName;
  if (args.size() == 1 && args[0] == "--register") return kz::OLERegister(library, 1) ? 0 : 1;
  if (args.size() == 1 && args[0] == "--unregister") return Unregister(library);
  if (args.size() == 1 && args[0] == quillon::addin::kRemoveWhenOfficeClosesOption) {
    // It outlives the --unregister that started it: whoever reads that
    // one's output must not wait for this one.
    for (FILE* stream : {stdin, stdout, stderr}) {
      if (!std::freopen("/dev/null", stream == stdin ? "r" : "w", stream)) return 1;
    }
    return quillon::addin::RemoveExtensionWhenOfficeCloses(quillon::addin::SystemPackageTool(),
                                                           std::chrono::seconds(2));
  }

  std::string mode, cells;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--mode") {
      mode = args[i + 1];
    } else if (args[i] == "--cells") {
      cells = args[i + 1];
    } else {
      return Usage();
    }
  }
  if (args.size() != 4 || (mode != quillon::kHandOffModeSend && mode != quillon::kHandOffModePersonal) || cells.empty()) return Usage();
  return RunClick(library, mode, cells);
}
