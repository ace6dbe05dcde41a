// "Sarvane数据导入": moves the older product's Access database
// (<its folder>/db/rundata.mdb) into the user database. Opened modally from
// the import menus, or docked as the main window's import page (module 4).
// The import runs on a thread of its own over its own connection; the
// window shows its progress and refuses to close meanwhile.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "core/access/access_import.h"
#include "core/access/table_source.h"
#include "core/db/sqlite.h"
#include "gui/import_openers.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quillon {

class AppContext;
class Dispatcher;
class TDataM;

struct TSmsImportDataServices {
  // Opens the Access file with a database password, on a worker thread;
  // throws (or returns nullptr) when it cannot, and gives up once `stop`
  // is requested. Empty: the libmdb reader.
  std::function<std::unique_ptr<TAccessTableSource>(const std::string& file, const std::string& password,
                                                    std::stop_token stop)>
      OpenAccess;
  // The import thread's connection to the user database.
  std::function<db::Connection()> OpenWorkerConnection;
  // Whether the user database is open (the import button waits for it).
  std::function<bool()> UserDbConnected;
  std::string UserDir;
  // The older product's own database password, tried first.
  std::string BuiltInPassword;
  // The folder dialog; empty: the desktop's own.
  std::function<QString(QWidget* parent)> ChooseFolder;
};

class TfrmSmsImportData : public QDialog {
 public:
  // `dispatcher` carries the import's progress to the window thread; null:
  // the window makes its own.
  explicit TfrmSmsImportData(TSmsImportDataServices services, Dispatcher* dispatcher = nullptr,
                             QWidget* parent = nullptr);
  // Stops a running import (rolled back) and waits for its thread.
  ~TfrmSmsImportData() override;

  // Docked into a panel a finished import leaves the page as it is.
  void SetDocked(bool docked);
  bool Docked() const { return docked_; }

  // "…": the folder dialog, then UseFolder.
  void SelectFolder();
  // The older product's folder: finds db/rundata.mdb in it and opens it on
  // a worker thread (the message line says so, "取消" gives up), asking for
  // the database password when the built-in one fails.
  void UseFolder(const QString& folder);
  bool Opening() const { return opening_; }
  // "导入": asks, then starts the import.
  void StartImport();
  bool Importing() const { return importing_; }
  // Runs when an import ends, after the window showed its outcome.
  std::function<void(const TAccessImportResult&)> OnImportEnded;

  QLineEdit* edtPath;
  QLabel* lbl2;
  QPushButton* btnSelect;
  QProgressBar* ProBarTable;
  QLabel* lbTableStatus;
  QProgressBar* ProBarTotal;
  QLabel* lblMsg;
  QGroupBox* grpItems;
  QCheckBox* chkRecv;
  QCheckBox* chkFilterCust;
  QCheckBox* chkOther;
  QPushButton* btnCancel;
  QPushButton* btnUpdate;
  QPushButton* btnClose;

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OpenAccessDatabase(const std::string& file, const std::string& password, bool typed);
  void AccessOpened(const std::string& file, bool typed, std::shared_ptr<TAccessTableSource> source,
                    bool cancelled);
  void ShowOpening(bool opening);
  void CancelOpening();
  void ImportEnded(const TAccessImportResult& result);
  void ResetBars();

  TSmsImportDataServices services_;
  std::unique_ptr<Dispatcher> own_dispatcher_;
  Dispatcher* dispatcher_;
  std::shared_ptr<TAccessTableSource> source_;
  bool docked_ = false;
  bool opening_ = false;
  bool importing_ = false;
  std::jthread worker_;
};

// The services of the program: the user database of `data_module()` (null
// while none is open), the login's user folder and the settings' password.
TSmsImportDataServices ProgramImportServices(AppContext& context, std::function<TDataM*()> data_module);

// The modal use: OK after a completed import.
TImportResult ShowSmsImportData(QWidget* parent, TSmsImportDataServices services);

}  // namespace quillon
