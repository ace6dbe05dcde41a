// main() of the widget tests (quillon_add_qt_test): one QApplication for
// every test. Without a platform chosen it runs offscreen, so that listing
// and running the tests needs no display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

namespace {

QtMessageHandler previous_handler = nullptr;

// The offscreen platform says for every window shown that it cannot pass
// size hints on; that is expected and would drown real warnings.
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints"))) return;
  if (previous_handler) previous_handler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  previous_handler = qInstallMessageHandler(FilterMessages);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
