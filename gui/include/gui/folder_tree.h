// What the trees of folders share (the customer group picker, the message
// boxes of the receive page and their chooser): the picture of a node, and
// the empty child that gives a lazily loaded node its expand button until
// it is first opened.
#pragma once

class QTreeWidgetItem;

namespace quillon {

// The root, a node without children, an open node and a closed one each
// show their own picture of the tree's style; the selected picture is the
// same.
void UpdateFolderImage(QTreeWidgetItem* item, bool is_root);

void AddPlaceholder(QTreeWidgetItem* item);
// Whether the node's children are still to be loaded.
bool HasPlaceholder(const QTreeWidgetItem* item);

}  // namespace quillon
