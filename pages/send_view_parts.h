// What the send pages' windows share in showing their controller's state:
// the coloured status line, the signature list, the content edit with a
// refused word selected, and the hourglass while a check runs.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "pages/sms_send_controller.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QWidget;

namespace quillon {

// The signature row "签名：[ … ]" at the end of `row`, its editable list
// named "cboMark" (its text at most `mark_max` characters when above 0),
// then the row's stretch.
QComboBox* AddMarkRow(QHBoxLayout* row, QWidget* parent, int mark_max, int min_width);

void ShowStatusIn(QLabel* label, const std::string& text, TStatusColour colour);
// The saved signatures as the list's items; the text being typed stays.
void ShowMarksIn(QComboBox* box, const std::vector<std::string>& marks);
// Focuses the edit and selects the word, when there is one.
void FocusContentIn(QPlainTextEdit* edit, std::optional<TWordSelection> selection);
// A send page's form held while a send is checked and submitted: the
// content stays readable but takes no edits, every other editor (the
// recipient tools, signature, header and footer, address, template button)
// is off. The template button comes back only when `templates` is set.
void LockSendForm(bool locked, QPlainTextEdit* content, QWidget* template_button, bool templates,
                  std::initializer_list<QWidget*> editors);
// Shows or takes back the hourglass; `shown` is the window's record of
// whether it shows it, so that each show is taken back exactly once.
void ShowWaitCursor(bool& shown, bool on);

}  // namespace quillon
