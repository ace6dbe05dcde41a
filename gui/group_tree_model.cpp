#include "gui/group_tree_model.h"

#include <QApplication>
#include <QStyle>
#include <QTreeView>

#include <charconv>
#include <vector>

#include "gui/wait_cursor.h"

namespace quillon {

TGroupTreeModel::TGroupTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

TGroupTreeModel::~TGroupTreeModel() = default;

bool TGroupTreeModel::LoadGroupTree(db::Connection& db, bool with_placeholders) {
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
  db_ = &db;
  endResetModel();
  return ok;
}

bool TGroupTreeModel::LoadCustomerNodes(db::Connection& db, std::string_view sql, const db::Values& values,
                                        const QModelIndex& parent) {
  TTreeNode* node = NodeAt(parent);
  if (!node) return false;
  std::vector<std::unique_ptr<TTreeNode>> customers;
  {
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
  const int first = static_cast<int>(node->Children.size());
  beginInsertRows(parent, first, first + static_cast<int>(customers.size()) - 1);
  node->Adopt(std::move(customers));
  endInsertRows();
  return true;
}

void TGroupTreeModel::SetCheckBoxes(bool on) {
  if (on == check_boxes_) return;
  beginResetModel();
  check_boxes_ = on;
  endResetModel();
}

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
    emit dataChanged(createIndex(first.Row, 0, &first), createIndex(last.Row, 0, &last), {Qt::CheckStateRole});
  }
}

QModelIndex TGroupTreeModel::RootIndex() const { return root_ ? createIndex(0, 0, root_.get()) : QModelIndex(); }

const TTreeNode* TGroupTreeModel::Node(const QModelIndex& index) const { return NodeAt(index); }

TTreeNode* TGroupTreeModel::NodeAt(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return nullptr;
  return static_cast<TTreeNode*>(index.internalPointer());
}

QModelIndex TGroupTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) return row == 0 ? RootIndex() : QModelIndex();
  const TTreeNode* node = NodeAt(parent);
  if (!node || parent.column() != 0 || row >= static_cast<int>(node->Children.size())) return {};
  return createIndex(row, 0, node->Children[row].get());
}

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

bool TGroupTreeModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return root_ != nullptr;
  const TTreeNode* node = NodeAt(parent);
  if (!node || parent.column() != 0) return false;
  return !node->Children.empty() || node->CustomersPending;
}

bool TGroupTreeModel::canFetchMore(const QModelIndex& parent) const {
  const TTreeNode* node = NodeAt(parent);
  return node && node->CustomersPending && db_;
}

void TGroupTreeModel::fetchMore(const QModelIndex& parent) {
  TTreeNode* node = NodeAt(parent);
  if (!node || !node->CustomersPending || !db_) return;
  node->CustomersPending = false;
  std::int64_t id = 0;
  const std::string& text = node->Data.ID;
  std::from_chars(text.data(), text.data() + text.size(), id);
  LoadCustomerNodes(*db_, kGroupCustomersSql, {id}, parent);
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
      if (!check_boxes_) return {};
      return node->Checked ? Qt::Checked : Qt::Unchecked;
    case Qt::ToolTipRole:
      // A customer's name and number, as the send pages hint them.
      if (!node->IsCustomer() || node->Data.PhoneNum.empty()) return {};
      return QString::fromStdString(node->Data.CustName + "[" + node->Data.PhoneNum + "]");
    default:
      return {};
  }
}

bool TGroupTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !check_boxes_ || !NodeAt(index)) return false;
  const bool on = value.toInt() == Qt::Checked;
  SetNodeChecked(index, on);
  if (OnNodeChecked) OnNodeChecked(index, on);
  return true;
}

Qt::ItemFlags TGroupTreeModel::flags(const QModelIndex& index) const {
  if (!NodeAt(index)) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (check_boxes_) f |= Qt::ItemIsUserCheckable;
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
  if (node.IsRoot()) return root_icon_;
  if (node.IsGroup()) return group_icon_;
  return customer_icon_;
}

bool EnableTreeCheckBoxes(QTreeView& view) {
  auto* model = dynamic_cast<TGroupTreeModel*>(view.model());
  if (!model) return false;
  model->SetCheckBoxes(true);
  return true;
}

}  // namespace quillon
