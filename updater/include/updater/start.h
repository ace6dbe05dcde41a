// The updater's start, in order: the program-wide values, the command
// line, the one-updater lock, the wizard and the update worker, the
// message loop, and the finalisation.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ui/dispatcher.h"
#include "updater/pub_var.h"
#include "updater/update_log.h"
#include "updater/update_ui.h"

namespace quillon::updater {

inline constexpr const char* kUpdaterTitle = "Quillon在线更新";
inline constexpr const char* kUpdaterLockName = "VURARAZI_KZUPDATE";
inline constexpr const char* kSecondUpdaterText = "!!!错误 升级程序正在运行...不能再启动";

// The wizard window, created hidden as the program's main window.
class IUpdateWizard {
 public:
  virtual ~IUpdateWizard() = default;
  // The wizard's side of the run's UI, on the window thread.
  virtual IUpdateUI& UI() = 0;
};

// The update worker; it ends the message loop when its run is over.
class IUpdateWorker {
 public:
  virtual ~IUpdateWorker() = default;
  virtual void Start() = 0;
};

class IUpdateWizardFactory {
 public:
  virtual ~IUpdateWizardFactory() = default;
  virtual std::unique_ptr<IUpdateWizard> Create(TUpdatePubVar& values, TUpdateLog& log) = 0;
};

class IUpdateWorkerFactory {
 public:
  virtual ~IUpdateWorkerFactory() = default;
  // `window` carries the worker's log lines and calls to the window thread
  // (LogFromWorker).
  virtual std::unique_ptr<IUpdateWorker> Create(TUpdatePubVar& values, TUpdateLog& log, IUpdateWizard& wizard,
                                                Dispatcher& window) = 0;
};

// What the start needs from the window layer and from the later steps.
struct TUpdaterParts {
  // A message box without owner window (caption, text, an OK button).
  std::function<void(const std::string& caption, const std::string& text)> ShowError;
  std::function<void(const std::string& title)> SetTitle;
  // Runs the message loop until the run ends.
  std::function<void()> RunLoop;
  // The window thread's dispatcher, for the worker. Null: one that runs
  // everything at once on the calling thread.
  Dispatcher* Window = nullptr;
  // Null until the wizard and the update run exist: the program then ends
  // once it holds the lock.
  IUpdateWizardFactory* Wizards = nullptr;
  IUpdateWorkerFactory* Workers = nullptr;
  // The finalisation: the hand-off of the updater's own replacement, and
  // the after-run program of an automatic run. Empty: nothing to do.
  std::function<void(TUpdatePubVar&, TUpdateLog&)> CallTessel;
  std::function<void(TUpdatePubVar&, TUpdateLog&)> StartAfterRun;
  // Where the lock file lies; empty: platform::RuntimeDir().
  std::filesystem::path LockDir;
  // The log's mirror; empty: the viewer "corvel_update_test".
  TUpdateLog::Mirror Mirror;
};

enum TUpdaterExit { kUpdaterDone = 0, kUpdaterNotStartable = 1, kUpdaterAlreadyRunning = 2 };

// Runs the updater whose file is `updater_dir` + `updater_file_name` with
// `args` (args[0] the program). Returns the exit status.
int RunUpdater(const std::vector<std::string>& args, const std::string& updater_dir,
               const std::string& updater_file_name, TUpdaterParts& parts);

}  // namespace quillon::updater
