// "身份证批量分析": the ID-card analysis's dialog. The caller sets the group
// and the group line ("当前分组:" and the group name), then shows it
// modally; OK after a completed analysis.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "app/customers/sms_cert.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace quillon {

class TfrmSmsCert : public QDialog, private TSmsCertView {
 public:
  TfrmSmsCert(TDataM& data, Dispatcher& dispatcher, QWidget* parent = nullptr);
  ~TfrmSmsCert() override;

  TSmsCert& Controller() { return *controller_; }
  void SetGroupID(int id) { controller_->GroupID = id; }

  QLabel* lblGrpName;  // the group's customer count joins it when shown
  QCheckBox* chkBirth;    // "出生日期"
  QCheckBox* chkSex;      // "性别"
  QCheckBox* chkAddress;  // "证件所属地"
  QProgressBar* pbProBar;
  QPushButton* btnCert;    // "开始分析"
  QPushButton* btnCancel;  // "关闭"

  // Escape and the window's close button act as "关闭".
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Alert(const std::string& text) override;
  bool Confirm(const std::string& text) override;
  void SetAnalysing(bool analysing, int count) override;
  void SetProgress(int done) override;
  void Finish(bool ok) override;

  bool counted_ = false;
  bool wait_cursor_ = false;
  std::unique_ptr<TSmsCert> controller_;
};

}  // namespace quillon
