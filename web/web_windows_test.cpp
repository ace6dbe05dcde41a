// The provider's pages in a real browser (Qt WebEngine, offscreen), served
// by the provider simulator: what a page sees of the script object, the
// material window, the profession chooser and the assistant.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

#include "core/services/portal_links.h"
#include "gui/qt_dispatcher.h"
#include "screenshot_check.h"
#include "tools/provider_sim/simulator.h"
#include "web/assistant_window.h"
#include "web/external_container.h"
#include "web/mms_more_window.h"
#include "web/profession_select.h"
#include "web/web_environment.h"
#include "web/web_home_page.h"
#include "web/web_views.h"
#include "web_test_support.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMaterialPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>彩信素材</title></head>
<body style="font-family: sans-serif; background: #f4f8fc">
<h2 style="color: #1c5fa8">彩信素材 · 图片</h2>
<p><img src="photo.jpg" width="160" style="border: 1px solid #888"> <img src="photo.jpg" width="120"></p>
<p><a href="#">新年快乐</a> · <a href="#">生日祝福</a> · <a href="#">铃声 ring.mid</a></p>
</body></html>)";

constexpr const char* kTradesPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>行业</title></head>
<body style="font-family: sans-serif; margin: 0; background: #eef3f8">
<div style="background: #2b6cb0; color: white; padding: 14px; font-size: 22px">请选择行业</div>
<table style="margin: 16px; border-spacing: 8px">
<tr><td style="background: #fde8c8; padding: 16px"><a id="food" href="#"
  onclick="window.external.DataMarket('检索结果共12条 餐饮'); return false">餐饮 (12)</a></td>
<td style="background: #d7f0d2; padding: 16px"><a href="#">服装 (8)</a></td></tr>
<tr><td style="background: #e4dcf5; padding: 16px"><a href="#">教育 (5)</a></td>
<td style="background: #f8d7da; padding: 16px"><a href="#">物流 (9)</a></td></tr></table>
</body></html>)";

constexpr const char* kAssistantPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head>
<body style="border: 4px solid red; overflow: scroll"><h3>小秘书</h3><p>今天的提醒</p></body></html>)";

class WebPagesTest : public ::testing::Test {
 protected:
  WebPagesTest() {
    auto write = [this](const char* name, const std::string& text) {
      platform::WriteFileAtomically(web_.path() / name, text);
    };
    write("probe.html", "<html><body><p>probe</p></body></html>");
    write("more.html",
          "<html><body><script>window.external.GetData(location.origin + '/web/material.html', 'more', "
          "'素材');</script></body></html>");
    write("material.html", kMaterialPage);
    write("trades.html", kTradesPage);
    write("assistant.html", kAssistantPage);
    fs::copy_file(testing::SourceDir() / "core/mms/testdata/photo.jpg", web_.path() / "photo.jpg");
    sim_.SetWebDir(web_.path().string());
    sim_.Start();
    TWebEnvironment environment;
    environment.dispatcher = &dispatcher_;
    environment.TrustedOrigins = [origin = OriginOf(sim_.BaseUrl())] { return std::vector<std::string>{origin}; };
    SetWebEnvironment(std::move(environment));
  }
  ~WebPagesTest() override {
    CloseMMSMoreWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetWebEnvironment({});
  }

  // Loads `url` in the view and waits until it has loaded.
  static bool Load(QWebEngineView& view, const std::string& url) {
    bool loaded = false;
    auto connection = QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
    view.setUrl(QUrl(QString::fromStdString(url)));
    const bool ok = testing::WaitFor([&] { return loaded; });
    QObject::disconnect(connection);
    return ok;
  }
  // The page's own view: the view's address changes before the load starts.
  static bool LoadedAt(QWebEngineView* view, const std::string& url) {
    if (!view || view->url() != QUrl(QString::fromStdString(url)) || view->page()->isLoading()) return false;
    const QString state = testing::RunScript(view->page(), "document.readyState + ' ' + location.href").toString();
    return QUrl(state.section(' ', 1)) == QUrl(QString::fromStdString(url)) && state.startsWith("complete");
  }
  // A frame painted after the load.
  static void Settle() { testing::WaitFor([] { return false; }, 400); }

  platform::TempDir web_{"quillon-web-pages"};
  sim::ProviderSimulator sim_;
  QtDispatcher dispatcher_;
};

TEST_F(WebPagesTest, ATrustedPageSeesExactlyTheThreeMethods) {
  QWebEngineView view;
  TExternalContainer container(&view);
  ASSERT_TRUE(Load(view, sim_.WebUrl() + "probe.html"));
  EXPECT_EQ(testing::RunScript(view.page(), "Object.keys(window.external).sort().join(',')").toString(),
            "DataMarket,GetData,SetFormHandle");
  EXPECT_EQ(testing::RunScript(view.page(), "typeof window.external.GetData").toString(), "function");
  EXPECT_THROW(TNulWBContainer(nullptr), std::invalid_argument);
}

