// "发送个性化短信": the quick personalised window the address book opens
// with its customers. A greeting of head, name and tail, or a worksheet's
// mapped rows, previewed and sent through the personalised-send agent; the
// log of personalised sends and the resend of a send's unsent part. The
// window only shows and forwards; TPerSendController decides.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>

#include <memory>

#include "pages/per_send_controller.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;

namespace quillon {

class TPerPreviewRowsModel;
class TPerSendLogModel;
class TPerMappingModel;

class Tfrmpersend : public QDialog, public TPerSendView {
 public:
  Tfrmpersend(TPerSendController::Services services, Dispatcher& dispatcher, std::vector<TImportDataInfo> rows,
              QWidget* parent = nullptr);
  ~Tfrmpersend() override;

  TPerSendController& Controller() { return *controller_; }

  // TPerSendView
  void PreviewChanged(const std::string& caption) override;
  void ShowStatus(const std::string& text) override;
  void AddSendLog(const std::string& line) override;
  void ClearSendLog() override;
  void SetProgress(long long position, long long maximum) override;
  void SetSending(bool on) override;
  void ShowSendLogPage() override;
  void ShowPreviewPage() override;
  void LogChanged() override;
  void ShowGreetingTab(bool greeting) override;
  void SetGreeting(const std::string& head, const std::string& tail) override;
  void SelectPreviewRow(int row) override;
  void SetBusy(bool busy) override;
  void MappingChanged() override;
  void SetFormLocked(bool locked) override;

  QTabWidget* pagePerson = nullptr;
  QPlainTextEdit* mmo_head = nullptr;
  QPlainTextEdit* mmo_back = nullptr;
  QLabel* lbheadCount = nullptr;
  QLabel* lbBackCount = nullptr;
  QPushButton* btnper = nullptr;
  QLineEdit* edtExcel = nullptr;
  QPushButton* btnSelect = nullptr;
  QPushButton* btnCreateModel = nullptr;
  QPushButton* btnBrowse = nullptr;
  QTableView* AGrdRelate = nullptr;
  QLabel* lbTotalCount = nullptr;
  QPushButton* btnSend = nullptr;
  QPushButton* btnSendByTime = nullptr;
  QPushButton* btnSendAgain = nullptr;
  QProgressBar* pbImport = nullptr;
  QTabWidget* pageSend = nullptr;
  QTableView* lvView = nullptr;
  QPlainTextEdit* MemoStatus = nullptr;
  QTableView* GridSMSLogDB = nullptr;
  QLabel* lbLogCount = nullptr;
  QPlainTextEdit* MemoLog = nullptr;
  QMenu* popOp1 = nullptr;     // the preview's "删除"
  QMenu* popSMSLog = nullptr;  // the log's "删除", "刷新", "清空"

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateCounts();
  void ShowDetails();
  // What may be used while a send is checked (`locked_`) or runs (`sending_`).
  void ApplyState();

  std::unique_ptr<TPerSendController> controller_;
  TPerPreviewRowsModel* preview_model_ = nullptr;
  TPerSendLogModel* log_model_ = nullptr;
  TPerMappingModel* mapping_model_ = nullptr;
  bool busy_ = false;
  bool sending_ = false;
  bool locked_ = false;
};

// The caller's contract: refuses (the personalised page's no-right message)
// when the account lacks the SMS module, and when `rows` is empty;
// otherwise shows the window modally with the rows and frees it.
void ShowPersonalSendWindow(QWidget* parent, std::vector<TImportDataInfo> rows, TPerSendController::Services services,
                            Dispatcher& dispatcher);

}  // namespace quillon
