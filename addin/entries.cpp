// The C entries of libQuillonAddIn.so. The main program loads the library
// at every start only to unregister it: nothing here runs at load time, and
// registering or unregistering touches no Qt. Unregistering deletes the
// registration record only; the host's --unregister removes the Calc
// extension as well.
#include <dlfcn.h>

#include <QApplication>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <string_view>
#include <vector>

#include "addin/click.h"
#include "addin/program_dir.h"
#include "addin/quillon_addin.h"
#include "addin/registration.h"
#include "core/config/error_log.h"
#include "core/config/strings.h"

namespace quillon::addin {
namespace {

std::atomic<int> running_clicks{0};

TSelection SelectionOf(const QuillonCellGrid& grid) {
  TSelection selection;
  selection.LastRow = static_cast<long>(grid.last_row);
  selection.LastColumn = static_cast<long>(grid.last_column);
  const std::size_t rows = grid.rows > 0 ? static_cast<std::size_t>(grid.rows) : 0;
  const std::size_t columns = grid.columns > 0 ? static_cast<std::size_t>(grid.columns) : 0;
  std::vector<std::string_view> row(columns);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      const char* text = grid.cells ? grid.cells[r * columns + c] : nullptr;
      row[c] = text ? std::string_view(text) : std::string_view();
    }
    selection.Cells.AddRow(row);
  }
  return selection;
}

int32_t Click(const QuillonCellGrid* grid, const char* mode) {
  if (!grid || (grid->rows > 0 && grid->columns > 0 && !grid->cells)) return QUILLON_E_POINTER;
  // The login and the messages are windows: only on a Qt window thread.
  if (!qApp || QThread::currentThread() != qApp->thread()) return QUILLON_E_UNEXPECTED;
  ++running_clicks;
  int32_t result = QUILLON_S_OK;
  try {
    RunClick(SelectionOf(*grid), mode);
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("Add-in click: ") + e.what());
    result = QUILLON_E_FAIL;
  }
  --running_clicks;
  return result;
}

int32_t SendClick(const QuillonCellGrid* grid) { return Click(grid, kHandOffModeSend); }
int32_t PersonalClick(const QuillonCellGrid* grid) { return Click(grid, kHandOffModePersonal); }

const QuillonAddInEntries kEntries = {sizeof(QuillonAddInEntries), &SendClick, &PersonalClick};

std::filesystem::path OwnFile() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&OwnFile), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  auto file = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path(info.dli_fname) : file;
}

}  // namespace
}  // namespace quillon::addin

using namespace quillon::addin;

extern "C" {

__attribute__((visibility("default"))) int32_t DllGetClassObject(const char* class_id, const char*, void** object) {
  if (!object) return QUILLON_E_POINTER;
  *object = nullptr;
  if (!class_id || !quillon::EqualsIgnoringAsciiCase(class_id, kClassID)) return QUILLON_CLASS_E_CLASSNOTAVAILABLE;
  *object = const_cast<QuillonAddInEntries*>(&kEntries);
  return QUILLON_S_OK;
}

__attribute__((visibility("default"))) int32_t DllCanUnloadNow(void) {
  return running_clicks.load() == 0 ? QUILLON_S_OK : QUILLON_S_FALSE;
}

__attribute__((visibility("default"))) int32_t DllRegisterServer(void) {
  try {
    const std::filesystem::path library = OwnFile();
    const std::filesystem::path folder = library.parent_path();
    return RegisterAddIn({library, folder / kHostFileName, folder / kExtensionFileName}, SystemPackageTool());
  } catch (const std::exception&) {
    return QUILLON_E_FAIL;
  }
}

__attribute__((visibility("default"))) int32_t DllUnregisterServer(void) {
  try {
    return UnregisterAddIn();
  } catch (const std::exception&) {
    return QUILLON_E_FAIL;
  }
}

}  // extern "C"
