// The update wizard on the offscreen platform, driven by a fake run on a
// worker thread exactly as the real run drives it: through the window
// thread's dispatcher, waiting on the hand-shakes.
#include "updater/wizard.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "gui/qt_dispatcher.h"
#include "platform/temp_dir.h"
#include "screenshot_check.h"
#include "skin/skin_page_control.h"
#include "skin/skin_progress_bar.h"

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;

// The wizard with the real skin, recording its log and the links it opens.
struct Wizard {
  // Defaults to the real skin and a sample web site. OpenLink records the address instead of
  // opening it and reports success. The window's log and the model's log land in the same vector.
  explicit Wizard(fs::path skin = QUILLON_WIZARD_SKIN, std::string web_site = "https://quillon.example/") {
    TWizardOptions options;
    options.SkinFile = std::move(skin);
    options.WebSite = std::move(web_site);
    options.OpenLink = [this](std::string_view url) {
      opened.emplace_back(url);
      return true;
    };
    options.Log = [this](const std::string& line) { log.push_back(line); };
    window = std::make_unique<TdlgWizard>(model, std::move(options));
  }

  template <typename T = QWidget>
  T* Find(const char* name) {
    T* found = window->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Reads the active page from the page control, so it checks what the window shows rather than
  // what the model holds.
  int Page() { return Find<skin::TKZSkinPageControl>("pgUI")->ActivePageIndex(); }
  void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }

  // Declared before the model and the window, whose callbacks write into them.
  std::vector<std::string> log;
  std::vector<std::string> opened;
  TWizardModel model{[this](const std::string& line) { log.push_back(line); }};
  std::unique_ptr<TdlgWizard> window;
};

// A run on its own thread that reaches the wizard only through the
// dispatcher, as the update run does.
struct FakeRun {
  // Members are built in declaration order, so ui is bound to this object's dispatcher before the
  // thread, declared last, starts the script on the worker.
  FakeRun(Wizard& w, std::function<void(IUpdateUI&)> script)
      : ui(w.model, window), thread([this, script = std::move(script)] {
          script(ui);
          done = true;
        }) {}
  // qWaitFor keeps processing events while it waits, so the run's dispatched calls still execute.
  // After the body ends, the jthread member joins the finished thread.
  ~FakeRun() {
    // A run still waiting must not hold the test: close what it waits on.
    EXPECT_TRUE(QTest::qWaitFor([this] { return done.load(); }, 10000));
  }
  QtDispatcher window;
  TDispatchedUpdateUI ui;
  std::atomic<bool> done{false};
  std::jthread thread;
};

