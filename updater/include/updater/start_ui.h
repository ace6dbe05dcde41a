// The updater's windows at start: the message box that has no owner (a
// process id cannot own a window).
#pragma once

#include <string>

namespace quillon::updater {

// Shows a modal box with `caption`, `text` and an OK button, and returns
// when it is closed. Needs a QApplication.
void ShowStartError(const std::string& caption, const std::string& text);

}  // namespace quillon::updater
