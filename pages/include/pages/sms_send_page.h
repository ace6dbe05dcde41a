// The group-send page "信息发送": the number list on the left, the text with
// signature, header and page mark, its preview and the send buttons on the
// right. The window only shows and forwards; TSmsSendController decides.
#pragma once

#include <QWidget>

#include <memory>

#include "gui/import_openers.h"
#include "pages/recipient_panel.h"
#include "pages/sms_send_controller.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace quillon {

class TNumberListShower;

class TfrmSmsSend : public QWidget, public TSmsSendView {
 public:
  // Services left empty get the window's own: the message dialog (MsgBox)
  // and the save dialog of the project file. The recipient panel takes
  // the page's Login and MsgBox unless its own are given.
  TfrmSmsSend(TSmsSendController::Services services, Dispatcher& dispatcher, QWidget* parent = nullptr,
              TRecipientList::Services recipients = {}, TImportOpeners openers = {});
  ~TfrmSmsSend() override;

  TSmsSendController& Controller() { return *controller_; }
  // Hides lbInfo, captions the content tab with the segment length and
  // enables it.
  void ShowContentLimit();
  // At every switch to the page; the first one loads the group tree.
  void ShowPage();
  // When customers changed since the page was last shown.
  void ReloadGroupTree() { Recipients->Refresh(); }
  // When the main window closes.
  void ClosePage() { Recipients->ClearTree(); }

  // TSmsSendView
  void ShowStatus(const std::string& text, TStatusColour colour) override;
  void ShowContentDisplay(const TContentDisplay& display) override;
  void SetNumbers(const TNumbersText& numbers) override;
  void SetContent(const std::string& content) override;
  void SetScheduleText(const std::string& text) override;
  void SetMarks(const std::vector<std::string>& marks) override;
  void SetChecking(bool checking) override;
  void SetFormLocked(bool locked) override;
  void FocusContent(std::optional<TWordSelection> selection) override;
  void FocusMark() override;

  // Left half: the recipient panel; its list, count and de-duplication
  // box are named here too, for the checks and hand-offs of the page.
  QTabWidget* PCRecipients;
  TRecipientPanel* Recipients;
  TLineListEdit* MemoSendList;
  QLabel* lbListCount;
  QCheckBox* chkAutoSame;
  // Right half.
  QTabWidget* PCSMSContent;
  QWidget* cxTabSheet1;
  QPlainTextEdit* MemoInput;
  QComboBox* cboMark;
  QPushButton* btnSMSDot;
  QPushButton* btnSMSCheck;
  QLabel* lbCount;
  QLabel* lbInfo;
  QPushButton* btnBrowse;
  QPushButton* btnSend;
  QPushButton* btnSendByTime;
  QLabel* lbSCDate;
  QTabWidget* PCSMSLog;
  QWidget* cxTabSheet2;
  QPlainTextEdit* MemoBrowse;
  QWidget* pnlHeadAndEnd;
  QCheckBox* chkHeader;
  QLineEdit* edtHeader;
  QCheckBox* chkFooter;
  QLineEdit* edtFooter;
  QLabel* lbTotalCount;
  // The project file, present and hidden.
  QAction* MenuItem2;
  QAction* N2;

 private:
  std::unique_ptr<TSmsSendController> controller_;
  std::unique_ptr<TNumberListShower> shower_;
  bool locked_ = false;  // the form is held for a send
  bool setting_numbers_ = false;
  bool checking_ = false;  // the busy cursor is up
  bool list_busy_ = false;  // the recipient list's own work runs
  void UpdateSendButtons();
  bool shown_ = false;
};

}  // namespace quillon
