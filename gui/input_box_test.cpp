/*
 * Checks the form's default texts, how CreateInputForm maps its arguments onto the widgets, the
 * length limit with its fallback, that blank input cannot be confirmed, and what InputBox returns
 * and leaves in `value` for each way of closing the modal.
 */
#include "gui/input_box.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "modal_helper.h"

namespace quillon {
namespace {

using testing::ModalAs;
using testing::WithModal;

TEST(InputBox, FormShowsCaptionPromptAndSelectedValue) {
  TfrmSmsInputForm plain;
  EXPECT_EQ(plain.windowTitle(), "输入");
  EXPECT_EQ(plain.lbTitle->text(), "请输入密码:");
  EXPECT_EQ(plain.btnOK->text(), "确 定");
  EXPECT_EQ(plain.btncancel->text(), "取 消");

  // A limit of 0 takes the default; the starting value must come back selected.
  auto form = CreateInputForm("客户资料密码", "请输入客户资料密码:", "旧密码", 0, true);
  EXPECT_EQ(form->windowTitle(), "客户资料密码");
  EXPECT_EQ(form->lbTitle->text(), "请输入客户资料密码:");
  EXPECT_EQ(form->edtInput->text(), "旧密码");
  EXPECT_EQ(form->edtInput->selectedText(), "旧密码");
  EXPECT_EQ(form->edtInput->echoMode(), QLineEdit::Password);
  EXPECT_EQ(CreateInputForm("c", "p", "", 0, false)->edtInput->echoMode(), QLineEdit::Normal);
}

TEST(InputBox, MaximumLength) {
  struct Case {
    int max;
    int expected;
  } cases[] = {{0, 30}, {-5, 30}, {50, 50}, {4, 4}};
  for (const auto& c : cases) {
    auto form = CreateInputForm("c", "p", "", c.max, false);
    form->show();
    // Sixty keys exceed every limit in the table, so the text stops at exactly the expected
    // length.
    QTest::keyClicks(form->edtInput, QString(60, 'x'));
    EXPECT_EQ(form->edtInput->text().size(), c.expected) << c.max;
  }
}

TEST(InputBox, BlankInputKeepsTheFormOpen) {
  auto form = CreateInputForm("c", "p", "", 0, false);
  form->show();
  // Three spaces trim to nothing, so neither the OK click nor Return may close the form.
  QTest::keyClicks(form->edtInput, "   ");
  QTest::mouseClick(form->btnOK, Qt::LeftButton);
  EXPECT_TRUE(form->isVisible());
  QTest::keyClick(form->edtInput, Qt::Key_Return);
  EXPECT_TRUE(form->isVisible());

  // "   a" is no longer blank, so Return now accepts.
  QTest::keyClicks(form->edtInput, "a");
  QTest::keyClick(form->edtInput, Qt::Key_Return);  // Enter in the edit presses OK
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST(InputBox, ConfirmAndCancel) {
  // Builds a case's action on the modal: a null text leaves the starting value in the edit, any
  // other text replaces it before the button, key or close runs.
  auto type_and = [](QString text, std::function<void(TfrmSmsInputForm*)> then) {
    return [text, then](QWidget* w) {
      auto* form = ModalAs<TfrmSmsInputForm>(w);
      if (!text.isNull()) {
        form->edtInput->clear();
        form->edtInput->insert(text);  // as an input method commits it
      }
      then(form);
    };
  };
  auto ok = [](TfrmSmsInputForm* f) { QTest::mouseClick(f->btnOK, Qt::LeftButton); };
  auto cancel = [](TfrmSmsInputForm* f) { QTest::mouseClick(f->btncancel, Qt::LeftButton); };
  auto escape = [](TfrmSmsInputForm* f) { QTest::keyClick(f, Qt::Key_Escape); };
  auto close = [](TfrmSmsInputForm* f) { f->close(); };

  struct Case {
    const char* name;
    std::function<void(QWidget*)> act;
    bool confirmed;
    QString value;
  } cases[] = {
      {"typed and OK", type_and(" 新值 ", ok), true, " 新值 "},
      {"default text kept", type_and(QString(), ok), true, "默认"},
      {"cancel", type_and("丢弃", cancel), false, "默认"},
      {"escape", type_and("丢弃", escape), false, "默认"},
      {"close", type_and("丢弃", close), false, "默认"},
  };
  for (const auto& c : cases) {
    // Reset for each case: a rejected case must find it unchanged, and an accepted one gets the
    // edit's text with its spaces kept.
    QString value = "默认";
    EXPECT_EQ(WithModal(c.act, [&] { return InputBox("输入", "请输入:", value); }), c.confirmed) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}

}  // namespace
}  // namespace quillon
