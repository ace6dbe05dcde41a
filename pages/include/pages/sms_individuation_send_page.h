// The personalised page "个性化发送": the customer tab (customers picked
// from the group tree or by search, one text with labels, the preview and
// the send status) and the Excel tab, and the add-in's personalised
// hand-off as a ready preview. The window only shows and forwards;
// TSMSIndividuationSendController decides.
#pragma once

#include <QAbstractTableModel>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>

#include "pages/sms_individuation_send_controller.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class QTreeView;

namespace quillon {

class TGroupTreeModel;

// A label that shows as much of its text as fits, ending in an ellipsis,
// with the whole text as its tool tip.
class TElidedLabel : public QLabel {
 public:
  explicit TElidedLabel(QWidget* parent = nullptr) : QLabel(parent) {}
  void SetFullText(const QString& text);
  const QString& FullText() const { return full_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();
  QString full_;
};

// The selected customers: name and number.
class TPerSelectionModel : public QAbstractTableModel {
 public:
  explicit TPerSelectionModel(TSMSIndividuationSendController& controller, QObject* parent = nullptr)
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
  TSMSIndividuationSendController& controller_;
};

// A tab's preview: number, name, text, length and pages.
class TPerPreviewModel : public QAbstractTableModel {
 public:
  TPerPreviewModel(TSMSIndividuationSendController& controller, TPerTab tab, QObject* parent = nullptr)
      : QAbstractTableModel(parent), controller_(controller), tab_(tab) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  TSMSIndividuationSendController& controller_;
  TPerTab tab_;
};

// The Excel tab's worksheet, editable: an edit changes the cell that the
// previews and the blacklist check read.
class TPerSheetModel : public QAbstractTableModel {
 public:
  explicit TPerSheetModel(TSMSIndividuationSendController& controller, QObject* parent = nullptr)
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

 private:
  TSMSIndividuationSendController& controller_;
};

// The controls that each tab has of its own (their object names in the
// comments: customer tab / Excel tab).
struct TPerTabControls {
  QWidget* Left = nullptr;               // pnlCustSendPer / pnlExcelLeft
  QPlainTextEdit* Memo = nullptr;        // MemoInput / MemoExcelInput
  QWidget* SignPanel = nullptr;          // pnlSign
  QComboBox* Mark = nullptr;             // cboMark / cboExcelMark
  QComboBox* InsertLabel = nullptr;      // cboInsertLabel / cboExcelInsert
  QPushButton* Template = nullptr;       // btnSMSDot / btnSMSDot1
  QPushButton* Clear = nullptr;          // btnClear / AdvGlowButton3
  QPushButton* BlackCheck = nullptr;     // btnBlackCheck / btnExcelBlackCheck
  QPushButton* Browse = nullptr;         // btnBrowse / btnCustExcelBrowse
  QPushButton* Send = nullptr;           // btnSend / btnExcelSend
  QPushButton* SendByTime = nullptr;     // btnSendByTime / btnExcelSendByTime
  QLabel* Advise = nullptr;              // pnlAdvise / pnlExcelAdvise
  QTabWidget* Pages = nullptr;           // PCCustPerson / PCCustExcel
  QWidget* PreviewPage = nullptr;        // cxTabSheet7 / cxTabSheet10
  QTableView* Preview = nullptr;         // lvView / lvExcelView
  TPerPreviewModel* PreviewModel = nullptr;
  QLabel* TotalCount = nullptr;          // lbTotalCount / lbTotalCount1
  QPushButton* ClearPreview = nullptr;   // AdvGlowButton5 / AdvGlowButton1
  QMenu* PreviewMenu = nullptr;          // AdvPopupMenu1 / AdvPopupMenu2
  QWidget* ReplacePanel = nullptr;       // pnlReplacePerson / pnlReplaceExcel
  TElidedLabel* Word = nullptr;          // lbPersonWord / lbExcelWord
  QLineEdit* Replace = nullptr;          // edtReplace / edtExcelReplace
  QPushButton* ReplaceButton = nullptr;  // BitBtn1 / BitBtn2
  QToolButton* CloseTips = nullptr;      // btnCloseTips / SpeedButton1
  QWidget* SendPage = nullptr;           // cxTabSheet2 / cxTabSheet11
  QPlainTextEdit* SendLog = nullptr;     // MemoCustPerson / MemoCustExcel
  QProgressBar* Progress = nullptr;      // pbImport / pbExcelImport
};

class TfrmSMSIndividuationSend : public QWidget, public TSMSIndividuationSendView {
 public:
  struct Services {
    TSMSIndividuationSendController::Services Controller;
    // The user database on the window thread, for the group tree.
    std::function<db::Connection*()> Db;
    // The Excel tab's open dialog: the file chosen, empty when cancelled.
    std::function<QString()> PickSheetFile;
  };
  // A MsgBox left empty gets the window's message dialog; the notices, the
  // schedule dialog and the group name prompt likewise.
  TfrmSMSIndividuationSend(Services services, Dispatcher& dispatcher, QWidget* parent = nullptr);
  ~TfrmSMSIndividuationSend() override;

