/*
 * A Qt item model over a tree of TTreeNode groups and customers under one root row; each index's
 * internal pointer is the node itself. LoadGroupTree rebuilds the groups from the database. A
 * group's customers are read only when a view calls fetchMore on a node marked pending. If
 * LoadCustomersOffThread has given a connection factory and a dispatcher, such groups queue in
 * waiting_. One reader thread at a time reads them in chunks, which are posted back to the window
 * thread, where CustomersCame appends them. Otherwise they are read at once on the calling thread.
 * A generation counter and a weak pointer to self_ let late chunks be dropped. The model also
 * handles check boxes, group drag and drop, renaming and removal.
 */
#include "gui/group_tree_model.h"

#include <QApplication>
#include <QMimeData>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/ui/dispatcher.h"

#include "gui/wait_cursor.h"

namespace quillon {

TGroupTreeModel::TGroupTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

namespace {

// Customers that reach the tree at once: few enough that inserting them
// and laying the tree out again holds the window thread only briefly, many
// enough that a group of 100000 does not lay the tree out too often.
constexpr std::size_t kCustomerChunk = 20000;

// Parses the ID as a decimal integer; text that does not start with a digit leaves 0.
std::int64_t GroupId(const TTreeNode& node) {
  std::int64_t id = 0;
  const std::string& text = node.Data.ID;
  std::from_chars(text.data(), text.data() + text.size(), id);
  return id;
}

}  // namespace

TGroupTreeModel::~TGroupTreeModel() {
  // Chunks still on their way find no model; the reader stops at its next.
  *self_ = nullptr;
  // The generation bump also makes CustomersCame refuse any chunk of this load.
  ++generation_;
  // Stopping and joining here keeps the reader thread from running past the model.
  if (reader_.joinable()) {
    reader_.request_stop();
    reader_.join();
  }
}

// Only stores the factory and the dispatcher's address; from then on fetchMore queues groups for
// the reader thread instead of reading them at once.
void TGroupTreeModel::LoadCustomersOffThread(std::function<db::Connection()> open, Dispatcher& dispatcher) {
  open_ = std::move(open);
  dispatcher_ = &dispatcher;
}

// generation_ is bumped first, so chunks already posted are dropped when they arrive. The queue
// and the current group are then forgotten. Listeners hear a final (false, 0, 0) only if a load
// was running.
void TGroupTreeModel::StopLoading() {
  ++generation_;
  if (reader_.joinable()) {
    reader_.request_stop();
    reader_.join();
  }
  waiting_.clear();
  const bool was_loading = loading_ != nullptr;
  loading_ = nullptr;
  if (was_loading && OnCustomersLoading) OnCustomersLoading(false, 0, 0);
}

bool TGroupTreeModel::LoadGroupTree(db::Connection& db, bool with_placeholders) {
  // A running customer read is stopped before the nodes it would fill are replaced.
  StopLoading();
  bool ok = true;
  std::vector<TGroupRow> rows;
  try {
    rows = LoadGroupRows(db);
  } catch (const db::Error&) {
    rows.clear();
    ok = false;
  }
  beginResetModel();
  root_ = FillGroupTree(rows, with_placeholders);
  // db_ keeps only the connection's address; later fetchMore calls read from it.
  db_ = &db;
  endResetModel();
  return ok;
}

// Reads customers on the calling thread under a wait cursor and appends them below the node at
// parent. It returns false if there is no node at parent or the read fails.
bool TGroupTreeModel::LoadCustomerNodes(db::Connection& db, std::string_view sql, const db::Values& values,
                                        const QModelIndex& parent) {
  TTreeNode* node = NodeAt(parent);
  if (!node) return false;
  std::vector<std::unique_ptr<TTreeNode>> customers;
  {
    // The block ends the wait cursor once reading is done, before any rows are inserted.
    WaitCursor wait;
    try {
      customers = ReadCustomerNodes(db, sql, values);
    } catch (const db::Error&) {
      return false;
    }
  }
  if (customers.empty()) {
    // The expand button may go now that nothing came.
    emit dataChanged(parent, parent);
    return true;
  }
  AppendCustomers(node, std::move(customers));
  return true;
}

QModelIndex TGroupTreeModel::IndexOf(TTreeNode* node) const {
  if (!node) return {};
  // The root is row 0 of the invisible top level; every other node carries its own Row.
  return createIndex(node == root_.get() ? 0 : node->Row, 0, node);
}

void TGroupTreeModel::AppendCustomers(TTreeNode* node, std::vector<std::unique_ptr<TTreeNode>> customers) {
  if (customers.empty()) return;
  const int first = static_cast<int>(node->Children.size());
  // New customers follow the existing children; e.g. with 3 children and 5 new, rows 3 to 7 are
  // announced.
  beginInsertRows(IndexOf(node), first, first + static_cast<int>(customers.size()) - 1);
  node->Adopt(std::move(customers));
  endInsertRows();
}

// Starts a reader for the next queued group, unless a group is already loading, nothing waits, or
// off-thread loading was never set up.
void TGroupTreeModel::LoadNextGroup() {
  if (loading_ || waiting_.empty() || !open_ || !dispatcher_) return;
  loading_ = waiting_.front();
  waiting_.pop_front();
  // The previous reader has posted its last chunk: joining only waits for
  // it to end.
  if (reader_.joinable()) reader_.join();
  using Nodes = std::vector<std::unique_ptr<TTreeNode>>;
  // The closure captures only the factory, the dispatcher pointer, a weak pointer to self_, the
  // current generation and the group id. The thread therefore never reaches the model except
  // through posted calls.
  reader_ = std::jthread([open = open_, dispatcher = dispatcher_, weak = std::weak_ptr(self_),
                          generation = generation_, id = GroupId(*loading_)](std::stop_token stop) {
    // Each chunk is wrapped in a shared_ptr and handed to the dispatcher. On the window thread it
    // is delivered only if the model still exists.
    auto post = [&](Nodes nodes, std::size_t done, std::size_t total, bool last) {
      // The dispatcher takes copyable closures only.
      auto chunk = std::make_shared<Nodes>(std::move(nodes));
      dispatcher->Post([weak, generation, chunk, done, total, last] {
        auto self = weak.lock();
        if (self && *self) (*self)->CustomersCame(generation, std::move(*chunk), done, total, last);
      });
    };
    std::size_t done = 0, total = 0;
    try {
      db::Connection db = open();
      total = CountGroupCustomers(db, id);
      // An empty first chunk carries the count, so progress can show before any row arrives.
      post({}, 0, total, false);
      // Rows arrive in chunks of kCustomerChunk; returning false from the callback ends the read
      // once a stop is requested.
      ReadCustomerNodes(db, kGroupCustomersSql, {id}, kCustomerChunk, [&](Nodes nodes) {
        if (stop.stop_requested()) return false;
        done += nodes.size();
        // The total is raised to done when more rows come than were counted; e.g. a count of 100
        // with 120 read shows 120 of 120.
        post(std::move(nodes), done, std::max(done, total), false);
        return true;
      });
    } catch (const db::Error&) {
      // What came stays; the group shows no more (as a failed read at once).
    }
    // The closing chunk, marked last, is sent after a failure too, so the group finishes; a
    // stopped reader sends none.
    if (!stop.stop_requested()) post({}, done, std::max(done, total), true);
  });
}

// Runs on the window thread. Chunks of an older generation, or arriving when no group is loading,
// are dropped.
void TGroupTreeModel::CustomersCame(std::uint64_t generation, std::vector<std::unique_ptr<TTreeNode>> customers,
                                    std::size_t done, std::size_t total, bool last) {
  if (generation != generation_ || !loading_) return;
  TTreeNode* node = loading_;
  AppendCustomers(node, std::move(customers));
  // Chunks before the last only report progress.
  if (!last) {
    if (OnCustomersLoading) OnCustomersLoading(true, done, total);
    return;
  }
  // The group is done: its loading flag is cleared, listeners get the final counts, and the next
  // queued group starts.
  node->CustomersLoading = false;
  loading_ = nullptr;
  if (node->Children.empty()) {
    // The expand button may go now that nothing came.
    const QModelIndex index = IndexOf(node);
    emit dataChanged(index, index);
  }
  if (OnCustomersLoading) OnCustomersLoading(false, done, total);
  LoadNextGroup();
}

// Switching check boxes changes every item's flags and data, so the whole model is reset.
void TGroupTreeModel::SetCheckBoxes(bool on) {
  if (on == check_boxes_) return;
  beginResetModel();
  check_boxes_ = on;
  endResetModel();
}

// Sets the node's state, tells the views, then gives the same state to every descendant.
void TGroupTreeModel::SetNodeChecked(const QModelIndex& index, bool on) {
  TTreeNode* node = NodeAt(index);
  if (!node) return;
  node->Checked = on;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  SetChildrenChecked(index, on);
}

void TGroupTreeModel::SetChildrenChecked(const QModelIndex& index, bool on) {
  TTreeNode* top = NodeAt(index);
  if (!top) return;
  // Without recursion; one signal per run of siblings.
  std::vector<TTreeNode*> stack{top};
  while (!stack.empty()) {
    TTreeNode* node = stack.back();
    stack.pop_back();
    if (node->Children.empty()) continue;
    for (auto& child : node->Children) {
      child->Checked = on;
      if (!child->Children.empty()) stack.push_back(child.get());
    }
    const TTreeNode& first = *node->Children.front();
    const TTreeNode& last = *node->Children.back();
    // Siblings are contiguous rows, so one range from first to last covers them all.
    emit dataChanged(createIndex(first.Row, 0, &first), createIndex(last.Row, 0, &last), {Qt::CheckStateRole});
  }
}

// Drag and drop stays off until this is called. also_accepted lists extra MIME types that may be
// dropped onto non-customer nodes.
void TGroupTreeModel::EnableDragDrop(QStringList also_accepted) {
  drag_drop_ = true;
  also_accepted_ = std::move(also_accepted);
}

// Looks up the group whose ID the drag carries. It gives null if the format is absent, the ID is
// unknown or the node is not a group.
const TTreeNode* TGroupTreeModel::DraggedGroup(const QMimeData& data) const {
  if (!root_ || !data.hasFormat(kGroupNodeMime)) return nullptr;
  const TTreeNode* node = FindGroupNode(*root_, data.data(kGroupNodeMime).toStdString());
  return node && node->IsGroup() ? node : nullptr;
}

bool TGroupTreeModel::MoveNode(const QModelIndex& index, const QModelIndex& new_parent) {
  TTreeNode* node = NodeAt(index);
  TTreeNode* target = NodeAt(new_parent);
  // GroupDropAllowed decides whether node may go under target.
  if (!node || !target || !GroupDropAllowed(*node, *target)) return false;
  TTreeNode* old_parent = node->Parent;
  const int row = node->Row;
  // The node is always appended as target's last child.
  const int end = static_cast<int>(target->Children.size());
  // Already the last child: Qt refuses a move onto the same place.
  if (old_parent == target && row == end - 1) return true;
  // The destination row is counted before the move, so it is target's current child count.
  beginMoveRows(IndexOf(old_parent), row, row, new_parent, end);
  std::unique_ptr<TTreeNode> owned = std::move(old_parent->Children[row]);
  old_parent->Children.erase(old_parent->Children.begin() + row);
  // Siblings after the removed row are renumbered so each Row matches its place again.
  for (int r = row; r < static_cast<int>(old_parent->Children.size()); ++r) old_parent->Children[r]->Row = r;
  owned->Parent = target;
  owned->Row = static_cast<int>(target->Children.size());
  target->Children.push_back(std::move(owned));
  endMoveRows();
  return true;
}

// While drag and drop is off, no types are offered.
QStringList TGroupTreeModel::mimeTypes() const {
  if (!drag_drop_) return {};
  return QStringList{kGroupNodeMime} + also_accepted_;
}

// Only a single group can be dragged; its ID is the payload.
QMimeData* TGroupTreeModel::mimeData(const QModelIndexList& indexes) const {
  const TTreeNode* node = indexes.size() == 1 ? NodeAt(indexes.front()) : nullptr;
  if (!drag_drop_ || !node || !node->IsGroup()) return nullptr;
  auto* data = new QMimeData;
  data->setData(kGroupNodeMime, QByteArray::fromStdString(node->Data.ID));
  return data;
}

bool TGroupTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                      const QModelIndex& parent) const {
  const TTreeNode* target = NodeAt(parent);
  // Only onto a node, never between two.
  if (!drag_drop_ || !data || action == Qt::IgnoreAction || row != -1 || column > 0 || !target ||
      target->IsCustomer()) {
    return false;
  }
  // A group payload must name a known group that may go under target. Any other payload needs one
  // of the extra accepted types.
  if (data->hasFormat(kGroupNodeMime)) {
    const TTreeNode* dragged = DraggedGroup(*data);
    return dragged && GroupDropAllowed(*dragged, *target);
  }
  return std::any_of(also_accepted_.begin(), also_accepted_.end(),
                     [data](const QString& type) { return data->hasFormat(type); });
}

