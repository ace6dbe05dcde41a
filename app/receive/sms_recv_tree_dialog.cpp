/*
 * A modal dialog that lets the user pick a message box from a tree loaded on demand. Every item
 * keeps its box id under kBoxRole; the root holds 0 and is marked by kRootRole. An item's children
 * are read from the database only on its first expansion, and until then a placeholder child makes
 * it expandable. A double click or OK accepts only a real box and stores its id and name, and
 * ChooseBox runs the dialog and returns that pair, or nullopt when it is cancelled.
 */
#include "app/receive/sms_recv_tree_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <vector>

#include "core/config/error_log.h"
#include "core/db/sms_box_store.h"
#include "gui/folder_tree.h"

namespace quillon {
namespace {

constexpr int kBoxRole = Qt::UserRole;
// Marks the root so NodeBox and the folder image treat it apart from the boxes.
constexpr int kRootRole = Qt::UserRole + 1;

}  // namespace

TfrmSmsRecvTree::TfrmSmsRecvTree(db::Connection& db, QWidget* parent) : QDialog(parent), db_(db) {
  setObjectName(QStringLiteral("frmSmsRecvTree"));
  setWindowTitle(QStringLiteral("选择文件夹"));
  TWGroup = new QTreeWidget(this);
  TWGroup->setObjectName(QStringLiteral("TWGroup"));
  TWGroup->setHeaderHidden(true);
  TWGroup->setColumnCount(1);
  TWGroup->setExpandsOnDoubleClick(false);  // a double click chooses
  btnOK = new QPushButton(QStringLiteral("确 定"), this);
  btncancel = new QPushButton(QStringLiteral("取 消"), this);
  btnOK->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btncancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(TWGroup, 1);
  layout->addLayout(buttons);
  resize(300, 380);

  // The handlers are connected before the root is expanded at the end, since that expansion is
  // what fills the top level through OnExpanded.
  connect(TWGroup, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnExpanded(item); });
  connect(TWGroup, &QTreeWidget::itemCollapsed, this,
          [](QTreeWidgetItem* item) { UpdateFolderImage(item, item->data(0, kRootRole).toBool()); });
  connect(TWGroup, &QTreeWidget::itemDoubleClicked, this, [this] { OnOK(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(btncancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* root = new QTreeWidgetItem(TWGroup, QStringList{QString::fromUtf8(kBoxRootCaption)});
  root->setData(0, kBoxRole, 0);
  root->setData(0, kRootRole, true);
  // The placeholder makes the root expandable before anything is loaded.
  AddPlaceholder(root);
  TWGroup->setCurrentItem(root);
  root->setExpanded(true);  // loads the top level
}

std::optional<std::int64_t> TfrmSmsRecvTree::NodeBox(const QTreeWidgetItem* item) {
  if (!item || item->data(0, kRootRole).toBool()) return std::nullopt;
  return item->data(0, kBoxRole).toLongLong();
}

void TfrmSmsRecvTree::OnExpanded(QTreeWidgetItem* item) {
  if (HasPlaceholder(item)) {
    // The placeholder is removed first, so a later expansion finds none and does not load twice;
    // on a database error the item is left with no children and the error is logged.
    qDeleteAll(item->takeChildren());
    std::vector<TBoxChild> children;
    try {
      // The root maps to id 0, which asks for the top-level boxes.
      children = LoadBoxChildren(db_, NodeBox(item).value_or(0), true);
    } catch (const db::Error& e) {
      WriteErrorLog(std::string("加载信箱选择失败: ") + e.what());
    }
    for (const TBoxChild& box : children) {
      auto* child = new QTreeWidgetItem(item, QStringList{QString::fromStdString(box.Name)});
      child->setData(0, kBoxRole, QVariant::fromValue<qlonglong>(box.ID));
      // Only boxes reported as having children get a placeholder, so leaves show no expand mark.
      if (box.HasChildren) AddPlaceholder(child);
      UpdateFolderImage(child, false);
    }
  }
  UpdateFolderImage(item, item->data(0, kRootRole).toBool());
}

void TfrmSmsRecvTree::OnOK() {
  QTreeWidgetItem* item = TWGroup->currentItem();
  const std::optional<std::int64_t> box = NodeBox(item);
  if (!box || item->text(0).isEmpty()) return;  // the root (or a placeholder) is no box
  // The id is kept as text and turned back into a number by ChooseBox.
  chosen_id_ = QString::number(*box);
  chosen_name_ = item->text(0);
  accept();
}

std::optional<std::pair<std::int64_t, std::string>> ChooseBox(db::Connection& db, QWidget* parent) {
  TfrmSmsRecvTree chooser(db, parent);
  if (chooser.exec() != QDialog::Accepted) return std::nullopt;
  return std::make_pair(chooser.ChosenID().toLongLong(), chooser.ChosenName().toStdString());
}

}  // namespace quillon
