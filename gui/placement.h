// Where the program's small dialogs appear.
#pragma once

class QWidget;

namespace quillon {

// Centres the window on the screen its parent is on (or the primary one).
void CentreOnScreen(QWidget* window);

// Moves the window to (left, top); -1 for either centres it instead.
void PlaceWindow(QWidget* window, int left, int top);

}  // namespace quillon