bool TGroupTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                   const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  // OnDropped receives the payload and the target index.
  if (OnDropped) OnDropped(*data, parent);
  // Nothing of the source goes away: what moves is up to OnDropped.
  return false;
}

QModelIndex TGroupTreeModel::RootIndex() const { return root_ ? createIndex(0, 0, root_.get()) : QModelIndex(); }

const TTreeNode* TGroupTreeModel::Node(const QModelIndex& index) const { return NodeAt(index); }

// Invalid indexes and indexes of other models give null, so every method taking an index accepts
// any index.
TTreeNode* TGroupTreeModel::NodeAt(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return nullptr;
  return static_cast<TTreeNode*>(index.internalPointer());
}

// The top level has one row, the root. Below it each node's children are its rows, in column 0
// only.
QModelIndex TGroupTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) return row == 0 ? RootIndex() : QModelIndex();
  const TTreeNode* node = NodeAt(parent);
  if (!node || parent.column() != 0 || row >= static_cast<int>(node->Children.size())) return {};
  return createIndex(row, 0, node->Children[row].get());
}

// The parent's own Row gives its row; the root has no Parent, so its parent is the invisible top.
QModelIndex TGroupTreeModel::parent(const QModelIndex& index) const {
  const TTreeNode* node = NodeAt(index);
  if (!node || !node->Parent) return {};
  return createIndex(node->Parent->Row, 0, node->Parent);
}

int TGroupTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return root_ ? 1 : 0;
  const TTreeNode* node = NodeAt(parent);
  if (!node || parent.column() != 0) return 0;
  return static_cast<int>(node->Children.size());
}

int TGroupTreeModel::columnCount(const QModelIndex&) const { return 1; }

// A group whose customers are pending or loading still reports children, so views show its expand
// button before any arrive.
bool TGroupTreeModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return root_ != nullptr;
  const TTreeNode* node = NodeAt(parent);
  if (!node || parent.column() != 0) return false;
  return !node->Children.empty() || node->CustomersPending || node->CustomersLoading;
}

// Fetching needs a pending node and a database set by LoadGroupTree.
bool TGroupTreeModel::canFetchMore(const QModelIndex& parent) const {
  const TTreeNode* node = NodeAt(parent);
  return node && node->CustomersPending && db_;
}

void TGroupTreeModel::fetchMore(const QModelIndex& parent) {
  TTreeNode* node = NodeAt(parent);
  if (!node || !node->CustomersPending || !db_) return;
  // Pending is cleared first, so repeated calls queue the group only once.
  node->CustomersPending = false;
  // With a factory from LoadCustomersOffThread the group is queued for the reader thread; without
  // one it is read at once.
  if (open_) {
    node->CustomersLoading = true;
    waiting_.push_back(node);
    LoadNextGroup();
    return;
  }
  LoadCustomerNodes(*db_, kGroupCustomersSql, {GroupId(*node)}, parent);
}

