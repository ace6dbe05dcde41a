/*
 * Helpers for QTreeWidget folder trees: choosing an item's standard icon from its state, and
 * marking unloaded children with one child of empty text, which HasPlaceholder recognizes.
 */
#include "gui/folder_tree.h"

#include <QStyle>
#include <QTreeWidget>

namespace quillon {

void UpdateFolderImage(QTreeWidgetItem* item, bool is_root) {
  QStyle::StandardPixmap picture = QStyle::SP_DirIcon;
  // The root gets the computer picture; a childless folder gets the plain one, and any other
  // folder gets open or closed by its expansion.
  if (is_root) picture = QStyle::SP_ComputerIcon;
  else if (item->childCount() == 0) picture = QStyle::SP_DirIcon;
  else if (item->isExpanded()) picture = QStyle::SP_DirOpenIcon;
  else picture = QStyle::SP_DirClosedIcon;
  QTreeWidget* tree = item->treeWidget();
  // An item not yet in a tree has no style to draw from, so its icon is left as it was.
  QStyle* style = tree ? tree->style() : nullptr;
  if (style) item->setIcon(0, style->standardIcon(picture));
}

void AddPlaceholder(QTreeWidgetItem* item) { item->addChild(new QTreeWidgetItem(QStringList{QString()})); }

bool HasPlaceholder(const QTreeWidgetItem* item) {
  return item->childCount() > 0 && item->child(0)->text(0).isEmpty();
}

}  // namespace quillon
