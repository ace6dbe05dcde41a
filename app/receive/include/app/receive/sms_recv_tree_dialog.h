// "选择文件夹": the box chooser of the plan wizard's "移至文件夹". The tree
// of the writable boxes loads a level when it is first opened; OK (the
// button or a double click) takes the selected box, and on the root
// "消息管理器" does nothing.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/db/sqlite.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillon {

class TfrmSmsRecvTree : public QDialog {
 public:
  // `db` is the window thread's user database; it must outlive the chooser.
  explicit TfrmSmsRecvTree(db::Connection& db, QWidget* parent = nullptr);

  // After OK: the chosen box's id as decimal text, and its name.
  const QString& ChosenID() const { return chosen_id_; }
  const QString& ChosenName() const { return chosen_name_; }

  // The box a node stands for; nullopt for the root.
  static std::optional<std::int64_t> NodeBox(const QTreeWidgetItem* item);

  QTreeWidget* TWGroup;
  QPushButton* btnOK;      // "确 定"
  QPushButton* btncancel;  // "取 消"

 private:
  void OnOK();
  void OnExpanded(QTreeWidgetItem* item);

  db::Connection& db_;
  QString chosen_id_, chosen_name_;
};

// Shows the chooser modally over `parent`: the chosen box's id and name,
// nullopt when cancelled.
std::optional<std::pair<std::int64_t, std::string>> ChooseBox(db::Connection& db, QWidget* parent);

}  // namespace quillon
