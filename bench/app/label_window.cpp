// bench_app's yardstick: a plain Qt Widgets program that shows a window of
// the main window's size with a label and a button in Chinese, at the
// default font the main program uses too, and says so; it links nothing of
// ours. This is the least any program with such a window does: beyond an
// empty window it sets up fontconfig and Qt's font database, and finds and
// shapes glyphs for Chinese text.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "window_shown.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("短信群发"));
  window.resize(980, 680);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("请输入您的用户名和密码"), &window));
  layout->addWidget(new QPushButton(QStringLiteral("确 定"), &window));
  layout->addStretch();
  window.show();
  quillon::bench::SayWhenShown(window);
  return 0;
}
