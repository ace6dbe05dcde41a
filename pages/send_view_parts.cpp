#include "send_view_parts.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "gui/widget_text.h"

namespace quillon {

void ShowStatusIn(QLabel* label, const std::string& text, TStatusColour colour) {
  const char* css = colour == TStatusColour::kGreen ? "color: rgb(0,128,0);"
                    : colour == TStatusColour::kRed ? "color: rgb(255,0,0);"
                                                    : "color: rgb(0,0,0);";
  label->setStyleSheet(QString::fromLatin1(css));
  label->setText(Q(text));
}

void ShowMarksIn(QComboBox* box, const std::vector<std::string>& marks) {
  const QString current = box->currentText();
  const bool blocked = box->blockSignals(true);
  box->clear();
  for (const std::string& mark : marks) box->addItem(Q(mark));
  box->setEditText(current);
  box->blockSignals(blocked);
}

void FocusContentIn(QPlainTextEdit* edit, std::optional<TWordSelection> selection) {
  edit->setFocus();
  if (!selection) return;
  QTextCursor cursor = edit->textCursor();
  cursor.setPosition(selection->Start);
  cursor.setPosition(selection->Start + selection->Length, QTextCursor::KeepAnchor);
  edit->setTextCursor(cursor);
}

void ShowWaitCursor(bool& shown, bool on) {
  if (on == shown) return;
  shown = on;
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

}  // namespace quillon
