// The recipient tab of the send pages: the number list with its tools, the
// customer group tree with check boxes, the customer search and the number
// imports. The window only shows and forwards; TRecipientList decides.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "gui/import_openers.h"
#include "gui/line_list_edit.h"
#include "pages/recipient_list.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeView;

namespace quillon {

class TGroupTreeModel;

class TRecipientPanel : public QWidget, public TRecipientView {
 public:
  // Services left empty get the window's own: the message dialog, the
  // input box, the file dialogs, the customer picker over `Data`, the
  // number-segment window and the blacklist notice.
  TRecipientPanel(TRecipientVariant variant, TRecipientList::Services services, TImportOpeners openers,
                  Dispatcher& dispatcher, QWidget* parent = nullptr);
  ~TRecipientPanel() override;

  TRecipientList& List() { return *list_; }
  TGroupTreeModel& TreeModel() { return *model_; }

  // The tree is loaded 500 ms after this (the first show, a refresh).
  void StartTreeLoad();
  // Loads the tree now (what the timer does).
  void LoadTree();
  // N6: the page's own changed flag cleared, the tree loaded again.
  void Refresh();
  // When the page closes: the tree is emptied.
  void ClearTree();
  // Enables the tree's pop-up items for the node (none: nothing selected).
  void UpdatePopup(const TTreeNode* node);
  // The node under a row of the tree; null for none.
  const TTreeNode* NodeAt(const QModelIndex& index) const;
  // Where the panel's busy text goes (the page's status line).
  std::function<void(const std::string&)> OnStatus;
  // The list's own work began (true) or ended: a send waits for it, or it
  // would go to the list as it was before the work wrote it.
  std::function<void(bool busy)> OnBusy;

  // TRecipientView
  std::string ListText() const override;
  void SetListText(const std::string& text) override;
  bool AutoSame() const override;
  void FocusTypedNumber(bool clear) override;
  void ShowLoading(bool on, std::size_t done, std::size_t total) override;
  void SetBusy(bool on) override;
  void ShowProgress(bool on, std::size_t done, std::size_t total) override;
  void ShowStatus(const std::string& text) override;
  void RefreshTree() override { Refresh(); }

  QWidget* pnlToolBtn;
  QToolButton* btnImport;
  QMenu* popImport;
  QAction* popOpenTxt;
  QAction* Excel1;
  QAction* N1;
  QAction* popSVImport;
  QPushButton* btnFilter;
  QPushButton* btnClear;
  QToolButton* btnSave;
  QMenu* popSave;
  QAction* MenuItem1;
  QAction* N5;
  QCheckBox* chkAutoSame;
  QPushButton* btnSect;
  QPushButton* btnSame;
  QPushButton* btnBlock;
  QPushButton* btnBlackCheck;
  QLineEdit* edtCsutFilter;
  QPushButton* btnCustFilter;
  QTreeView* TWGroup;
  QMenu* popCustGrp;
  QAction* popAddMan;
  QAction* popAdd;
  QAction* popDelSelect;
  QAction* popDelAll;
  QAction* popChkAdd;
  QAction* N6;
  QLineEdit* edtMobileNo;
  QPushButton* btnAddNo;
  TLineListEdit* MemoSendList;
  QLabel* lbListCount;
  QLabel* lbAddToGrp;
  QProgressBar* ProBar;
  // Below the tree while a large group's customers come.
  QProgressBar* pbTreeLoad;
  QTimer* Timer1;

 private:
  // A model for the tree, wired to the list and reading customers off the
  // window thread.
  TGroupTreeModel* NewModel();
  void ShowTreeLoading(bool on, std::size_t done, std::size_t total);

  void UpdateListCount();
  const TTreeNode* CurrentNode() const;
  void ShowPopup(const QPoint& pos);
  void TickCurrent(bool on);

  TImportOpeners openers_;
  Dispatcher& dispatcher_;
  TGroupTreeModel* model_;
  std::unique_ptr<TRecipientList> list_;
  bool loading_ = false;  // the wait cursor is up for a worksheet
};

}  // namespace quillon
