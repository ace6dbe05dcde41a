// The address book's right-hand panel: the company blacklist that the
// provider keeps (query, filter, add, import, delete, export), over the
// process's TSMSBlackList, and the hidden exchange of the whole customer
// database with the directory service. The address book places it and
// fills its host; tests fake the host.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/customers/cust_black_list.h"
#include "core/config/login_state.h"
#include "core/config/server_settings.h"
#include "core/exchange/customer_exchange.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

namespace quillon {

class Dispatcher;
class TDataM;
class TSMSBlackList;
class TOffThreadCheck;

inline constexpr const char* kExchangeBusy = "当前有任务正在使用客户资料，请稍候再试！";
inline constexpr const char* kUploadEmpty = "您当前无客户信息，请先添加客户信息后再进行上传操作！";
inline constexpr const char* kUploadConfirm = "您确认上传当前的客户资料？\r\n注意：上传的客户资料会覆盖服务器上的最新资料";
inline constexpr const char* kUploadDone = "当前客户资料已成功上传!";
inline constexpr const char* kUploadFailed = "当前客户资料上传失败，请您稍候重试！";
inline constexpr const char* kDownloadConfirm =
    "这是一项危险的操作：您上次上传资料之后的新增内容将会被清除\r\n您确认下载并覆盖吗？";
inline constexpr const char* kDownloadDone = "客户资料下载成功！";
inline constexpr const char* kDownloadFailed = "资料下载失败，可能是您没有进行过资料上传或网络超时，请您稍候重试！";
inline constexpr const char* kRestoreConfirm = "您确认将数据还原为本地备份的数据?";
inline constexpr const char* kRestoreMissing = "读取本地备份的客户数据出错！";
inline constexpr const char* kRestoreDone = "成功恢复本地客户数据，如未看到客户数据请进行刷新！";
inline constexpr const char* kRestoreFailed = "恢复本地客户数据失败，请稍候重试！";

// What the panel asks of the address book around it.
struct TCustBlackListHost {
  // The numbers, one a line, to the group-send page.
  std::function<void(const std::string& numbers)> SendToGroupPage;
  // Selects the tree's root and reloads the groups.
  std::function<void()> ShowRootAndReloadGroups;
  // Stops and drops the address book's own database work (its grid load,
  // its batches) before the user database is replaced.
  std::function<void()> StopDatabaseWork;
  // Whether anything else uses the user database now (a send, a status
  // query, an import, the address book's load or batch).
  std::function<bool()> DatabaseInUse;
  // The quick personalised window over the rows (number, name); empty:
  // the personalised send does nothing.
  std::function<void(QWidget* parent, const std::vector<TImportDataInfo>& rows)> PersonalSend;
};

// What the panel works with; every pointer outlives the panel.
struct TCustBlackListEnv {
  TDataM* Data = nullptr;
  Dispatcher* WindowThread = nullptr;
  TSMSBlackList* Client = nullptr;
  // Starts the client's requests in place of Client, for tests that answer
  // through Controller().
  std::function<void(const std::string& numbers, const std::string& operation)> StartRequest;
  std::function<T3GInfo()> Login;
  std::function<TServerSettings()> Settings;
  TExchangeOptions Exchange;
  // After a download: the other pages reload their trees.
  std::function<void()> CustomerDataChanged;
  // The file dialogs; empty hooks show the desktop's (an empty answer is a
  // cancel).
  std::function<std::string(QWidget* parent)> ChooseImportFile;
  std::function<std::string(QWidget* parent)> ChooseExportFile;
};

class AppContext;

// The environment of the program's panel: the process's blacklist client
// (AppContext::Find<TSMSBlackList>()), the login state and the server
// settings of `context`, and the address-book flag of every tree page set
// after a download or a restore.
TCustBlackListEnv ProgramBlackListEnv(AppContext& context, TDataM& data, Dispatcher& window_thread);

class TCustBlackListModel;

class TCustBlackListPanel : public QWidget, private TCustBlackListView {
 public:
  TCustBlackListPanel(TCustBlackListEnv env, TCustBlackListHost host, QWidget* parent = nullptr);
  // Leaves the client without the panel's callbacks.
  ~TCustBlackListPanel() override;

  TCustBlackList& Controller() { return *controller_; }

  // "刷新": the address book calls it after its first load.
  void Query();
  // The hidden exchange: "上传", "下载" and "恢复本地备份数据".
  void Upload();
  void Download();
  void Restore();
  // "增加": opens or closes the add row.
  void ToggleAddRow();
  bool AddRowOpen() const;

  QGroupBox* grpBlackList;
  QTableView* ListNum;
  QLabel* lblBlackInfo;
  QWidget* pnlAddBlack;
  QLineEdit* edtAddBlack;
  QPushButton* btnAddEdt;
  QLineEdit* edtCsutFilter;
  QPushButton* btnCustFilter;
  QPushButton *btnRefBlack, *btnAddBlack, *btnImportBlack, *btnSaveBlack;
  QPushButton *btnsendsms, *btnPersonSend, *btnUp, *btnDown;
  QWidget* pnlDownload;
  QLabel* lbRestore;
  QMenu* popList;
  QAction *popRefBlack, *popAddBlack, *popdelsel;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ListChanged() override;
  void ShowState(bool busy, const std::string& info) override;
  void Alert(const std::string& text) override;
  void Inform(const std::string& text) override;
  bool Ask(const std::string& text, int preset) override;
  void FocusAddEntry() override;

  void StartRequest(const std::string& numbers, const std::string& operation);
  void RunOnDatabase(std::function<void(db::Connection&)> work, std::function<void()> done);
  void OpenAddRow();
  void DeleteSelected();
  void Import();
  void Export();
  // Whether the database may be replaced now; says why not.
  bool DatabaseFree();

  TCustBlackListEnv env_;
  TCustBlackListHost host_;
  std::shared_ptr<bool> alive_;
  TCustBlackListModel* model_ = nullptr;
  std::unique_ptr<TCustBlackList> controller_;
  // Declared after the controller: they go first, so that no answer of
  // theirs reaches a controller that is gone.
  std::unique_ptr<TOffThreadCheck> names_;
  std::unique_ptr<TOffThreadCheck> files_;
};

}  // namespace quillon
