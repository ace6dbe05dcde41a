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
#include <memory>
#include <string_view>

#include "addin/click.h"
#include "addin/program_dir.h"
#include "addin/quillon_addin.h"
#include "addin/registration.h"
#include "core/config/error_log.h"
#include "core/config/strings.h"
#include "gui/qt_translations.h"

namespace quillon::addin {
namespace {

std::atomic<int> running_clicks{0};

// The process's QApplication, or one made for the time of a click when the
// process has none (the host, which loads Qt only with this library).
class ClickApplication {
 public:
  ClickApplication() {
    if (qApp) return;
    own_ = std::make_unique<QApplication>(argc_, argv_);
    InstallQtTranslations();
  }
  // Whether the click may show its windows on this thread.
  bool OnItsThread() const { return qApp && QThread::currentThread() == qApp->thread(); }

 private:
  // QApplication keeps the references for its lifetime.
  int argc_ = 1;
  char name_[16] = "quillon-addin";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> own_;
};

int32_t Click(const QuillonSelectionText* selection, const char* mode) {
  if (!selection || selection->size < 0 || (selection->size > 0 && !selection->text)) return QUILLON_E_POINTER;
  ++running_clicks;
  int32_t result = QUILLON_S_OK;
  try {
    // The login and the messages are windows: only on a Qt window thread.
    ClickApplication application;
    if (application.OnItsThread()) {
      RunClick(std::string_view(selection->text ? selection->text : "", static_cast<std::size_t>(selection->size)),
               mode);
    } else {
      result = QUILLON_E_UNEXPECTED;
    }
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("加载项按钮: ") + e.what());
    result = QUILLON_E_FAIL;
  }
  --running_clicks;
  return result;
}

int32_t SendClick(const QuillonSelectionText* selection) { return Click(selection, kHandOffModeSend); }
int32_t PersonalClick(const QuillonSelectionText* selection) { return Click(selection, kHandOffModePersonal); }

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
