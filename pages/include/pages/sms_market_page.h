// The marketing page "数据营销": the search conditions and the recipient
// list (every number masked) on the left, the text with signature, header
// and page mark, its preview and the send button on the right. The window
// only shows and forwards; TSmsMarketController decides.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pages/sms_market_controller.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace quillon {

class TfrmSMSMarket : public QWidget, public TSmsSendView {
 public:
  struct Services {
    TSmsMarketController::Services Market;
    // data.db's provinces and the cities of one.
    std::function<std::vector<std::string>()> Provinces;
    std::function<std::vector<std::string>(const std::string& province)> Cities;
    // The profession chooser: the chosen trade, nothing when cancelled.
    // Without it the link stays hidden and the trade is typed.
    std::function<std::optional<std::string>()> ChooseTrade;
  };

  // Services left empty get the window's own: the message dialog and the
  // save dialog of the number list.
  TfrmSMSMarket(Services services, Dispatcher& dispatcher, QWidget* parent = nullptr);
  ~TfrmSMSMarket() override;

  TSmsMarketController& Controller() { return *controller_; }
  // Captions the content tab with the segment length.
  void ShowContentLimit();
  void ShowPage();
  // The status line in the page's colours: black, green for "Succ", red
  // for "Fail".
  void ShowMarketStatus(const std::string& text, const std::string& kind);

  // TSmsSendView
  void ShowStatus(const std::string& text, TStatusColour colour) override;
  void ShowContentDisplay(const TContentDisplay& display) override;
  void SetNumbers(const TNumbersText& numbers) override;
  void SetContent(const std::string& content) override;
  void SetScheduleText(const std::string&) override {}
  void SetMarks(const std::vector<std::string>& marks) override;
  void SetChecking(bool checking) override;
  void SetFormLocked(bool locked) override;
  void FocusContent(std::optional<TWordSelection> selection) override;
  void FocusMark() override;
  void SetSubmitted(bool submitted) override;

  // Recipients.
  QTabWidget* PCRecipients;
  QPushButton* btnFilter;
  QPushButton* btnClear;
  QPushButton* btnSave;
  QCheckBox* chkAutoSame;
  QListView* ListNum;
  QLabel* lbTotal;
  // Search conditions.
  QTabWidget* PCCondition;
  QLineEdit* edtConditions;
  QPushButton* btnQuery;
  QLineEdit* edtFullkey;
  QLineEdit* edtAllKey;
  QLineEdit* edtRadomKey;
  QLineEdit* edtNokey;
  QLineEdit* edtTrade;
  QLabel* lbSelectTrade;
  QComboBox* cboProvince;
  QComboBox* cboCity;
  QPushButton* btnQueryExt;
  // Content.
  QTabWidget* PCSMSContent;
  QWidget* cxTabSheet1;
  QPlainTextEdit* MemoInput;
  QComboBox* cboMark;
  QPushButton* btnSMSDot;
  QPushButton* btnSMSCheck;
  QPushButton* btnBrowse;
  QPushButton* btnSend;
  QLabel* lbCount;
  // Preview.
  QTabWidget* PCSMSLog;
  QWidget* cxTabSheet2;
  QPlainTextEdit* MemoBrowse;
  QWidget* pnlHeadAndEnd;
  QCheckBox* chkHeader;
  QLineEdit* edtHeader;
  QCheckBox* chkFooter;
  QLineEdit* edtFooter;
  QLabel* lbTotalCount;

 private:
  class NumberModel;
  void FillCities();
  TMarketSearchFields SearchFields() const;

  Services services_;
  NumberModel* numbers_;
  std::unique_ptr<TSmsMarketController> controller_;
  bool checking_ = false;   // the busy cursor is up
  bool submitted_ = false;  // a job runs: the send button stays grey
};

}  // namespace quillon
