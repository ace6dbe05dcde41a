// The window "数据导入" (Tfrm3GDataUpdate) that merges an older
// installation's data into the logged-in user's: the folder checks, the
// question, the import off the window thread and its outcome. The dialog
// (data_update_dialog.h) is its view.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/imports/legacy_import.h"
#include "core/db/sqlite.h"

namespace quillon {

class Dispatcher;

// What the controller asks of its window. Texts are UTF-8.
class T3GDataUpdateView {
 public:
  virtual ~T3GDataUpdateView() = default;
  // The folder state line: red for a refusal, blue for a found account.
  virtual void ShowFolderState(const std::string& text, bool is_error) = 0;
  virtual void ShowPath(const std::string& path) = 0;
  virtual void SetImportEnabled(bool enabled) = 0;
  // While the import runs the folder cannot change and the window cannot
  // close.
  virtual void SetRunning(bool running) = 0;
  virtual void ShowProgress(int position, int maximum) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // A 是/否 question; true for 是.
  virtual bool Confirm(const std::string& question) = 0;
  virtual void Alert(const std::string& text, bool information) = 0;
  // The import is complete: close with OK.
  virtual void Finish() = 0;
};

struct T3GDataUpdateSetup {
  std::string ProgramDir;       // ends with "/"
  std::string Account;          // the logged-in account, the name of its user folder
  std::string InstallLocation;  // the older installation's folder when one is configured
  // A connection to the user database for the import's thread.
  std::function<db::Connection()> OpenUserDb;
};

class T3GDataUpdateController {
 public:
  static constexpr int kSteps = 3;

  // `dispatcher` runs the import's progress and outcome on the window
  // thread and must outlive the controller.
  T3GDataUpdateController(Dispatcher& dispatcher, T3GDataUpdateSetup setup, T3GDataUpdateView& view);
  // Waits for an import still running; its outcome is dropped.
  ~T3GDataUpdateController();
  T3GDataUpdateController(const T3GDataUpdateController&) = delete;
  T3GDataUpdateController& operator=(const T3GDataUpdateController&) = delete;

  // The window's creation: no message, import off, unless an installation
  // folder is configured, which becomes the path.
  void Start();
  // A folder picked in the folder dialog. Ignored while an import runs.
  void ChooseFolder(const std::string& folder);
  // The import button. Ignored while an import runs.
  void Import();

  bool Running() const { return running_; }
  const std::string& Path() const { return path_; }
  // The outcome of the last import that ended.
  const TLegacyImportResult& LastResult() const { return last_result_; }

 private:
  void OnDone(TLegacyImportResult result);
  std::string TargetSmsDir() const;

  Dispatcher& dispatcher_;
  T3GDataUpdateSetup setup_;
  T3GDataUpdateView& view_;
  std::string path_;
  bool running_ = false;
  TLegacyImportResult last_result_;
  // The older database, kept open between imports of one window.
  db::Connection legacy_db_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::jthread worker_;  // last: joined before the rest goes
};

}  // namespace quillon
