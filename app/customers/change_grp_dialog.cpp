/*
 * Shows the group tree in a modal dialog that loads each level lazily: a node known to have
 * children gets a placeholder, and expanding it replaces the placeholder with rows from
 * LoadGroupChildren. OK and a double click both go through OnOK, which refuses the root with a
 * warning and otherwise records the chosen id and name before accepting. ChooseGroup runs the
 * dialog and returns the pair, or nullopt when it is cancelled.
 */
#include "app/customers/change_grp_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "app/customers/change_grp.h"
#include "core/config/error_log.h"
#include "gui/folder_tree.h"
#include "gui/msg_box.h"

namespace quillon {

namespace {

// Each item stores its group id under this role; the root stores 0.
constexpr int kIdRole = Qt::UserRole;

}  // namespace

TfrmChangeGrp::TfrmChangeGrp(db::Connection& db, QWidget* parent) : QDialog(parent), db_(db) {
  setWindowTitle(QStringLiteral("更改所属分组"));
  TWGroup = new QTreeWidget(this);
  TWGroup->setHeaderHidden(true);
  TWGroup->setColumnCount(1);
  TWGroup->setExpandsOnDoubleClick(false);  // a double click chooses
  pnlHint = new QLabel(QStringLiteral("注意：目标分组如有相同客户资料则不进行操作"), this);
  pnlHint->setWordWrap(true);
  // Hidden by default; ChooseGroup shows it only when asked.
  pnlHint->hide();
  btnOK = new QPushButton(QStringLiteral("确 定"), this);
  btncancel = new QPushButton(QStringLiteral("取 消"), this);
  btnOK->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btncancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(TWGroup, 1);
  layout->addWidget(pnlHint);
  layout->addLayout(buttons);
  resize(300, 380);

  // These connections must exist before the root is expanded below, or the first level would never
  // load.
  connect(TWGroup, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnExpanded(item); });
  connect(TWGroup, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { UpdateImage(item); });
  connect(TWGroup, &QTreeWidget::itemDoubleClicked, this, [this] { OnOK(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(btncancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* root = new QTreeWidgetItem(TWGroup, QStringList{QStringLiteral("所有客户")});
  root->setData(0, kIdRole, 0);
  AddPlaceholder(root);
  TWGroup->setCurrentItem(root);
  // Expanding emits itemExpanded, which makes OnExpanded load the first level.
  root->setExpanded(true);  // loads the top level
}

// A null item counts as id 0.
int TfrmChangeGrp::NodeID(const QTreeWidgetItem* item) { return item ? item->data(0, kIdRole).toInt() : 0; }

void TfrmChangeGrp::OnExpanded(QTreeWidgetItem* item) {
  // Only a node that still has its placeholder is loaded, so expanding it again does not reload
  // it.
  if (HasPlaceholder(item)) {
    qDeleteAll(item->takeChildren());
    std::vector<TGroupChild> children;
    try {
      children = LoadGroupChildren(db_, NodeID(item));
    } catch (const db::Error& e) {
      // A failed load is logged and leaves the node with no children.
      WriteErrorLog(std::string("加载分组选择失败: ") + e.what());
    }
    for (const TGroupChild& group : children) {
      auto* child = new QTreeWidgetItem(item, QStringList{QString::fromStdString(group.Name)});
      child->setData(0, kIdRole, group.ID);
      if (group.HasChildren) AddPlaceholder(child);
      UpdateImage(child);
    }
  }
  UpdateImage(item);
}

void TfrmChangeGrp::UpdateImage(QTreeWidgetItem* item) {
  // Only the parentless node with id 0 gets the root image.
  UpdateFolderImage(item, NodeID(item) == 0 && item->parent() == nullptr);
}

void TfrmChangeGrp::OnOK() {
  QTreeWidgetItem* item = TWGroup->currentItem();
  if (!item || item->text(0).isEmpty()) return;
  std::string message;
  // Choosing the root shows the warning and keeps the dialog open.
  if (!AcceptGroupChoice(NodeID(item), message)) {
    MsgBox(QString::fromStdString(message), 0, kMsgIconWarning, 0, this);
    return;
  }
  // The id is kept as text; ChooseGroup turns it back into an int.
  chosen_id_ = QString::number(NodeID(item));
  chosen_name_ = item->text(0);
  accept();
}

std::optional<std::pair<int, QString>> ChooseGroup(db::Connection& db, QWidget* parent, bool show_hint) {
  TfrmChangeGrp picker(db, parent);
  picker.pnlHint->setVisible(show_hint);
  if (picker.exec() != QDialog::Accepted) return std::nullopt;
  return std::make_pair(picker.ChosenID().toInt(), picker.ChosenName());
}

}  // namespace quillon
