// "号码过滤": the dialog in which the user states which numbers of a
// generated list to keep. The caller reads Form() after OK and removes each
// number for which NumberFilterRemoves holds.
#pragma once

#include <QDialog>

#include <array>
#include <functional>

#include "pages/number_filter.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace quillon {

class TfrmKZSmsFilter : public QDialog {
 public:
  explicit TfrmKZSmsFilter(QWidget* parent = nullptr);

  // The conditions as the controls hold them.
  TNumberFilterForm Form() const;

  // OK: refused with a warning while a ticked condition is not valid.
  void accept() override;

  // How a refusal is shown; a warning notice box unless replaced.
  std::function<void(const QString& text)> Warn;

  QCheckBox* chkOrder = nullptr;
  QCheckBox* chkInclude = nullptr;
  QCheckBox* chkExcept = nullptr;
  QWidget* pnlInclude1 = nullptr;
  QWidget* pnlInclude2 = nullptr;
  QWidget* pnlExcept1 = nullptr;
  QWidget* pnlExcept2 = nullptr;
  std::array<QLineEdit*, 4> edtInclude{};
  std::array<QLineEdit*, 4> edtExcept{};
  QLineEdit* edtIncludeAll = nullptr;
  QLineEdit* edtExceptAll = nullptr;
  QPushButton* btnFilter = nullptr;
  QPushButton* btnCancle = nullptr;

 private:
  void UpdatePanels();
};

}  // namespace quillon
