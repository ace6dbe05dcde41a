// The state that lives as long as the main program: built once in main,
// before any window or worker exists, and torn down after the last one
// ended. Everything here is reached through the context, never through
// globals; records that worker threads write are Shared<> (locked
// snapshots) or atomics.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "core/config/error_log.h"
#include "core/config/login_state.h"
#include "core/config/records.h"
#include "core/config/res_dll.h"
#include "core/config/server_config.h"
#include "core/config/server_settings.h"
#include "core/config/shared_record.h"
#include "core/config/status_names.h"

namespace quillon {

inline constexpr const char* kAddInFileName = "libQuillonAddIn.so";

class AppContext {
 public:
  struct Options {
    // Asks a library to register (mode 1) or unregister (any other mode)
    // itself; the start unregisters the add-in with mode 0. Empty: the
    // common library's registration call.
    std::function<void(const std::string& path, int mode)> register_library;
  };

  // In this order: the program folder; the resource library; the add-in
  // unregistered; the version file's path; the log (installed as the target
  // of WriteErrorLog); the login state, the server settings and the status
  // names with their defaults.
  AppContext();
  explicit AppContext(Options options);
  // The send-engine objects in the reverse order of their creation, the
  // resource library, then the log (uninstalled).
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  const std::string& ProgramDir() const { return program_dir_; }
  // ProgramDir() + "SM_Version.tag".
  const std::string& VersionFilePath() const { return version_path_; }
  bool ResourceLibraryLoaded() const { return res_dll_ && res_dll_->Loaded(); }

  TErrorLog& Log() { return log_; }
  Shared<T3GInfo>& LoginState() { return login_; }
  // Replaces the login state and keeps its passwords out of the log.
  void SetLoginState(T3GInfo login);
  Shared<TServerSettings>& ServerSettings() { return settings_; }
  TStatusNameList& StatusNames() { return status_names_; }
  // The customer card's captions (LoadCardLabels), shared by the card and
  // the address book's grid; replaced as a whole when the labels change.
  Shared<TFieldLabels>& FieldLabels() { return field_labels_; }
  // "ExcelSend", "ExcelPer" or empty: the add-in's hand-off in progress.
  Shared<std::string>& ExcelHandOffMode() { return excel_hand_off_mode_; }

  // Reads "IMServerCfg.db" into ServerSettings() (see LoadServerConfig).
  ServerConfigResult LoadServerConfig();

  // Program-wide flags read by the main window's close query and the pages.
  struct Flags {
    std::atomic<bool> GroupSendRunning{false};
    std::atomic<bool> AgentSendRunning{false};
    // On while an MMS send runs; the compose page starts no second one.
    std::atomic<bool> MMSSendRunning{false};
    std::atomic<bool> ExcelImportRunning{false};
    std::atomic<bool> HistoryChanged{false};
    std::atomic<bool> CustomerBatchCancel{false};
  };
  Flags& flags() { return flags_; }

  // The pages that show a customer group tree; each reloads its tree when
  // it is next shown after customers changed.
  enum class TreePage { kGroupSend, kWapPush, kPersonalised, kMms, kBirthday, kAddressBook, kCount };
  void SetCustomerDataChanged(bool value);
  bool CustomerDataChanged(TreePage page) const;
  // Returns the page's flag and clears it.
  bool TakeCustomerDataChanged(TreePage page);

  // The send engine's process-wide objects. Create them right after the
  // context, in this order: TSendTaskThreadMgr, TSMSSendStatus,
  // TSMSBlackList. They are destroyed in the reverse order (the status
  // object gives back its hold on the manager before the manager stops its
  // workers). The send log is not among them: each thread opens its own
  // TSMSDataLog over its own database connection.
  template <typename T, typename... Args>
  T& Emplace(Args&&... args) {
    Owned object(new T(std::forward<Args>(args)...), [](void* p) { delete static_cast<T*>(p); });
    T& ref = *static_cast<T*>(object.get());
    services_.emplace_back(std::type_index(typeid(T)), std::move(object));
    return ref;
  }
  // Destroys them now (in the reverse order): the program ends them before
  // the dispatcher they post to, which it makes after the context.
  void EndServices();
  template <typename T>
  T* Find() const {
    for (const auto& [type, object] : services_) {
      if (type == std::type_index(typeid(T))) return static_cast<T*>(object.get());
    }
    return nullptr;
  }

 private:
  using Owned = std::unique_ptr<void, void (*)(void*)>;

  std::string program_dir_;
  std::unique_ptr<TResDLL> res_dll_;
  std::string version_path_;
  TErrorLog log_;
  Shared<T3GInfo> login_;
  Shared<TServerSettings> settings_;
  TStatusNameList status_names_;
  Shared<std::string> excel_hand_off_mode_;
  Shared<TFieldLabels> field_labels_;
  Flags flags_;
  std::array<std::atomic<bool>, static_cast<size_t>(TreePage::kCount)> customer_data_changed_{};
  std::vector<std::pair<std::type_index, Owned>> services_;
};

}  // namespace quillon