QVariant TGroupTreeModel::data(const QModelIndex& index, int role) const {
  const TTreeNode* node = NodeAt(index);
  if (!node) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(node->Data.Caption);
    case Qt::DecorationRole:
      return IconOf(*node);
    case Qt::CheckStateRole:
      // Without check boxes no check state is given, so views draw none.
      if (!check_boxes_) return {};
      return node->Checked ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
      // A customer's name and number, as the send pages hint them.
      if (!node->IsCustomer() || node->Data.PhoneNum.empty()) return {};
      // e.g. a name A with number 1 shows A[1].
      return QString::fromStdString(node->Data.CustName + "[" + node->Data.PhoneNum + "]");
    default:
      return {};
  }
}

// Only check-state edits are taken, and only while check boxes are on. OnNodeChecked is told after
// the whole subtree has been updated.
bool TGroupTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !check_boxes_ || !NodeAt(index)) return false;
  const bool on = value.toInt() == Qt::Checked;
  SetNodeChecked(index, on);
  if (OnNodeChecked) OnNodeChecked(index, on);
  return true;
}

Qt::ItemFlags TGroupTreeModel::flags(const QModelIndex& index) const {
  const TTreeNode* node = NodeAt(index);
  if (!node) return Qt::NoItemFlags;
  // Groups can be dragged; any node but a customer, the root included, can take a drop.
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (check_boxes_) f |= Qt::ItemIsUserCheckable;
  if (drag_drop_ && node->IsGroup()) f |= Qt::ItemIsDragEnabled;
  if (drag_drop_ && !node->IsCustomer()) f |= Qt::ItemIsDropEnabled;
  return f;
}

