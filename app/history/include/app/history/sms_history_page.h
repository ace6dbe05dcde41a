// The send history page "历史日志": the filter bar, the list of sends with
// its footer, the details of the current row and the send status. The
// window only shows and forwards; TSMSHistoryController decides. The list
// is a TQueryRowsModel: its rows are read off the window thread and arrive
// in chunks.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <memory>
#include <string>

#include "app/history/history_resend.h"
#include "app/history/sms_history_controller.h"

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;

namespace quillon {

class TLineListEdit;
class TQueryRowsModel;

class TfrmSMSHistory : public QWidget, public TSMSHistoryView, public THistoryResendView {
 public:
  // A MsgBox left empty gets the window's message dialog, an export file
  // the save dialog, a link opener the desktop's browser (web links only),
  // a blacklist notice the notice window. "重  发" runs the resend over
  // `resend` unless `services` brings a Resend of its own.
  TfrmSMSHistory(TSMSHistoryController::Services services, Dispatcher& dispatcher, QWidget* parent = nullptr,
                 THistoryResend::Services resend = {});
  // Stops a running resend and waits for its worker first.
  ~TfrmSMSHistory() override;

  TSMSHistoryController& Controller() { return *controller_; }
  THistoryResend& Resend() { return *resend_; }
  TQueryRowsModel& Rows() { return *rows_; }
  // ShowSMSHistoryPage: at every switch to the page; `history_changed`
  // when sends have changed the history since.
  void ShowPage(bool history_changed);
  // ReloadHistory (after a status query).
  void ReloadHistory() { controller_->Reload(); }
  // The row of the list as the controller reads it.
  THistoryRow RowAt(int row) const;
  int CurrentRow() const;
  // The sum of FailMobiles over the rows shown.
  long long FailSum() const { return fail_sum_; }

  // TSMSHistoryView
  THistoryFilter Filter() const override;
  void LoadRows(const THistoryQuery& query, const std::string& select_id) override;
  void SetRowButtons(const THistoryButtons& buttons) override;
  void SetHistoryButtons(bool on) override;
  void ShowDetails(const std::string& time, const std::string& text) override;
  void ShowSendTotal(const std::string& text) override;
  void ShowHistoryStatus(const std::string& text, THistoryStatusKind kind) override;
  void ShowHistoryProgress(long long position, long long maximum, bool visible) override;
  void ShowStatusMenu(const THistoryRow& row) override;
  void FocusDateStart() override;
  void SelectFirstRow() override;

  // THistoryResendView
  void LockHistoryForSend(bool locked) override;
  void ClearSendStatus() override;
  void AddSendStatus(const std::string& line) override;
  void ShowSendStatusTab() override;
  void SetBusy(bool busy) override;
  void ReloadHistory(const std::string& status, THistoryStatusKind kind) override;
  bool SendLocked() const { return send_locked_; }

  // Filter bar.
  QComboBox* cboTime;
  QWidget* pnlDate;
  QDateEdit* DateStart;
  QDateEdit* DateEnd;
  QLineEdit* edtContent;
  QComboBox* cboType;
  QPushButton* btnFind;
  QPushButton* btnExport;
  QPushButton* btnRefresh;
  QPushButton* btnDetailInfo;  // hidden
  QLabel* lbSendTotal;
  // The list.
  QGroupBox* grpLog;  // "注：发送失败短信以黄色显示"
  QTableView* GridSMSLogDB;
  QLabel* lbFooter;
  QProgressBar* ProBarSend;
  // Details and send status.
  QTabWidget* PCLog;
  QLabel* lbTime;
  TLineListEdit* MemoLog;
  QPlainTextEdit* MemoStatus;
  QLabel* lbTotalCount;
  QPushButton* btnListClear;
  QPushButton* btnSaveList;  // hidden
  QPushButton* btnSendAgain;
  QPushButton* btnDetails;
  // The web status menu.
  QMenu* popDetail;
  QAction* popAll;
  QAction* popSucc;
  QAction* popFail;

  // The column of the "详细" buttons.
  static constexpr int kDetailColumn = 7;

 private:
  void RowsInserted(int first, int last);
  void RowsEnded();
  void CurrentChanged(int row);
  void SelectRow(int row);
  void ApplyButtons();
  void ShowFooter();

  TQueryRowsModel* rows_ = nullptr;
  std::unique_ptr<TSMSHistoryController> controller_;
  std::unique_ptr<THistoryResend> resend_;
  bool send_locked_ = false;
  std::string select_id_;    // the row to make current once it arrives
  bool select_pending_ = false;
  long long fail_sum_ = 0;
  QElapsedTimer footer_shown_;  // since the footer last changed during a load
  bool history_on_ = true;
  THistoryButtons row_buttons_;
  THistoryRow status_row_;  // the row of the open status menu
  bool first_show_ = true;
};

}  // namespace quillon
