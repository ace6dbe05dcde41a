// "名片信息": the customer card's dialog. The address book fills a
// TCustInfoSetup (mode, group, the customer from LoadCustInfo, caption and
// what to do after a save) and shows the card modally; OK after a save that
// closed it, Cancel otherwise.
#pragma once

#include <QDialog>

#include <array>
#include <memory>

#include "app/customers/cust_info.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace quillon {

class AppContext;

class TFrmCustInfo : public QDialog, private TCustInfoView {
 public:
  TFrmCustInfo(TDataM& data, Shared<TFieldLabels>& labels, TOperatorPrefixes prefixes, TCustInfoSetup setup,
               QWidget* parent = nullptr);
  ~TFrmCustInfo() override;

  TCustInfoCard& Controller() { return *controller_; }
  // The editor of a field.
  QWidget* Editor(TCardField field) const;
  // What the editors hold now.
  TCardEntries Entries() const;

  // What leaving the number and the ID-card editors runs.
  void MobileExit();
  void CertIdExit();
  // A click on free-field label `index` (0 to 4).
  void RenameLabelClicked(int index);
  // "恢复默认标签(&R)".
  void RestoreLabelsClicked();

  QTabWidget* tabs;
  QLabel* lbID;  // "记录ID编号", hidden
  QLineEdit *EdtCustName, *Edtmobile, *EdtAddress, *EdtTelphone, *EdtCompany, *EdtNO, *edtYear, *edtMonth, *edtDay,
      *EdtHomeAddress, *Edtemail;
  QComboBox* cbbSex;
  QPlainTextEdit* Memo1;
  QLabel* lbNoArea;
  std::array<QLabel*, kCardFreeFields> lbCustom;
  std::array<QLineEdit*, kCardFreeFields> edtCustom;
  QLabel* lbEdit;
  QPushButton* btnSave;
  QPushButton* btnClose;
  QCheckBox* chkClose;
  QCheckBox* ChkAuto;
  QPushButton* btnRestore;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Alert(const std::string& text) override;
  void Inform(const std::string& text) override;
  void Warn(const std::string& text) override;
  void ShowBasicTab() override;
  void FocusField(TCardField field) override;
  void ApplyCertIdFill(const TCertIdFill& fill) override;
  void CloseWithOk() override;

  void LoadCustomer(const TCardEntries& entries);
  void ApplyLabels();
  void ApplyReadOnly();
  void KeepMemoLimit();

  bool shown_ = false;
  bool in_exit_ = false;
  std::unique_ptr<TCustInfoCard> controller_;
};

// Shows the card modally over `parent` with the program's labels
// (AppContext::FieldLabels()) and the login's operator prefixes; true when
// it closed with OK after a save.
bool ShowCustomerCard(QWidget* parent, AppContext& context, TDataM& data, TCustInfoSetup setup);

}  // namespace quillon
