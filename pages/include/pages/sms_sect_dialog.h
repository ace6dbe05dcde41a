// The number-segment window "短信号段": walk the segment tree down to a
// seven-digit prefix, generate a run of numbers, thin it with the number
// filter and hand it to the recipient list. A window of its own with no
// parent, so that it has its own task-bar entry.
//
// Up to 10000 numbers are made on the window thread: that takes far less
// time than a user notices.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "pages/sms_sect.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillon {

class TfrmKZSmsSect : public QDialog {
 public:
  struct Services {
    // A Yes/No question under "提示": true for Yes.
    std::function<bool(const QString& text, QWidget* parent)> Ask;
    // A warning through the notice box.
    std::function<void(const QString& text, QWidget* parent)> Warn;
    // The number filter dialog: its settings on OK, nothing when cancelled.
    // Without it the filter button stays disabled.
    std::function<std::optional<TSectFilter>(QWidget* parent)> ChooseFilter;
  };

  // `sect` is the connection to "data.db"; it outlives the window.
  explicit TfrmKZSmsSect(db::Connection& sect, Services services = {});

  // The trimmed list, for the caller after OK.
  QString Numbers() const;

  QTreeWidget* TV;
  QLineEdit* edtStart;
  QLineEdit* edtEnd;
  QLineEdit* edtNo1;
  QLineEdit* edtNo2;
  QLabel* lbNo1;
  QLabel* lbNo2;
  QPlainTextEdit* MemoSmsNo;
  QLabel* lbCounts;
  QPushButton* btnCreate;
  QPushButton* btnFilter;
  QPushButton* btnClear;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QStatusBar* StatusBar1;

  void Generate();
  void Filter();
  void Finish();

 private:
  void Expand(QTreeWidgetItem* item);
  void Select(QTreeWidgetItem* item);

  TSectTree tree_;
  Services services_;
};

}  // namespace quillon
