/*
 * Tests the search dialog on screen: every way of closing it, with the result code and the trimmed
 * query that survives the close; the exact-match choice with a screenshot; and the spacing of
 * captions, picture and fields measured in dialog coordinates.
 */
#include "app/customers/sms_query_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <functional>

#include "screenshot_check.h"

namespace quillon {
namespace {

// Each case gets a fresh shown dialog, types padded text, closes it one way and checks that it is
// hidden, its result, and that Query still returns the trimmed text.
TEST(SmsQueryDialogTest, OkCancelAndTheTitleBarClose) {
  struct Case {
    const char* name;
    std::function<void(TfrmSmsQuery&)> act;
    int result;
  };
  const Case cases[] = {
      {"确定", [](TfrmSmsQuery& d) { QTest::mouseClick(d.btnOK, Qt::LeftButton); }, QDialog::Accepted},
      {"Enter", [](TfrmSmsQuery& d) { QTest::keyClick(d.edtMobile, Qt::Key_Return); }, QDialog::Accepted},
      {"取消", [](TfrmSmsQuery& d) { QTest::mouseClick(d.btnCancel, Qt::LeftButton); }, QDialog::Rejected},
      {"the title line's close button", [](TfrmSmsQuery& d) { QTest::mouseClick(d.btnClose, Qt::LeftButton); },
       QDialog::Rejected},
      {"Escape", [](TfrmSmsQuery& d) { QTest::keyClick(d.edtCustName, Qt::Key_Escape); }, QDialog::Rejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmSmsQuery dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The name is set directly and the mobile typed key by key, so both routes into the fields are
    // trimmed by Query.
    dialog.edtCustName->setText("  张 三 ");  // typed text, blanks and all
    QTest::keyClicks(dialog.edtMobile, " 1380000 ");
    c.act(dialog);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), c.result);
    const TSmsQuery query = dialog.Query();
    EXPECT_EQ(query.CustName, "张 三");
    EXPECT_EQ(query.Mobile, "1380000");
    // No case touches the radios, so the dialog's default of fuzzy must hold.
    EXPECT_FALSE(query.Precise) << "fuzzy by default";
  }
}

TEST(SmsQueryDialogTest, ExactMatchAndScreenshot) {
  TfrmSmsQuery dialog;
  EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint)) << "it draws its own title line";
  EXPECT_EQ(dialog.lblTitle->text(), "Quillon-客户查询");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.edtCustName->setText("张三");
  // A click on the exact radio is enough to flip Precise, since the two radios exclude each other.
  QTest::mouseClick(dialog.rbPrecisionMatch, Qt::LeftButton);
  EXPECT_TRUE(dialog.Query().Precise);
  testing::ExpectTextsWhole(dialog);
  testing::SaveAndCheckScreenshot(dialog, testing::ScreenshotDir() / "customer-query.png");
}

// The captions stand apart from the picture before them and from the
// fields after them, and the fields from each other.
TEST(SmsQueryDialogTest, TheCaptionsTouchNeitherThePictureNorTheFields) {
  TfrmSmsQuery dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Maps a widget's origin into the dialog, so rectangles from different layouts compare in one
  // frame.
  const auto rect = [&](const QWidget* w) { return QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size()); };
  const QRect picture = rect(dialog.imgBack);
  const QRect name = rect(dialog.edtCustName);
  const QRect mobile = rect(dialog.edtMobile);
  QList<QRect> captions;
  // The two form captions are the only labels ending in a colon; the title label is left out this
  // way.
  for (const QLabel* label : dialog.findChildren<QLabel*>()) {
    if (label->text().endsWith(':')) captions << rect(label);
  }
  ASSERT_EQ(captions.size(), 2);
  // The picture's own drawing, not the label it sits in.
  const int picture_right = picture.center().x() + dialog.imgBack->pixmap().width() / 2;
  for (const QRect& caption : captions) {
    // The gap to the picture is measured from the drawn icon's right edge, not from its label's.
    EXPECT_GE(caption.left() - picture_right, 8) << "the picture";
    EXPECT_GE(name.left() - caption.right(), 6) << "a field";
  }
  EXPECT_GE(mobile.top() - name.bottom(), 4) << "the two fields";
}

}  // namespace
}  // namespace quillon
