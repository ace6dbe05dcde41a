#include "send_view_parts.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "gui/widget_text.h"

namespace quillon {

QComboBox* AddMarkRow(QHBoxLayout* row, QWidget* parent, int mark_max, int min_width) {
  row->addWidget(new QLabel(QStringLiteral("签名：["), parent));
  QComboBox* box = Named(new QComboBox(parent), "cboMark");
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setMinimumWidth(min_width);
  if (mark_max > 0) box->lineEdit()->setMaxLength(mark_max);
  row->addWidget(box);
  row->addWidget(new QLabel(QStringLiteral("]"), parent));
  row->addStretch(1);
  return box;
}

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

void LockSendForm(bool locked, QPlainTextEdit* content, QWidget* template_button, bool templates,
                  std::initializer_list<QWidget*> editors) {
  content->setReadOnly(locked);
  template_button->setEnabled(!locked && templates);
  for (QWidget* editor : editors) editor->setEnabled(!locked);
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
