// "更改所属分组": the group picker. The tree of the customer groups loads a
// level when it is first opened; OK (the button or a double click) takes
// the selected group, never the root "所有客户".
//
// Used by the address book's copy and move (which show the hint line), the
// Excel import and the receive rules. The quickest use:
//
//   if (auto group = ChooseGroup(data.ASQLite3DB(), this)) use(group->first, group->second);
#pragma once

#include <QDialog>
#include <QPair>
#include <QString>

#include <optional>
#include <utility>

#include "core/db/sqlite.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillon {

class TfrmChangeGrp : public QDialog {
 public:
  // `db` is the window thread's user database (TDataM::ASQLite3DB()); it
  // must outlive the picker.
  explicit TfrmChangeGrp(db::Connection& db, QWidget* parent = nullptr);

  // After OK: the chosen group's id as decimal text, and its name.
  const QString& ChosenID() const { return chosen_id_; }
  const QString& ChosenName() const { return chosen_name_; }

  // The group id a node stands for (0 for the root).
  static int NodeID(const QTreeWidgetItem* item);

  QTreeWidget* TWGroup;
  QLabel* pnlHint;  // "注意：…", hidden unless the caller shows it
  QPushButton* btnOK;      // "确 定"
  QPushButton* btncancel;  // "取 消"

 private:
  void OnOK();
  void OnExpanded(QTreeWidgetItem* item);
  void UpdateImage(QTreeWidgetItem* item);

  db::Connection& db_;
  QString chosen_id_, chosen_name_;
};

// Shows the picker modally over `parent`, with the hint line when
// `show_hint`. The chosen group's id and name; nullopt when cancelled.
std::optional<std::pair<int, QString>> ChooseGroup(db::Connection& db, QWidget* parent, bool show_hint = false);

}  // namespace quillon
