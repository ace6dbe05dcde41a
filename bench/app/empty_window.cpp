// bench_app's yardstick: a plain Qt Widgets program that shows an empty
// window of the main window's size and says so, linking nothing of ours.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "window_shown.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(980, 680);
  window.show();
  quillon::bench::SayWhenShown(window);
  return 0;
}
