// "从文件中提取号码并导入": the number import's dialog. The caller sets the
// group, the line above the memo and the memo's numbers, then shows it
// modally; OK after a completed import.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "app/customers/import_num_to_cust.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace quillon {

class TfrmImportNumToCust : public QDialog, private TImportNumView {
 public:
  TfrmImportNumToCust(TDataM& data, Dispatcher& dispatcher, QWidget* parent = nullptr);
  ~TfrmImportNumToCust() override;

  TImportNumToCust& Controller() { return *controller_; }
  void SetGroupID(int id) { controller_->GroupID = id; }

  QLabel* lbImportToGroup;  // empty until the caller sets "将号码导入…组"
  QPlainTextEdit* MemoNums;
  QCheckBox* ChkNoDup;  // "不导入重复号码"
  QProgressBar* ProBar;
  QPushButton* btnOK;      // "导入"
  QPushButton* BtnCancel;  // "关闭"

  // Escape and the window's close button act as "关闭".
  void reject() override;

 private:
  void Alert(const std::string& text) override;
  void Inform(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  bool ConfirmLeave(const std::string& text) override;
  void SetImporting(bool importing, int line_count) override;
  void SetProgress(int done) override;
  void Finish(bool ok) override;

  bool wait_cursor_ = false;
  std::unique_ptr<TImportNumToCust> controller_;
};

}  // namespace quillon