// A call that fails tells the page: its promise is rejected with the
// program's text, while one that works resolves.
TEST_F(WebPagesTest, AFailedCallRejectsThePagesPromiseWithItsText) {
  QWebEngineView view;
  TExternalContainer container(&view);
  ASSERT_TRUE(Load(view, sim_.WebUrl() + "probe.html"));
  testing::RunScript(view.page(),
                     "window.answers = [];"
                     "window.external.GetData('新年快乐', 'text', '')"
                     "  .then(function () { answers.push('done'); }, function (e) { answers.push(e.message); });"
                     "window.external.GetData('', 'video', '')"
                     "  .then(function () { answers.push('done'); }, function (e) { answers.push(e.message); }); 1");
  ASSERT_TRUE(testing::WaitFor(
      [&] { return testing::RunScript(view.page(), "answers.length").toInt() == 2; }));
  // No MMS page takes the text here.
  EXPECT_EQ(testing::RunScript(view.page(), "answers.join('|')").toString(), "彩信页面没有打开|done");
}

TEST_F(WebPagesTest, APageOfAnotherOriginHasNoScriptObjectAndIsNotHeard) {
  QWebEngineView view;
  TExternalContainer container(&view);
  // The same server, reached under another name.
  const std::string other = "http://localhost:" + std::to_string(sim_.Port()) + "/web/probe.html";
  ASSERT_TRUE(Load(view, other));
  EXPECT_EQ(testing::RunScript(view.page(), "typeof window.external").toString(), "undefined");
  // Straight through the channel's transport: the object ignores it.
  testing::RunScript(view.page(),
                     "new QWebChannel(qt.webChannelTransport, function (c) {"
                     " c.objects.external.GetData(location.origin + '/web/material.html', 'more', 'x'); }); 1");
  testing::WaitFor([] { return false; }, 1000);
  EXPECT_EQ(MMSMoreWindow(), nullptr);
}

TEST_F(WebPagesTest, MoreOpensTheMaterialWindowWhichIsReusedUntilClosed) {
  QWebEngineView view;
  TExternalContainer container(&view);
  ASSERT_TRUE(Load(view, sim_.WebUrl() + "more.html"));
  ASSERT_TRUE(testing::WaitFor([] { return MMSMoreWindow() != nullptr; }));
  QPointer<TfrmMMSMore> window = MMSMoreWindow();
  EXPECT_EQ(window->windowTitle(), "素材");
  EXPECT_EQ(window->wbMore->contextMenuPolicy(), Qt::NoContextMenu);
  ASSERT_TRUE(testing::WaitFor([&] { return LoadedAt(window->wbMore, sim_.WebUrl() + "material.html"); }));
  EXPECT_NE(window->Container(), nullptr);
  Settle();
  testing::SaveAndCheckScreenshot(*window, testing::ScreenshotDir() / "mms-material-window.png");

  // A second call: the same window, new caption, new page.
  ASSERT_TRUE(ShowMMSMoreWindow(sim_.WebUrl() + "probe.html", "更多素材"));
  EXPECT_EQ(MMSMoreWindow(), window.data());
  EXPECT_EQ(window->windowTitle(), "更多素材");
  EXPECT_TRUE(testing::WaitFor([&] { return LoadedAt(window->wbMore, sim_.WebUrl() + "probe.html"); }));

  // Closed by the user: the next call makes a fresh one, here without a page.
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  ASSERT_TRUE(ShowMMSMoreWindow("", "空"));
  ASSERT_NE(MMSMoreWindow(), nullptr);
  testing::WaitFor([] { return false; }, 500);
  EXPECT_NE(MMSMoreWindow()->Container(), nullptr);
  EXPECT_TRUE(MMSMoreWindow()->wbMore->url().isEmpty());
}

class FakeFrame : public TMMSTarget {
 public:
  void AddImageFile(const std::string& path) override { calls.push_back("image " + path); }
  void AddMusicFile(const std::string& path) override { calls.push_back("music " + path); }
  void SetFrameText(const std::string& text) override { calls.push_back("text " + text); }
  std::vector<std::string> calls;
};

