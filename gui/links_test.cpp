#include "gui/links.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "qt_test_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

// Links from the server reach the desktop's browser only as web addresses.
TEST(IsWebLink, OnlyHttpAndHttpsWithAHost) {
  struct Case {
    const char* url;
    bool web;
  } cases[] = {
      {"http://provider.example/buy?jid=u1", true},
      {"HTTPS://Provider.example", true},
      {"  https://provider.example/  ", true},
      {"http://", false},
      {"http:///etc/passwd", false},
      {"https://?x=1", false},
      {"http:/provider.example", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://provider.example/", false},
      {"/usr/bin/xterm", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebLink(c.url), c.web) << c.url;
  EXPECT_FALSE(OpenWebLink("file:///etc/passwd"));
}

constexpr const char* kPortalLink =
    "https://portal.provider.example/online/service?pid=P-7&code=AC9&time=1715738400&sign=6f1e0c2b9a";

// A link the desktop cannot open is said in Chinese, its address in a field
// the user copies from: selected for Ctrl+C, and on the clipboard at a click.
TEST(LinkNotOpenedBox, SaysSoAndOffersTheAddressToCopy) {
  const auto box = CreateLinkNotOpenedBox(std::string("  ") + kPortalLink + " ");
  EXPECT_EQ(box->windowTitle(), "提示");
  auto* text = box->findChild<QLabel*>("lblLinkText");
  auto* field = box->findChild<QLineEdit*>("edtLink");
  auto* copy = box->findChild<QPushButton*>("btnCopyLink");
  ASSERT_TRUE(text && field && copy);
  EXPECT_EQ(text->text(), QString::fromUtf8(kLinkNotOpenedText));
  EXPECT_EQ(field->text(), kPortalLink);
  EXPECT_TRUE(field->isReadOnly());
  EXPECT_EQ(field->selectedText(), kPortalLink);

  box->resize(box->sizeHint());
  box->show();
  // The whole address in sight: a portal link is not cut off at the field's end.
  EXPECT_GE(field->contentsRect().width(), field->fontMetrics().horizontalAdvance(kPortalLink)) << field->width();
  testing::SaveAndCheckScreenshot(*box, testing::ScreenshotDir() / "link-not-opened.png");

  QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
  QTest::mouseClick(copy, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), kPortalLink);
  EXPECT_EQ(copy->text(), "已复制");
}

// The box comes only when the desktop did not open the link.
TEST(LinkNotOpenedBox, ComesOnlyWhenTheLinkWasNotOpened) {
  for (const bool opened : {true, false}) {
    SCOPED_TRACE(opened ? "opened" : "not opened");
    std::vector<std::string> asked;
    QStringList shown;
    const bool result = testing::WithModals(
        opened ? std::deque<std::function<void(QWidget*)>>{}
               : std::deque<std::function<void(QWidget*)>>{[&](QWidget* w) {
                   if (auto* field = w->findChild<QLineEdit*>("edtLink")) shown << field->text();
                   QTest::mouseClick(w->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
                 }},
        [&] {
          return OpenWebLinkOrTell(kPortalLink, nullptr, [&](std::string_view url) {
            asked.emplace_back(url);
            return opened;
          });
        });
    EXPECT_EQ(result, opened);
    EXPECT_EQ(asked, std::vector<std::string>{kPortalLink});
    EXPECT_EQ(shown, opened ? QStringList{} : QStringList{kPortalLink});
  }
}

}  // namespace
}  // namespace quillon
