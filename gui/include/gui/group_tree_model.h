// The customer group tree of the address book and the send pages as a model
// for QTreeView: the root "所有客户", the groups under their parents, and a
// group's customers, optionally loaded when the group is first expanded.
// Check boxes, when turned on, tick a node together with everything below
// it. Window thread only, like the connection it reads; a group's customers
// may instead be read off the window thread, on a connection of their own,
// and come to the tree in chunks.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/db/group_tree.h"
#include "core/db/sqlite.h"

class QMimeData;
class QTreeView;

namespace quillon {

class Dispatcher;

// A group node in a drag: its ID as UTF-8.
inline constexpr const char* kGroupNodeMime = "application/x-quillon-group-node";

class TGroupTreeModel : public QAbstractItemModel {
 public:
  explicit TGroupTreeModel(QObject* parent = nullptr);
  ~TGroupTreeModel() override;

  // Replaces the tree with the groups of `db`. With placeholders each group
  // shows an expand button and loads its customers from `db` when first
  // expanded (fetchMore); `db` must then outlive the model or the next
  // load. On a database error the tree holds the root alone and the result
  // is false.
  bool LoadGroupTree(db::Connection& db, bool with_placeholders);
  // Appends a customer node under `parent` for each row of the statement
  // (columns id, Cust_Name, GroupID, PhoneNum; `values` bound in order),
  // with the wait cursor shown meanwhile. The new nodes take the parent's
  // check state. False, and nothing added, on a database error.
  bool LoadCustomerNodes(db::Connection& db, std::string_view sql, const db::Values& values,
                         const QModelIndex& parent);

  // From now on a group's customers are read off the window thread when it
  // is first expanded: `open` gives the reading thread its own connection
  // (it is called there), `dispatcher` (outliving the model) brings the
  // customers to the window thread in chunks, and the group shows its
  // expand button until they have all come. Groups expanded meanwhile wait
  // their turn.
  void LoadCustomersOffThread(std::function<db::Connection()> open, Dispatcher& dispatcher);
  // While customers come off the window thread: how many of how many have
  // come to the tree; `loading` false at the end (also of a load given up
  // for a new tree).
  std::function<void(bool loading, std::size_t done, std::size_t total)> OnCustomersLoading;
  // A group's customers are being read or wait to be.
  bool LoadingCustomers() const { return loading_ != nullptr; }

  bool CheckBoxes() const { return check_boxes_; }
  void SetCheckBoxes(bool on);
  // Ticks or unticks the node and every node below it.
  void SetNodeChecked(const QModelIndex& index, bool on);
  // The same for the nodes below `index` only.
  void SetChildrenChecked(const QModelIndex& index, bool on);

  // Called after the user ticked or unticked a node through its check box
  // (the nodes below it followed).
  std::function<void(const QModelIndex& index, bool checked)> OnNodeChecked;

  // The root "所有客户"; invalid before the first load.
  QModelIndex RootIndex() const;
  // The node behind an index of this model; null for an invalid index.
  const TTreeNode* Node(const QModelIndex& index) const;
  // The address book's group commands change one node in place: its
  // caption (a rename the database took), or the node with everything
  // below it gone (a deleted group). False for an invalid index or the
  // root.
  bool SetNodeCaption(const QModelIndex& index, const std::string& caption);
  bool RemoveNode(const QModelIndex& index);

  // Dragging and dropping, off unless a view turns it on (the address
  // book; the send pages' trees stay as they are). Groups are dragged as
  // kGroupNodeMime and drop where GroupDropAllowed says, which the view
  // shows while the drag moves; data of the `also_accepted` types drops
  // onto the root or any group. A drop moves nothing itself: OnDropped
  // hears of it and the caller moves what it decides to (MoveNode).
  void EnableDragDrop(QStringList also_accepted);
  std::function<void(const QMimeData& data, const QModelIndex& target)> OnDropped;
  // The group a kGroupNodeMime payload names; null when it names none.
  const TTreeNode* DraggedGroup(const QMimeData& data) const;
  // The index of a node of this model.
  QModelIndex NodeIndex(const TTreeNode* node) const { return IndexOf(const_cast<TTreeNode*>(node)); }
  // Makes group `index` the last child of `new_parent`. False, and nothing
  // moved, when GroupDropAllowed refuses it.
  bool MoveNode(const QModelIndex& index, const QModelIndex& new_parent);
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Stand in for the empty child that gives a group its expand button
  // before its customers are loaded.
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  TTreeNode* NodeAt(const QModelIndex& index) const;
  QModelIndex IndexOf(TTreeNode* node) const;
  const QIcon& IconOf(const TTreeNode& node) const;
  // Appends customer nodes under `node` as rows of the model.
  void AppendCustomers(TTreeNode* node, std::vector<std::unique_ptr<TTreeNode>> customers);
  // Starts reading the next group that waits, unless one is being read.
  void LoadNextGroup();
  // A chunk read off the window thread; `last` ends the group's load.
  void CustomersCame(std::uint64_t generation, std::vector<std::unique_ptr<TTreeNode>> customers, std::size_t done,
                     std::size_t total, bool last);
  // Stops the reading thread and forgets the groups that wait.
  void StopLoading();

  std::unique_ptr<TTreeNode> root_;
  db::Connection* db_ = nullptr;  // where pending customers are loaded from
  bool check_boxes_ = false;
  bool drag_drop_ = false;
  QStringList also_accepted_;  // dropped types besides kGroupNodeMime
  mutable QIcon root_icon_, group_icon_, customer_icon_;

  std::function<db::Connection()> open_;  // set: customers are read off the window thread
  Dispatcher* dispatcher_ = nullptr;
  std::deque<TTreeNode*> waiting_;         // groups expanded while another loads
  TTreeNode* loading_ = nullptr;           // the group being read
  std::uint64_t generation_ = 0;           // a new tree drops the chunks of the old one
  std::shared_ptr<TGroupTreeModel*> self_ = std::make_shared<TGroupTreeModel*>(this);
  std::jthread reader_;  // last: stopped and joined first
};

// Gives the view's group tree check boxes. False when the view shows no
// TGroupTreeModel.
bool EnableTreeCheckBoxes(QTreeView& view);
// Turns dragging and dropping on in the view and its TGroupTreeModel
// (EnableDragDrop): drops land on a node, never between two. False when
// the view shows no TGroupTreeModel.
bool EnableTreeDragDrop(QTreeView& view, QStringList also_accepted);

}  // namespace quillon
