// The birthday page "生日短信": the search for birthdays in a date range on
// the left with the customers found, the greeting with its labels and the
// preview and send status on the right. The window only shows and
// forwards; TCustBirthController decides.
#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include <memory>

#include "pages/cust_birth_controller.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolButton;

namespace quillon {

// The customers found, with their tick in the first column.
class TCustBirthGridModel : public QAbstractTableModel {
 public:
  explicit TCustBirthGridModel(TCustBirthController& controller, QObject* parent = nullptr)
      : QAbstractTableModel(parent), controller_(controller) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void TicksChanged();

 private:
  TCustBirthController& controller_;
};

// The greetings of the preview: number, name, text, length and pages.
class TBirthPreviewModel : public QAbstractTableModel {
 public:
  explicit TBirthPreviewModel(TCustBirthController& controller, QObject* parent = nullptr)
      : QAbstractTableModel(parent), controller_(controller) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TCustBirthController& controller_;
};

class TFrmSMSCustBirth : public QWidget, public TCustBirthView {
 public:
  // A MsgBox left empty gets the window's message dialog, a blacklist
  // notice the program's notice.
  TFrmSMSCustBirth(TCustBirthController::Services services, Dispatcher& dispatcher, QWidget* parent = nullptr);
  ~TFrmSMSCustBirth() override;

  TCustBirthController& Controller() { return *controller_; }
  // At every switch to the page.
  void ShowPage();
  // Reads the group list again (customers changed since the page was last
  // shown).
  void ReloadGroups() { controller_->LoadGroups(); }

  // TCustBirthView
  void SetGroups(const std::vector<std::string>& items) override;
  void RowsReset() override;
  void TicksChanged() override;
  void SetSelectInfo(const std::string& text) override;
  void SetSelectAll(bool on) override;
  void SetDates(std::chrono::year_month_day begin, std::chrono::year_month_day end) override;
  void FocusQuery() override;
  void ShowStatus(const std::string& text) override;
  void SetContent(const std::string& text) override;
  void FocusContent(std::optional<TWordSelection> selection) override;
  void SetMarks(const std::vector<std::string>& marks) override;
  void PreviewChanged(const std::string& caption) override;
  void ShowPreviewTab() override;
  void ShowReplacePanel(const std::string& words) override;
  void ShowSendTab() override;
  void AddSendInfo(const std::string& line) override;
  void ClearSendInfo() override;
  void SetProgress(long long position, long long maximum) override;
  void SetSendControlsEnabled(bool on) override;
  void SetBusy(bool busy) override;
  void SetFormLocked(bool locked) override;

  // Query tab.
  QTabWidget* PCQuery;
  QDateEdit* DateBegin;
  QDateEdit* DateEnd;
  QComboBox* cboCustGrp;
  QPushButton* btnQuery;
  QLabel* lbQueryHelp;
  // Result tab.
  QTabWidget* PCResult;
  QTableView* cxGrid;
  TCustBirthGridModel* GridModel;
  QCheckBox* chkFilter;
  QCheckBox* chkSelectALL;
  QLabel* lbSelectInfo;
  // Content tab.
  QTabWidget* PCContent;
  QPlainTextEdit* MemoInput;
  QPushButton* btnSMSDot;
  QPushButton* btnClear;
  QComboBox* cboInsertLabel;
  QPushButton* btnBlackCheck;
  QComboBox* cboMark;
  QPushButton* btnBrowse;
  QPushButton* btnSend;
  QPushButton* btnSendByTime;
  // Preview and status tabs.
  QTabWidget* PCBottom;
  QWidget* PCBrowser;
  QTableView* lvView;
  TBirthPreviewModel* PreviewModel;
  QLabel* lbTotalCount;
  QPushButton* btnViewClear;
  QPushButton* btnSendFilter;
  QWidget* pnlReplace;
  QLabel* lbPersonWord;
  QLineEdit* edtReplace;
  QPushButton* btnReplace;
  QToolButton* btnReplaceClose;
  QWidget* tsSendInfo;
  QPlainTextEdit* MemoSendInfo;
  QProgressBar* pbImport;

 private:
  void InsertLabel(int index);
  // After an edit the controller refused: the greeting, signature and
  // "去重" as it holds them.
  void PutBackForm();
  void UpdateControls();

  std::unique_ptr<TCustBirthController> controller_;
  bool busy_ = false;  // the busy cursor is up
  bool form_locked_ = false;
  bool send_controls_off_ = false;  // the agent sends
};

}  // namespace quillon