TEST(Wizard, AnUpdateGoesFromWelcomeThroughProgressToSuccess) {
  Wizard w;
  std::atomic<int> stage{0};
  FakeRun run(w, [&](IUpdateUI& ui) {
    TNewVerInfo offer;
    offer.AppName = "Quillon";
    offer.UpdateMemoDetail = "群发更快";
    ui.TakeOffer(offer);
    ui.ShowOnPage(cnsPageWelcome, true);
    ui.WaitForProgressPage();
    stage = 1;
    ui.SetActionText("下载文件列表文件.");
    ui.SetProgressMax(10);
    for (int i = 1; i <= 4; ++i) ui.SetProgressPos(i);
    ui.SetResultPage();
    stage = 2;
    ui.WaitForClose();
  });
  // The run's ShowOnPage reaches the window only through the event loop, which qWaitFor keeps
  // turning.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.window->isVisible(); }));
  EXPECT_EQ(TdlgWizard::Current(), w.window.get());
  EXPECT_EQ(w.window->windowTitle(), "Quillon 升级");
  EXPECT_TRUE(w.window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(w.Page(), cnsPageWelcome);

  w.Click("btnNext");
  EXPECT_EQ(w.Page(), cnsPageUpdateDetail);
  EXPECT_EQ(w.Find<QLabel>("lblCaption")->text(), "新版Quillon添加了如下功能：");
  EXPECT_EQ(w.Find<QTextEdit>("redtUpdateInfo")->toPlainText(), " 群发更快");
  EXPECT_EQ(stage.load(), 0);  // the run still waits

  w.Click("btnNext");
  EXPECT_EQ(w.Page(), cnsPageUpdatepg);
  EXPECT_FALSE(w.Find<QPushButton>("btnNext")->isEnabled());
  EXPECT_TRUE(w.Find<QPushButton>("btnCancel")->isEnabled());
  // The progress page released the run, which now drives the window to the success page through
  // the dispatcher.
  ASSERT_TRUE(QTest::qWaitFor([&] { return stage == 2; }));

  EXPECT_EQ(w.Page(), cnsPageUpdateOK);
  EXPECT_EQ(w.Find<QLabel>("lblUpdateSuccess")->text(), "恭喜您，升级已经成功！");
  EXPECT_EQ(w.Find<QLabel>("lbTaskName")->text(), "下载文件列表文件.");
  // Ten, not four, because SetResultPage fills the bar to its maximum.
  EXPECT_EQ(w.Find<skin::TKZSkinProgressBar>("BarMain")->Position(), 10);
  EXPECT_EQ(w.Find<QPushButton>("btnNext")->text(), "完成");
  EXPECT_FALSE(w.Find<QPushButton>("btnCancel")->isEnabled());

  w.Click("btnNext");
  EXPECT_FALSE(w.window->isVisible());
  EXPECT_TRUE(w.model.Closed());
  EXPECT_FALSE(w.model.HandShakes().RunCancelled);
  EXPECT_EQ(TdlgWizard::Current(), nullptr);
  // Only the first three pages write log lines, so the success page adds none.
  EXPECT_EQ(w.log, (std::vector<std::string>{"SetActivePage cnsPageWelcome", "SetActivePage cnsPageUpdateDetail",
                                             "SetActivePage cnsPageUpdatepg"}));
}

TEST(Wizard, WithoutAnUpdateTheFirstNextLeadsToPageThree) {
  Wizard w;
  FakeRun run(w, [](IUpdateUI& ui) {
    ui.ShowOnPage(cnsPageWelcome, false);
    ui.WaitForClose();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.window->isVisible(); }));
  // Without an update, the first Next skips straight to page 3.
  w.Click("btnNext");
  EXPECT_EQ(w.Page(), cnsPageNoUpdate);
  EXPECT_EQ(w.Find<QPushButton>("btnNext")->text(), "完成");
  EXPECT_FALSE(w.Find<QPushButton>("btnCancel")->isEnabled());
  // The run waits for the progress page that never comes: only the close
  // releases it, and finishing on page 3 by its button is no cancel.
  EXPECT_FALSE(w.model.HandShakes().ProgressReached.IsSet());
  w.Click("btnNext");
  // Finishing by Next closes the model, and FormClose releases ProgressReached.
  EXPECT_TRUE(w.model.HandShakes().ProgressReached.IsSet());
  EXPECT_FALSE(w.model.HandShakes().RunCancelled);
}

TEST(Wizard, TheErrorPageShowsItsTextAndConfirm) {
  Wizard w;
  FakeRun run(w, [](IUpdateUI& ui) {
    ui.ShowOnPage(cnsPageWelcome, true);
    ui.ShowUpdateError("网络错误");
  });
  // This run never waits for the close; it ends right after showing the error page.
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.done.load(); }));
  EXPECT_EQ(w.Page(), cnsPageUpdateErr);
  EXPECT_EQ(w.Find<QLabel>("lblErrInfo")->text(), "更新错误：网络错误!");
  EXPECT_EQ(w.Find<QPushButton>("btnNext")->text(), "确定");
  EXPECT_FALSE(w.Find<QPushButton>("btnCancel")->isEnabled());
}

TEST(Wizard, ClosingOnTheWelcomePageReleasesTheRunAndLaterCallsDoNothing) {
  Wizard w;
  std::atomic<bool> released{false}, asked{true};
  FakeRun run(w, [&](IUpdateUI& ui) {
    ui.ShowOnPage(cnsPageWelcome, true);
    ui.WaitForProgressPage();
    ui.WaitForClose();
    released = true;
    // What a run that has not yet seen the cancel does next.
    ui.SetActionText("下载文件列表文件.");
    ui.SetProgressPos(50);
    ui.ShowOnPage(cnsPageUpdatepg, true);
    ui.ShowUpdateError("网络错误");
    // A box here would wait for a click that never comes.
    asked = ui.AskForShutMain() || ui.AskExcelRetry();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.window->isVisible(); }));
  // Goes through closeEvent, as the close box does, which cancels the unfinished run and releases
  // both waits.
  w.window->close();  // the frame's close box
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.done.load(); }));
  EXPECT_TRUE(released);
  EXPECT_FALSE(asked);
  EXPECT_TRUE(w.model.HandShakes().RunCancelled);
  EXPECT_FALSE(w.window->isVisible());
  // The run's later calls found the model closed, so the page, task text, error text and bar keep
  // their first values.
  EXPECT_EQ(w.Page(), cnsPageWelcome);
  EXPECT_EQ(w.Find<QLabel>("lbTaskName")->text(), "当前更新内容：");
  EXPECT_EQ(w.Find<QLabel>("lblErrInfo")->text(), "");
  EXPECT_EQ(w.Find<skin::TKZSkinProgressBar>("BarMain")->Position(), 0);
}