TEST_F(WebPagesTest, APictureChosenInTheMaterialWindowReachesTheFrameAndTheWindowCloses) {
  FakeFrame frame;
  TMMSTargetRegistration registration(frame);
  ASSERT_TRUE(ShowMMSMoreWindow(sim_.WebUrl() + "material.html", "素材"));
  QPointer<TfrmMMSMore> window = MMSMoreWindow();
  ASSERT_TRUE(testing::WaitFor([&] { return LoadedAt(window->wbMore, sim_.WebUrl() + "material.html"); }));
  testing::RunScript(window->wbMore->page(),
                     "window.external.GetData(location.origin + '/web/photo.jpg', 'Images', 'photo.jpg'); 1");
  ASSERT_TRUE(testing::WaitFor([&] { return !frame.calls.empty(); }));
  EXPECT_EQ(frame.calls, std::vector<std::string>{"image " + MaterialFolder() + "photo.jpg"});
  EXPECT_EQ(MMSMoreWindow(), nullptr);
}

TEST_F(WebPagesTest, TheChooserLoadsTheConfiguredPageAndTakesTheTradeItHandsBack) {
  platform::TempDir dir("quillon-web-ini");
  const std::string ini = (dir.path() / "web.ini").string();
  platform::WriteFileAtomically(ini, "[Profession]\r\nurl=" + sim_.WebUrl() + "trades.html\r\n");
  TfrmProfessionSelect chooser(nullptr, ini);
  chooser.tmrOpenUrl->setInterval(10);
  chooser.show();
  ASSERT_TRUE(testing::WaitFor([&] { return LoadedAt(chooser.wbProfession, sim_.WebUrl() + "trades.html"); }));
  Settle();
  testing::SaveAndCheckScreenshot(chooser, testing::ScreenshotDir() / "profession-chooser.png");
  testing::RunScript(chooser.wbProfession->page(), "document.getElementById('food').click(); 1");
  ASSERT_TRUE(testing::WaitFor([&] { return chooser.result() == QDialog::Accepted && !chooser.isVisible(); }));
  EXPECT_EQ(chooser.Profession(), "餐饮");

  // Without web.ini the page stays empty; the user can only close it.
  TfrmProfessionSelect empty(nullptr, (dir.path() / "missing.ini").string());
  empty.tmrOpenUrl->setInterval(10);
  QTimer::singleShot(800, &empty, [&] {
    EXPECT_TRUE(empty.wbProfession->url().isEmpty());
    empty.reject();
  });
  EXPECT_EQ(empty.exec(), QDialog::Rejected);
  EXPECT_TRUE(empty.Profession().empty());
}

TEST_F(WebPagesTest, TheAssistantOpensTheSignedLinkWithoutBorderOrScrollBars) {
  TServerSettings settings = sim_.Settings();
  settings.QuillonAccount = sim_.WebUrl() + "assistant.html?%s";
  const std::string url = TPortalLinks(settings, [] { return std::int64_t{1700000000}; }).GetAssistantPageURL("P1001");
  std::vector<std::string> saved;
  TFrmSMSAssistant::Services s;
  s.Url = url;
  s.Today = [] { return std::string("2026-12-15"); };
  s.SaveChoice = [&](const std::string& value) { saved.push_back(value); };
  QPointer<TFrmSMSAssistant> window = ShowAssistantWindow(nullptr, s);
  ASSERT_TRUE(testing::WaitFor([&] { return LoadedAt(window->wb1, url); }));
  EXPECT_EQ(ShowAssistantWindow(nullptr, s), window.data()) << "made once";
  ASSERT_TRUE(testing::WaitFor([&] {
    return testing::RunScript(window->wb1->page(),
                              "getComputedStyle(document.body).borderTopStyle + ' ' + "
                              "getComputedStyle(document.body).overflow")
               .toString() == "none hidden";
  }));
  const auto calls = sim_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().Service, "web");
  EXPECT_EQ(calls.front().Operation, "assistant.html");
  EXPECT_EQ("?" + calls.front().Params.at("query"), url.substr(url.find('?')));

  window->chkTodayNotice->setChecked(true);
  window->close();
  EXPECT_EQ(saved, std::vector<std::string>{"2026-12-15"});
}

// The windows close with the main window (CloseAssistantWindow at its
// close): the choice of the day is saved as at any close.
TEST_F(WebPagesTest, TheAssistantClosesWithTheProgramAndKeepsTheChoice) {
  std::vector<std::string> saved;
  TFrmSMSAssistant::Services s;
  s.Url = sim_.WebUrl() + "assistant.html";
  s.Today = [] { return std::string("2026-12-16"); };
  s.SaveChoice = [&](const std::string& value) { saved.push_back(value); };
  QPointer<TFrmSMSAssistant> window = ShowAssistantWindow(nullptr, s);
  ASSERT_TRUE(window && window->isVisible());
  window->chkTodayNotice->setChecked(true);
  CloseAssistantWindow();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(saved, std::vector<std::string>{"2026-12-16"});
  CloseAssistantWindow();  // none open: nothing to do
}

