/*
 * Connects the customer page's batch commands to the code that carries them out. The constructor
 * builds a TCustomerMoves when the page has a data module, and always builds a TNumberFileRead. It
 * hands each of them the page's progress bar, navigation switch and message box as callbacks, then
 * installs hooks on the page for menu moves, imports and certificate analysis. Drops on the group
 * tree arrive through Dropped, are deferred by a zero timer and end in MoveGroup for a group or
 * RowsDropped for grid rows. While a batch runs, HoldCommands sets holding_, which every drop path
 * and the double-click filter check before acting.
 */
#include "app/customers/sms_cust_page_moves.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <charconv>
#include <set>
#include <vector>

#include "app/customers/change_grp_dialog.h"
#include "app/customers/customer_drag.h"
#include "app/customers/import_num_to_cust_dialog.h"
#include "app/customers/sms_cert_dialog.h"
#include "app/customers/sms_cust_moves.h"
#include "app/customers/sms_cust_page.h"
#include "core/config/app_context.h"
#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "gui/group_tree_model.h"
#include "gui/msg_box.h"
#include "gui/query_rows_model.h"
#include "pages/recipient_list.h"

namespace quillon {

namespace {

// Parses a decimal integer from the start of text; std::from_chars leaves v untouched on failure,
// so an empty or non-numeric field yields 0, and trailing characters are ignored, e.g. "42x" gives
// 42.
std::int64_t Number(std::string_view text) {
  std::int64_t v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// Converts as UTF-8, which the Chinese captions and labels below rely on.
QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Builds the drag payload for grid rows. Several indexes can share a row, one per cell, so the
// std::set folds them into distinct rows in ascending order and drops invalid indexes and rows
// past RowCount. Returns nullptr when nothing is left; otherwise the caller owns the new
// QMimeData.
QMimeData* CustomerRowsData(const TQueryRowsModel& rows, const QModelIndexList& indexes) {
  std::set<int> taken;
  for (const QModelIndex& index : indexes) {
    if (index.isValid() && index.row() < rows.RowCount()) taken.insert(index.row());
  }
  if (taken.empty()) return nullptr;
  std::vector<TCustomerDragRow> dragged;
  dragged.reserve(taken.size());
  for (const int row : taken) {
    dragged.push_back({Number(rows.Text(row, "id")), Number(rows.Text(row, "groupId")), rows.Text(row, "phonenum")});
  }
  auto* data = new QMimeData;
  data->setData(kCustomerRowsMime, QByteArray::fromStdString(WriteCustomerRows(dragged)));
  return data;
}

TSmsCustMoves::TSmsCustMoves(TfrmSmsCust& page, Dispatcher& dispatcher) : page_(page), dispatcher_(dispatcher) {
  AppContext* context = page_.services_.Context;
  TDataM* data = page_.services_.Data;
  // Shared by the batch and the reader; a page without a navigation switch makes it do nothing.
  auto navigation = [this](bool on) {
    if (page_.services_.SetNavigationEnabled) page_.services_.SetNavigationEnabled(on);
  };
  if (data) {
    TCustomerMoves::Services s;
    s.MsgBox = [this](const std::string& text, int preset, int icon) { return page_.Ask(text, preset, icon); };
    // The ChooseGroup member, when set, replaces the picker dialog; an empty optional means no
    // group was chosen.
    s.ChooseGroup = [this] {
      if (ChooseGroup) return ChooseGroup();
      std::optional<std::pair<int, std::string>> chosen;
      if (auto group = quillon::ChooseGroup(page_.services_.Data->ASQLite3DB(), &page_, true)) {
        chosen.emplace(group->first, group->second.toStdString());
      }
      return chosen;
    };
    s.SetNavigation = navigation;
    s.ShowRunning = [this](bool running) {
      // A 0..0 range makes QProgressBar a busy indicator until ShowProgress gives it a real
      // maximum, e.g. a move of two customers then reports value 0 of maximum 2.
      page_.pbDispose->setRange(0, 0);
      page_.pbDispose->setVisible(running);
      HoldCommands(running);
    };
    s.ShowProgress = [this](int index, int count) {
      page_.pbDispose->setRange(0, count);
      page_.pbDispose->setValue(index);
    };
    s.Changed = [this] {
      page_.RefreshCustomerGrid();
      page_.DataChanged();
    };
    // Without an AppContext the cancel flag, and below the import flag, are members of this
    // object, so the batch and the reader still have a flag to watch.
    moves_ = std::make_unique<TCustomerMoves>(
        *data, dispatcher, context ? context->flags().CustomerBatchCancel : own_cancel_, std::move(s));
  }
  TNumberFileRead::Services r;
  r.SetNavigation = navigation;
  // Unlike the batch, the reader shows and hides the bar itself; its size_t counts are narrowed to
  // int for QProgressBar.
  r.ShowProgress = [this](bool on, std::size_t done, std::size_t total) {
    page_.pbDispose->setVisible(on);
    page_.pbDispose->setRange(0, static_cast<int>(total));
    page_.pbDispose->setValue(static_cast<int>(done));
  };
  reader_ = std::make_unique<TNumberFileRead>(
      dispatcher, context ? context->flags().ExcelImportRunning : own_import_running_, std::move(r));

  // Each hook is installed only when what it needs exists: moves only with a batch runner, number
  // import and analysis only with a data module, each import only when its opener is set.
  // UpdateHookItems runs after all of them.
  if (moves_) page_.MoveOrCopySelected = [this](bool copy) { MoveOrCopy(copy); };
  if (data) {
    page_.NumberImport = [this] { NumberImport(); };
    page_.CertAnalysis = [this] { CertAnalysis(); };
  }
  const TImportOpeners& openers = page_.services_.Openers;
  if (openers.excel) page_.ExcelImport = [this] { ExcelImport(); };
  if (openers.older_installation) page_.OlderImport = [this] { OlderImport(true); };
  if (openers.access) page_.AccessImport = [this] { OlderImport(false); };
  page_.UpdateHookItems();

  // Groups drag onto groups, grid rows onto groups.
  EnableTreeDragDrop(*page_.TWGroup, {QString::fromLatin1(kCustomerRowsMime)});
  // Tree drops are routed to Dropped; the filter on both viewports lets eventFilter swallow double
  // clicks while commands are held.
  page_.groups_->OnDropped = [this](const QMimeData& data, const QModelIndex& target) { Dropped(data, target); };
  for (QWidget* w : {page_.TWGroup->viewport(), page_.cxGrid->viewport()}) w->installEventFilter(this);
}

TSmsCustMoves::~TSmsCustMoves() { Close(); }

// Reader activity counts too, so every command that checks Running refuses while a number file is
// still being read.
bool TSmsCustMoves::Running() const { return (moves_ && moves_->Running()) || reader_->Busy(); }

// Acts only while the batch runs: stops it, then restores by hand what ShowRunning and
// SetNavigation switched off. A number file being read is not stopped here.
void TSmsCustMoves::Close() {
  if (moves_ && moves_->Running()) {
    moves_->Stop();
    HoldCommands(false);
    page_.pbDispose->setVisible(false);
    if (page_.services_.SetNavigationEnabled) page_.services_.SetNavigationEnabled(true);
  }
}

// holding_ is the state the drop handlers and eventFilter test. Both views also lose dragging and
// their context menu, and the tree stops accepting drops, so no second batch can start by mouse.
void TSmsCustMoves::HoldCommands(bool on) {
  holding_ = on;
  page_.pnlTop->setEnabled(!on);
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(page_.TWGroup),
                                  static_cast<QAbstractItemView*>(page_.cxGrid)}) {
    view->setDragEnabled(!on);
    view->setContextMenuPolicy(on ? Qt::NoContextMenu : Qt::CustomContextMenu);
  }
  page_.TWGroup->setAcceptDrops(!on);
}

bool TSmsCustMoves::eventFilter(QObject* watched, QEvent* event) {
  // A double click edits a customer: not while a batch holds the table.
  if (holding_ && event->type() == QEvent::MouseButtonDblClick) return true;
  return QObject::eventFilter(watched, event);
}

void TSmsCustMoves::MoveOrCopy(bool copy) {
  // Ignored while a batch runs; the selection is collected inside the callback given to
  // WhenLoaded, not now.
  if (!moves_ || moves_->Running()) return;
  page_.WhenLoaded([this, copy] { moves_->ByMenu(copy ? TBatchMode::Copy : TBatchMode::Move, SelectedCustomers()); });
}

std::vector<TGridCustomer> TSmsCustMoves::SelectedCustomers() const {
  // By the selection's ranges, not row by row: a group of 100000 selected
  // at once is one range.
  std::vector<std::pair<int, int>> ranges;
  for (const QItemSelectionRange& r : page_.cxGrid->selectionModel()->selection()) ranges.emplace_back(r.top(), r.bottom());
  // Sorting by top lets next skip rows an earlier range gave: ranges (0,4) and (2,7) yield rows
  // 0..4 then 5..7, and a second (0,4) from another column yields nothing.
  std::sort(ranges.begin(), ranges.end());
  const TQueryRowsModel& rows = *page_.rows_;
  const int id = rows.FieldIndex("id");
  const int group = rows.FieldIndex("groupId");
  std::vector<TGridCustomer> selected;
  int next = 0;  // ranges of different columns may cover a row twice
  for (auto [top, bottom] : ranges) {
    for (int row = std::max(top, next); row <= bottom && row < rows.RowCount(); ++row) {
      // A missing field or a non-number becomes 0 through Number.
      selected.push_back({Number(rows.Field(row, id).value_or("")), Number(rows.Field(row, group).value_or(""))});
    }
    next = std::max(next, bottom + 1);
  }
  return selected;
}

void TSmsCustMoves::Dropped(const QMimeData& data, const QModelIndex& target) {
  // Refused while commands are held or without a batch runner.
  if (holding_ || !moves_) return;
  // A persistent index follows its node if the tree changes before the deferred call runs.
  const QPersistentModelIndex at(target);
  // The questions open once the drag has ended.
  if (const TTreeNode* dragged = page_.groups_->DraggedGroup(data)) {
    QTimer::singleShot(0, this, [this, id = dragged->Data.ID, at] { MoveGroup(id, at); });
  } else if (data.hasFormat(kCustomerRowsMime)) {
    // The payload is copied rather than referenced, because the QMimeData belongs to the drag, not
    // to the lambda.
    QTimer::singleShot(0, this, [this, payload = data.data(kCustomerRowsMime).toStdString(), at] {
      RowsDropped(payload, at);
    });
  }
}

void TSmsCustMoves::MoveGroup(const std::string& dragged_id, const QPersistentModelIndex& target) {
  TGroupTreeModel& groups = *page_.groups_;
  const TTreeNode* to = groups.Node(target);
  const TTreeNode* root = groups.Node(groups.RootIndex());
  const TTreeNode* dragged = root ? FindGroupNode(*root, dragged_id) : nullptr;
  // A vanished node, a drop GroupDropAllowed refuses, or held commands end the move before
  // anything is asked.
  if (!to || !dragged || !GroupDropAllowed(*dragged, *to) || holding_) return;
  // Only the first button goes on; any other answer, including a closed box, ends here.
  if (page_.Ask(MoveGroupQuestion(dragged->Data.Caption, to->Data.Caption), kMsgPresetOkCancel, kMsgIconQuestion) !=
      kMsgFirstButton) {
    return;
  }
  // The tree may have changed while the question was open.
  dragged = FindGroupNode(*groups.Node(groups.RootIndex()), dragged_id);
  to = groups.Node(target);
  if (!to || !dragged || !GroupDropAllowed(*dragged, *to)) return;
  // The database first: the tree shows only a move that happened.
  if (!quillon::MoveGroup(page_.services_.Data->ASQLite3DB(), GroupIdOf(dragged->Data.ID), GroupIdOf(to->Data.ID))) {
    page_.Alert(kMoveFailedText);
    return;
  }
  // After the node moves, the target is expanded and selected, so the page ends on the group that
  // received the subtree.
  groups.MoveNode(groups.NodeIndex(dragged), target);
  page_.TWGroup->expand(target);
  page_.SelectNode(target);
  page_.DataChanged();
}

void TSmsCustMoves::RowsDropped(const std::string& payload, const QPersistentModelIndex& target) {
  const TTreeNode* to = page_.groups_->Node(target);
  const std::optional<std::vector<TCustomerDragRow>> rows = ReadCustomerRows(payload);
  // A payload ReadCustomerRows cannot parse, a target node that is gone, or held commands end the
  // drop.
  if (!to || !rows || holding_) return;
  std::vector<TGridCustomer> selected;
  selected.reserve(rows->size());
  // Only id and group id go on to ByDrag; the payload's phone number is not used here.
  for (const TCustomerDragRow& row : *rows) selected.push_back({row.ID, row.GroupID});
  moves_->ByDrag(selected, GroupIdOf(to->Data.ID), to->Data.Caption);
}

void TSmsCustMoves::NumberImport() {
  if (reader_->Busy() || Running()) return;
  const QModelIndex node = page_.SelectedNode();
  const TTreeNode* group = page_.groups_->Node(node);
  // The root or no selection is refused with kChooseGroup, so numbers only go into a real group.
  if (!group || group->IsRoot()) return page_.Alert(kChooseGroup);
  std::optional<std::string> path;
  // ChooseNumberFile, when set, replaces the file dialog; a cancelled dialog or an empty path ends
  // here.
  if (ChooseNumberFile) {
    path = ChooseNumberFile();
  } else {
    const QString chosen = QFileDialog::getOpenFileName(&page_, {}, {}, QString::fromUtf8(kImportFileFilter));
    if (!chosen.isEmpty()) path = chosen.toStdString();
  }
  if (!path || path->empty()) return;
  T3GInfo login;
  // Without an AppContext the reader gets a default T3GInfo.
  if (page_.services_.Context) login = page_.services_.Context->LoginState().Snapshot();
  const int id = GroupIdOf(group->Data.ID);
  const std::string label = "将号码导入" + group->Data.Caption + "组";
  // On success the numbers arrive in the first callback; on failure a reason arrives in the second
  // and is shown as an alert.
  reader_->Start(
      *path, login,
      [this, id, label](std::vector<std::string> numbers) {
        // Each number is followed by a newline, e.g. {"1","2"} gives "1\n2\n", the text the
        // dialog's memo receives.
        std::string lines;
        for (const std::string& n : numbers) lines += n + "\n";
        bool ok = false;
        // ImportNumbers, when set, replaces the dialog; only an accepted import marks the data
        // changed and reloads the grid.
        if (ImportNumbers) {
          ok = ImportNumbers(id, label, lines);
        } else {
          TfrmImportNumToCust dialog(*page_.services_.Data, dispatcher_, &page_);
          dialog.lbImportToGroup->setText(Q(label));
          dialog.SetGroupID(id);
          dialog.MemoNums->setPlainText(Q(lines));
          ok = dialog.exec() == QDialog::Accepted;
        }
        if (!ok) return;
        page_.DataChanged();
        page_.RefreshCustomerGrid();
      },
      [this](const std::string& reason) { page_.Alert(reason); });
}

void TSmsCustMoves::ExcelImport() {
  if (Running() || !page_.services_.Openers.excel) return;
  const TTreeNode* group = page_.groups_->Node(page_.SelectedNode());
  // Only a real group is offered to the opener; for the root or no selection it gets -1 and an
  // empty caption.
  const bool named = group && !group->IsRoot();
  const TImportResult result = page_.services_.Openers.excel(&page_, named ? GroupIdOf(group->Data.ID) : -1,
                                                             named ? Q(group->Data.Caption) : QString());
  if (!result.accepted) return;
  // The tree moves to the group the opener imported into last; if the selection did not land
  // there, the current grid is reloaded directly.
  page_.SelectGroupById(result.last_import_group_id);
  if (page_.SelectedGroup() != result.last_import_group_id) page_.RefreshCustomerGrid();
  page_.DataChanged();
}

void TSmsCustMoves::OlderImport(bool older_installation) {
  if (Running()) return;
  const TImportOpeners& openers = page_.services_.Openers;
  // A missing opener or a rejected import changes nothing.
  const auto& open = older_installation ? openers.older_installation : openers.access;
  if (!open || !open(&page_).accepted) return;
  // An accepted import can add groups anywhere, so the root is selected and the whole tree
  // reloaded.
  page_.SelectNode(page_.groups_->RootIndex());
  page_.RefreshGroups();
  page_.DataChanged();
}

void TSmsCustMoves::CertAnalysis() {
  if (Running()) return;
  page_.WhenLoaded([this] {
    const TTreeNode* group = page_.groups_->Node(page_.SelectedNode());
    const int id = group ? GroupIdOf(group->Data.ID) : -1;
    // A missing node gives -1, which returns before group is dereferenced; an empty grid is
    // refused with the same text.
    if (page_.rows_->RowCount() == 0 || id == -1) return page_.Alert(kGroupEmpty);
    const std::string label = "当前分组:" + group->Data.Caption;
    bool ok = false;
    // AnalyseCertificates, when set, replaces TfrmSmsCert; only an accepted run reloads the grid
    // and shows kCertDoneText.
    if (AnalyseCertificates) {
      ok = AnalyseCertificates(id, label);
    } else {
      TfrmSmsCert dialog(*page_.services_.Data, dispatcher_, &page_);
      dialog.lblGrpName->setText(Q(label));
      dialog.SetGroupID(id);
      ok = dialog.exec() == QDialog::Accepted;
    }
    if (!ok) return;
    page_.RefreshCustomerGrid();
    page_.Ask(kCertDoneText, kMsgPresetOk, kMsgIconInformation);
  });
}

}  // namespace quillon