const QIcon& TGroupTreeModel::IconOf(const TTreeNode& node) const {
  // The style's standard pictures, taken once the application exists.
  if (root_icon_.isNull()) {
    QStyle* style = QApplication::style();
    root_icon_ = style->standardIcon(QStyle::SP_ComputerIcon);
    group_icon_ = style->standardIcon(QStyle::SP_DirIcon);
    customer_icon_ = style->standardIcon(QStyle::SP_FileIcon);
  }
  // Any node that is neither root nor group gets the customer icon.
  if (node.IsRoot()) return root_icon_;
  if (node.IsGroup()) return group_icon_;
  return customer_icon_;
}

bool TGroupTreeModel::SetNodeCaption(const QModelIndex& index, const std::string& caption) {
  TTreeNode* node = NodeAt(index);
  // The root's caption cannot be changed.
  if (!node || node->IsRoot()) return false;
  node->Data.Caption = caption;
  emit dataChanged(index, index);
  return true;
}

// Removes the node and its subtree. If the current or a queued customer read targets the node or
// anything below it, all loading is stopped first.
bool TGroupTreeModel::RemoveNode(const QModelIndex& index) {
  TTreeNode* node = NodeAt(index);
  if (!node || node->IsRoot() || !node->Parent) return false;
  auto inside = [node](const TTreeNode* n) {
    for (; n; n = n->Parent) {
      if (n == node) return true;
    }
    return false;
  };
  // A customer read still under way must not land in a node that is gone.
  bool reading_inside = inside(loading_);
  for (const TTreeNode* waiting : waiting_) reading_inside = reading_inside || inside(waiting);
  if (reading_inside) StopLoading();
  TTreeNode* parent = node->Parent;
  const int row = node->Row;
  beginRemoveRows(IndexOf(parent), row, row);
  // Erasing the owning pointer frees the whole subtree.
  parent->Children.erase(parent->Children.begin() + row);
  for (std::size_t i = static_cast<std::size_t>(row); i < parent->Children.size(); ++i) {
    parent->Children[i]->Row = static_cast<int>(i);
  }
  endRemoveRows();
  return true;
}

// Works only on views whose model is a TGroupTreeModel; returns false otherwise.
bool EnableTreeCheckBoxes(QTreeView& view) {
  auto* model = dynamic_cast<TGroupTreeModel*>(view.model());
  if (!model) return false;
  model->SetCheckBoxes(true);
  return true;
}

// Also sets the view to drag and drop with move as the default action and overwrite mode on, so
// items are dropped onto nodes rather than between them.
bool EnableTreeDragDrop(QTreeView& view, QStringList also_accepted) {
  auto* model = dynamic_cast<TGroupTreeModel*>(view.model());
  if (!model) return false;
  model->EnableDragDrop(std::move(also_accepted));
  view.setDragDropMode(QAbstractItemView::DragDrop);
  view.setDefaultDropAction(Qt::MoveAction);
  view.setDragDropOverwriteMode(true);
  view.setDropIndicatorShown(true);
  return true;
}

}  // namespace quillon