// As root with the browser's sandbox on, no page can show: every window
// that would show one says why and what the user can do, in its place.
TEST_F(WebPagesTest, AsRootWithTheSandboxOnTheWindowsSayWhatToDo) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root's browser needs its sandbox off";
  const std::string kept = std::getenv("QTWEBENGINE_DISABLE_SANDBOX") ? std::getenv("QTWEBENGINE_DISABLE_SANDBOX") : "";
  ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
  const auto notice_of = [](QWidget* window) {
    auto* label = window->findChild<QLabel*>(QStringLiteral("lbWebPagesAsRoot"));
    // What the user reads: the break marks in the variable's name show nothing.
    return label && label->isVisibleTo(window) ? label->text().remove(QChar(0x200B)) : QString();
  };
  TfrmWebHome home;
  EXPECT_EQ(home.EmbWBHome, nullptr);
  home.Open(sim_.WebUrl() + "probe.html");  // nothing to open
  TFrmSMSAssistant::Services s;
  s.Url = sim_.WebUrl() + "assistant.html";
  QPointer<TFrmSMSAssistant> assistant = ShowAssistantWindow(nullptr, s);
  ASSERT_TRUE(assistant) << "the assistant still comes, to say why no page shows";
  EXPECT_EQ(assistant->wb1, nullptr);
  for (QWidget* window : {static_cast<QWidget*>(&home), static_cast<QWidget*>(assistant.data())}) {
    const QString notice = notice_of(window);
    EXPECT_TRUE(notice.contains(QStringLiteral("普通用户"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1"))) << notice.toStdString();
  }
  assistant->resize(560, 430);
  testing::SaveAndCheckScreenshot(*assistant, testing::ScreenshotDir() / "web-assistant-as-root.png");
  CloseAssistantWindow();
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", kept.c_str(), 1);
  EXPECT_TRUE(sim_.Calls().empty()) << "nothing was fetched";
}

// The notice that stands in a page's place wraps to the column it is in:
// the MMS page's material column is 150 pixels at its narrowest, and there
// the notice once ran past the window's edge. Where there is room its
// lines keep a readable length, in the middle, and the variable's name is
// one word.
TEST(WebPagesAsRootNoticeTest, WrapsToItsColumn) {
  for (const int width : {150, 260, 900}) {
    SCOPED_TRACE(width);
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WebPagesAsRootNotice(&column, "test"));
    column.setFixedSize(width, 560);
    column.show();
    QCoreApplication::processEvents();
    auto* notice = column.findChild<QLabel*>(QStringLiteral("lbWebPagesAsRoot"));
    ASSERT_NE(notice, nullptr);
    const QRect at(notice->mapTo(&column, QPoint(0, 0)), notice->size());
    EXPECT_TRUE(column.rect().contains(at)) << "the notice at " << at.x() << "," << at.y() << " " << at.width() << "x"
                                           << at.height();
    EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << "the text is cut";
    EXPECT_LE(notice->width(), 420);
    EXPECT_LE(std::abs(at.left() - (width - at.right() - 1)), 1) << "not in the middle";
    // What the user reads, the variable's name whole once the break marks
    // (which show nothing) are gone.
    EXPECT_TRUE(notice->text().remove(QChar(0x200B)).contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")));
    if (width == 900) {
      EXPECT_FALSE(notice->text().contains(QChar(0x200B))) << "the name is broken where it fits whole";
    }
    if (width == 150) {
      testing::SaveAndCheckScreenshot(column, testing::ScreenshotDir() / "web-as-root-notice-narrow.png");
    }
  }
}

// The demo's "更多彩信素材" page: a ring tone's card is a picture's card with
// a note in the picture's place, not a strip of text stretched to the
// pictures' height.
TEST_F(WebPagesTest, TheDemoMaterialCardsAreAllOneSize) {
  QWebEngineView view;
  view.resize(640, 420);
  view.show();
  ASSERT_TRUE(Load(view, sim_.DemoUrl() + "material-more.html"));
  const QStringList sizes =
      testing::RunScript(view.page(),
                         "Array.prototype.map.call(document.querySelectorAll('.item'), function (e) {"
                         "  var r = e.getBoundingClientRect(); return Math.round(r.width) + 'x' + Math.round(r.height);"
                         "}).join(' ')")
          .toString()
          .split(' ');
  ASSERT_EQ(sizes.size(), 3) << sizes.join(' ').toStdString();
  EXPECT_EQ(sizes.count(sizes.front()), 3) << sizes.join(' ').toStdString();
  Settle();
  testing::SaveAndCheckScreenshot(view, testing::ScreenshotDir() / "web-demo-material-more.png");
}

}  // namespace
}  // namespace quillon
