// The plan list "方案": the rule plans with their check marks (checked =
// enabled); new, copy, change (through the wizard) and delete. "确 定"
// stores the check marks.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

#include "app/receive/sms_reg_setup_dialog.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace quillon {

class TFrmSmsRegulation : public QDialog {
 public:
  explicit TFrmSmsRegulation(TPlanServices services, QWidget* parent = nullptr);

  // Lists the plans again.
  void Refresh();

  QListWidget* chkListBoxCondition;
  QPushButton* btnNew;
  QPushButton* btnCopy;
  QPushButton* btnRename;
  QPushButton* btnDelPlan;
  QLabel* lblHelp;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  std::optional<std::string> Selected();
  void OnCopy();
  void OnDelete();
  void OnOK();

  TPlanServices services_;
};

}  // namespace quillon
