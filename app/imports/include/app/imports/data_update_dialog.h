// The window "数据导入" (Tfrm3GDataUpdate): the older installation's data
// merged into the logged-in user's. The logic is T3GDataUpdateController's;
// this is its thin view.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

#include "app/imports/data_update_controller.h"
#include "gui/import_openers.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quillon {

class AppContext;
class TDataM;

class Tfrm3GDataUpdate : public QDialog, private T3GDataUpdateView {
 public:
  // `dispatcher` must outlive the window.
  Tfrm3GDataUpdate(Dispatcher& dispatcher, T3GDataUpdateSetup setup, QWidget* parent = nullptr);
  ~Tfrm3GDataUpdate() override;

  T3GDataUpdateController& Controller() { return *controller_; }

  // The folder dialog: returns the chosen folder, or empty text (tests
  // replace it).
  std::function<QString(QWidget* parent, const QString& caption)> FolderChooser;

  QLabel* lbUserData;
  QLineEdit* edtPath;
  QPushButton* btnSelect;
  QProgressBar* proBar;
  QLabel* lbMsg;
  QPushButton* btnUpdate;
  QPushButton* btnClose;

  // Escape; refused while the import runs.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowFolderState(const std::string& text, bool is_error) override;
  void ShowPath(const std::string& path) override;
  void SetImportEnabled(bool enabled) override;
  void SetRunning(bool running) override;
  void ShowProgress(int position, int maximum) override;
  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& question) override;
  void Alert(const std::string& text, bool information) override;
  void Finish() override;

  void OnSelect();

  std::unique_ptr<T3GDataUpdateController> controller_;
};

// The entry `older_installation` of TImportOpeners: the window over the
// logged-in account and the user database of `data_module()`, shown
// modally over `parent`. After an import the pages' group trees and the
// history are marked for reloading. `dispatcher` (the window thread's) must
// outlive every window opened.
std::function<TImportResult(QWidget* parent)> OlderInstallationOpener(AppContext& context, Dispatcher& dispatcher,
                                                                      std::function<TDataM*()> data_module);

}  // namespace quillon
