// The WAP-push page "WapPush": the recipient panel on the left, a short text
// with its link address, the length display, a phone-shaped preview and the
// send buttons on the right. The group-send page's controller decides, with
// its WAP-push parameters; this window only shows and forwards.
#pragma once

#include <QWidget>

#include <memory>

#include "gui/import_openers.h"
#include "pages/recipient_panel.h"
#include "pages/sms_send_controller.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTextBrowser;

namespace quillon {

class TNumberListShower;

class TFrmWapPush : public QWidget, public TSmsSendView {
 public:
  // `services.WapPush` is set here. Services left empty get the window's
  // own: the message dialog and the schedule dialog.
  TFrmWapPush(TSmsSendController::Services services, Dispatcher& dispatcher, QWidget* parent = nullptr,
              TRecipientList::Services recipients = {}, TImportOpeners openers = {});
  ~TFrmWapPush() override;

  TSmsSendController& Controller() { return *controller_; }
  // Captions the content tab with the content and address limits.
  void ShowContentLimit();
  // At every switch to the page; the first one loads the group tree.
  void ShowPage();
  void ReloadGroupTree() { Recipients->Refresh(); }
  void ClosePage() { Recipients->ClearTree(); }
  // The picture centred in its scroll area, the text over its screen and
  // the address edit as wide as its row allows.
  void PlacePreview();

  // TSmsSendView
  void ShowStatus(const std::string& text, TStatusColour colour) override;
  void ShowContentDisplay(const TContentDisplay& display) override;
  void SetNumbers(const TNumbersText& numbers) override;
  void SetContent(const std::string& content) override;
  void SetScheduleText(const std::string& text) override;
  void SetMarks(const std::vector<std::string>&) override {}
  void SetChecking(bool checking) override;
  void SetFormLocked(bool locked) override;
  void FocusContent(std::optional<TWordSelection> selection) override;
  void FocusMark() override {}
  void FocusAddress() override;

  QTabWidget* PCRecipients;
  TRecipientPanel* Recipients;
  TLineListEdit* MemoSendList;
  QTabWidget* PCSMSContent;
  QWidget* cxTabSheet1;
  QPlainTextEdit* MemoInput;
  QWidget* pnlPush;
  QLineEdit* edtPush;
  QLabel* lblPushLimit;
  QPushButton* btnSMSDot;
  QPushButton* btnSMSCheck;
  QLabel* lbCount;
  QPushButton* btnSend;
  QPushButton* btnSendByTime;
  QLabel* lbSCDate;
  QTabWidget* PCSMSLog;
  QWidget* cxTabSheet2;
  QScrollArea* ScrollBoxShow;
  QLabel* showImg;
  QTextBrowser* RichBrowse;
  QLabel* lbTotalCount;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<TSmsSendController> controller_;
  std::unique_ptr<TNumberListShower> shower_;
  bool locked_ = false;  // the form is held for a send
  bool setting_numbers_ = false;
  bool checking_ = false;
  bool list_busy_ = false;  // the recipient list's own work runs
  void UpdateSendButtons();
  bool shown_ = false;
};

// The phone picture of the preview.
QPixmap WapPhonePicture();

}  // namespace quillon