TEST(Wizard, TheCancelButtonCancelsTheRun) {
  Wizard w;
  // No run here: the model is driven directly, and the window shows the progress page.
  w.model.ShowOnPage(cnsPageUpdatepg, true);
  w.Click("btnCancel");
  EXPECT_FALSE(w.window->isVisible());
  EXPECT_TRUE(w.model.HandShakes().Closed.IsSet());
  EXPECT_TRUE(w.model.HandShakes().RunCancelled);
}

TEST(Wizard, TheLinksOpenOnlyWebAddresses) {
  struct Case {
    const char* site;
    bool opens;
  } cases[] = {
      {"https://quillon.example/", true},
      {"HTTP://quillon.example/news", true},
      {"file:///etc/passwd", false},
      {"iexplore.exe", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    Wizard w(QUILLON_WIZARD_SKIN, c.site);
    for (const char* link : {"lblUrl", "lblUrlF"}) {
      QLabel* label = w.Find<QLabel>(link);
      EXPECT_EQ(label->text(), c.site);
      // Shows the page that holds this link before clicking it.
      w.model.ShowOnPage(std::string_view(link) == "lblUrl" ? cnsPageNoUpdate : cnsPageUpdateOK, true);
      w.opened.clear();
      QTest::mouseClick(label, Qt::LeftButton);
      EXPECT_EQ(w.opened, c.opens ? std::vector<std::string>{c.site} : std::vector<std::string>{})
          << c.site << " " << link;
    }
  }
}

TEST(Wizard, AMissingOrDamagedSkinLeavesAPlainFrameAndALogLine) {
  platform::TempDir dir;
  const fs::path damaged = dir.path() / "Default.skn";
  std::ofstream(damaged, std::ios::binary) << "not a skin at all";
  for (const fs::path& skin : {dir.path() / "missing.skn", damaged}) {
    Wizard w(skin);
    // A failed load leaves a plain frame at the client size and one log line naming the file, and
    // the wizard still pages normally.
    EXPECT_FALSE(w.window->Skinned());
    EXPECT_EQ(w.window->size(), QSize(kWizardClientWidth, kWizardClientHeight));
    ASSERT_EQ(w.log.size(), 1u) << skin;
    EXPECT_NE(w.log[0].find(skin.string()), std::string::npos) << w.log[0];
    w.model.ShowOnPage(cnsPageWelcome, true);
    w.Click("btnNext");
    EXPECT_EQ(w.Page(), cnsPageUpdateDetail);
  }
  // The real skin loads without writing any log line.
  Wizard real;
  EXPECT_TRUE(real.window->Skinned());
  EXPECT_TRUE(real.log.empty());
}

// Every page with the real skin, for a person to judge.
TEST(Wizard, Screenshots) {
  Wizard w;
  TNewVerInfo offer;
  offer.AppName = "Quillon 2.1";
  offer.UpdateMemoDetail = "群发短信速度提高一倍；\r\n新增生日祝福自动发送。";
  w.model.TakeOffer(offer);
  w.model.ShowOnPage(cnsPageWelcome, true);
  w.model.SetActionText("当前更新内容：quillon");
  w.model.SetProgressMax(100);
  w.model.SetProgressPos(40);
  const char* names[kWizardPageCount] = {"welcome", "features", "progress", "no-update", "success", "error"};
  for (int page = 0; page < kWizardPageCount; ++page) {
    // The error page is reached through ShowUpdateError so that it carries its text; the other
    // pages use SetPage.
    if (page == cnsPageUpdateErr) {
      w.model.ShowUpdateError("网络错误，更新文件下载失败");
    } else {
      w.model.SetPage(page);
    }
    // Lets the window repaint before the screenshot is taken.
    QTest::qWait(10);
    SCOPED_TRACE(names[page]);
    // With a skin, the window keeps its design size on every page.
    EXPECT_EQ(w.window->size(), QSize(kWizardWindowWidth, kWizardWindowHeight));
    testing::SaveAndCheckScreenshot(*w.window, testing::ScreenshotDir() / ("update-wizard-" +
                                                                         std::string(names[page]) + ".png"));
  }
}

}  // namespace
}  // namespace quillon::updater
