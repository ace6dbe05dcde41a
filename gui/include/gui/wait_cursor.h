// The hourglass for as long as the object lives, while the window thread
// does something the user has to wait for (a database read).
#pragma once

#include <QApplication>

namespace quillon {

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace quillon
