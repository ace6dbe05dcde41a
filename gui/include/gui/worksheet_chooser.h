// The worksheet chooser that every import of a workbook with several
// sheets shows.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace quillon {

// "Excel分页选择": a fixed list of the sheet names (20 rows visible), OK and
// Cancel, and a close button in its own title line. The window has no
// system frame; pressing the mouse on its background or title moves it.
class TfrmQuillonSheet : public QDialog {
 public:
  explicit TfrmQuillonSheet(const QStringList& names, QWidget* parent = nullptr);

  QLabel* lblTitle;
  QLabel* lblPrompt;
  QComboBox* cboSheet;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QToolButton* btnClose;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void StartDrag();
};

// Shows the chooser with the first name chosen; the chosen index, or
// nothing when the user cancels.
std::optional<int> ChooseWorksheet(const QStringList& names, QWidget* parent = nullptr);

}  // namespace quillon
