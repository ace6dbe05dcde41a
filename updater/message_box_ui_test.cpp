// The run's two questions as message boxes: no owner, on top, the answer
// of the pressed button, and No or Cancel for Escape.
#include "updater/message_box_ui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "gui/msg_box.h"
#include "screenshot_check.h"

namespace quillon::updater {
namespace {

// Answers the next modal box with `answer` after checking it.
void AnswerNextBox(const char* object_name, const char* caption, const char* screenshot,
                   const std::function<void(TMessageDialog&)>& answer) {
  QTimer::singleShot(0, [=] {
    auto* box = dynamic_cast<TMessageDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), object_name);
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8(caption));
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    if (screenshot) testing::SaveAndCheckScreenshot(*box, testing::ScreenshotDir() / screenshot);
    answer(*box);
  });
}

TEST(UpdateMessageBoxes, AnswerWithTheButtonAndRefuseOnEscape) {
  InlineDispatcher window;
  TMessageBoxUpdateUI ui(window);
  const auto first = [](TMessageDialog& box) { box.Buttons().front()->click(); };
  const auto escape = [](TMessageDialog& box) { QTest::keyClick(&box, Qt::Key_Escape); };
  const auto close = [](TMessageDialog& box) { box.close(); };

  AnswerNextBox("askForShutMain", kAskForShutMainCaption, "updater-ask-shut-main.png", first);
  EXPECT_TRUE(ui.AskForShutMain());
  AnswerNextBox("askForShutMain", kAskForShutMainCaption, nullptr, escape);
  EXPECT_FALSE(ui.AskForShutMain());
  AnswerNextBox("excelWarning", kExcelWarningCaption, "updater-excel-warning.png", first);
  EXPECT_TRUE(ui.AskExcelRetry());
  AnswerNextBox("excelWarning", kExcelWarningCaption, nullptr, close);
  EXPECT_FALSE(ui.AskExcelRetry());
}

}  // namespace
}  // namespace quillon::updater