  TSMSIndividuationSendController& Controller() { return *controller_; }
  // At every switch to the page: the tree's check boxes, and the tree read
  // half a second later the first time.
  void ShowPage();
  // Reads the group tree again (customers changed since the page was last
  // shown).
  void ReloadGroupTree();
  bool LoadExcelText(const std::string& text) { return controller_->LoadExcelText(text); }
  void ClearSendList() { controller_->ClearSendList(); }
  const TPerTabControls& Tab(TPerTab tab) const { return tabs_[static_cast<int>(tab)]; }
  TGroupTreeModel* TreeModel() const { return tree_model_; }

  // TSMSIndividuationSendView
  void SelectionChanged(const std::string& count_text) override;
  void UncheckTree() override;
  void ReloadTree() override;
  void PreviewChanged(TPerTab tab, const std::string& caption) override;
  void ShowPreviewTab(TPerTab tab) override;
  void ShowSendTab(TPerTab tab) override;
  void ShowStatus(TPerTab tab, const std::string& text) override;
  void SetContent(TPerTab tab, const std::string& text) override;
  void FocusContent(TPerTab tab, std::optional<TWordSelection> selection) override;
  void FocusMark(TPerTab tab) override;
  void SetMarks(const std::vector<std::string>& marks) override;
  void ClearMark(TPerTab tab) override;
  void ShowReplacePanel(TPerTab tab, const std::string& words) override;
  void AddSendInfo(TPerTab tab, const std::string& line) override;
  void ClearSendInfo(TPerTab tab) override;
  void SetProgress(TPerTab tab, long long position, long long maximum) override;
  void SetSchedule(TPerTab tab, const std::string& text) override;
  void SetSendButtonsEnabled(TPerTab tab, bool on) override;
  void SetSendRunning(TPerTab tab, bool running) override;
  void SetHandOffState(bool on) override;
  void SetFormLocked(bool locked) override;
  void SetBusy(bool busy) override;
  void ShowSheetLoading(bool on, std::size_t done, std::size_t total) override;
  void SheetChanged() override;
  void SetSheetColumns(const std::vector<std::string>& mapping_items, const std::vector<std::string>& titles) override;

  QTabWidget* PCSMS = nullptr;
  // Customer tab.
  QWidget* cxTabSheet3 = nullptr;
  QGroupBox* grpCustGrp = nullptr;
  QTreeView* TWGroup = nullptr;
  QMenu* popCustGrp = nullptr;
  QLineEdit* edtMobileNo = nullptr;
  QPushButton* btnFilter = nullptr;
  QGroupBox* GrpSelect = nullptr;
  QTableView* ListNum = nullptr;
  TPerSelectionModel* SelectionModel = nullptr;
  QMenu* poplistnum = nullptr;
  QLabel* lbAddToGrp = nullptr;
  QLabel* lbTotal = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnSendFilter = nullptr;
  // Excel tab.
  QWidget* cxTabSheet4 = nullptr;
  QLineEdit* edtExcel = nullptr;
  QPushButton* btnSelect = nullptr;
  QPushButton* btnCreateModel = nullptr;
  QLabel* imgExcel = nullptr;
  QTableView* AGrdSource = nullptr;
  TPerSheetModel* SheetModel = nullptr;
  QWidget* pnlImportBar = nullptr;
  QLabel* lbImportInfo = nullptr;
  QProgressBar* pbImport1 = nullptr;
  QComboBox* cboPhonNumList = nullptr;
  QComboBox* cboSMSNameList = nullptr;
  QTimer* Timer1 = nullptr;

 private:
  void BuildCustomerLeft(QWidget* left);
  QWidget* BuildExcelLeft(QWidget* parent);
  // The text, label, signature and send rows and the preview and status
  // pages of one tab, into `right`.
  void BuildTabRight(TPerTab tab, QWidget* right);
  void ConnectTab(TPerTab tab);
  void InsertLabel(TPerTab tab, int index);
  void LoadTree();
  const TTreeNode* CurrentNode() const;
  void ShowTreePopup(const QPoint& pos);
  TPerTabControls& Controls(TPerTab tab) { return tabs_[static_cast<int>(tab)]; }
  // Enables the controls from the page's states: a tab's checks under way
  // (its send buttons), a send held from its first check to its
  // submission (every edit), a tab's send running (its left side and
  // tools), the hand-off (the customer tab's sources and the Excel tab).
  void ApplyState();

  Services services_;
  Dispatcher& dispatcher_;
  std::unique_ptr<TSMSIndividuationSendController> controller_;
  TPerTabControls tabs_[kPerTabCount];
  TGroupTreeModel* tree_model_ = nullptr;
  bool tree_loaded_ = false;
  bool busy_ = false;  // the busy cursor is up
  bool checking_[kPerTabCount] = {false, false};
  bool locked_ = false;
  bool hand_off_ = false;
};

}  // namespace quillon
