// What the send pages' windows share in showing their controller's state:
// the coloured status line, the signature list, the content edit with a
// refused word selected, and the hourglass while a check runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pages/sms_send_controller.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace quillon {

void ShowStatusIn(QLabel* label, const std::string& text, TStatusColour colour);
// The saved signatures as the list's items; the text being typed stays.
void ShowMarksIn(QComboBox* box, const std::vector<std::string>& marks);
// Focuses the edit and selects the word, when there is one.
void FocusContentIn(QPlainTextEdit* edit, std::optional<TWordSelection> selection);
// Shows or takes back the hourglass; `shown` is the window's record of
// whether it shows it, so that each show is taken back exactly once.
void ShowWaitCursor(bool& shown, bool on);

}  // namespace quillon
