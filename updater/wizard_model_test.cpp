/*
 * Tests TWizardModel against a fake window that counts shows, close requests and change notices,
 * and tests TDispatchedUpdateUI against a queue dispatcher driven from a worker thread. The fake's
 * CloseWindow calls FormClose directly, as the real window's closeEvent does, so close paths run
 * the same way. Each case builds a fresh Fixture, whose constructor calls FormCreate once the
 * window has registered.
 */
#include "updater/wizard_model.h"

#include <gtest/gtest.h>

#include <thread>

namespace quillon::updater {
namespace {

// Records what the model asks of its window.
struct FakeWindow : IWizardWindow {
  explicit FakeWindow(TWizardModel& m) : model(m) { model.SetWindow(this); }
  void ShowWindow() override { ++shown; }
  void CloseWindow() override {
    ++close_requests;
    // Without this call a close request would never mark the model closed.
    model.FormClose();
  }
  void StateChanged() override { ++changes; }
  TWizardModel& model;
  int shown = 0, close_requests = 0, changes = 0;
};

struct Fixture {
  Fixture() { model.FormCreate(); }
  // Declaration order matters: log exists before the model's lambda can write to it, and the
  // window is built after the model it registers with.
  std::vector<std::string> log;
  TWizardModel model{[this](const std::string& line) { log.push_back(line); }};
  FakeWindow window{model};
};

TEST(WizardModel, EachPageSetsItsButtonsLogAndFinish) {
  struct Case {
    int page;
    const char* next;
    bool next_enabled, cancel_enabled, finished, progress_released;
    const char* log;
  } cases[] = {
      {cnsPageWelcome, "下一步", true, true, false, false, "SetActivePage cnsPageWelcome"},
      {cnsPageUpdateDetail, "下一步", true, true, false, false, "SetActivePage cnsPageUpdateDetail"},
      {cnsPageUpdatepg, "下一步", false, true, false, true, "SetActivePage cnsPageUpdatepg"},
      {cnsPageNoUpdate, "完成", true, false, false, false, nullptr},
      {cnsPageUpdateOK, "完成", true, false, true, false, nullptr},
      {cnsPageUpdateErr, "确定", true, false, true, false, nullptr},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Start from a page whose buttons differ from the case's.
    f.model.SetPage(c.page == cnsPageUpdatepg ? cnsPageNoUpdate : cnsPageUpdatepg);
    // Drops the starting page's log line, which exists when the start was the progress page, so
    // only the case's own line is compared.
    f.log.clear();
    // Read after the start page is set, because starting on the progress page has already set
    // ProgressReached. The other cases expect no change from this value.
    const bool released_before = f.model.HandShakes().ProgressReached.IsSet();
    f.model.SetPage(c.page);
    SCOPED_TRACE(c.page);
    EXPECT_EQ(f.model.Page(), c.page);
    EXPECT_EQ(f.model.NextCaption(), c.next);
    EXPECT_EQ(f.model.NextEnabled(), c.next_enabled);
    EXPECT_EQ(f.model.CancelEnabled(), c.cancel_enabled);
    EXPECT_EQ(f.model.Finished(), c.finished);
    if (c.progress_released) {
      EXPECT_TRUE(f.model.HandShakes().ProgressReached.IsSet());
    }
    // The progress case sets ProgressReached by design, so the unchanged-flag check does not
    // apply, and its log is not compared.
    if (c.page == cnsPageUpdatepg) continue;
    EXPECT_EQ(f.model.HandShakes().ProgressReached.IsSet(), released_before);
    EXPECT_EQ(f.log, c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{});
  }
  Fixture f;
  f.model.SetPage(cnsPageUpdateOK);
  // Out-of-range pages, above and below, leave the page as it was.
  f.model.SetPage(7);
  f.model.SetPage(-1);
  EXPECT_EQ(f.model.Page(), cnsPageUpdateOK);
}

TEST(WizardModel, NextGoesOnWithAnUpdateAndToPageThreeWithout) {
  struct Case {
    int from;
    bool update;
    int to;  // -1: the wizard closes
  } cases[] = {
      {cnsPageWelcome, true, cnsPageUpdateDetail},
      {cnsPageUpdateDetail, true, cnsPageUpdatepg},
      {cnsPageUpdatepg, true, cnsPageNoUpdate},
      {cnsPageWelcome, false, cnsPageNoUpdate},
      {cnsPageUpdateDetail, false, cnsPageNoUpdate},
      {cnsPageUpdatepg, false, cnsPageNoUpdate},
      {cnsPageNoUpdate, true, -1},
      {cnsPageUpdateOK, true, -1},
      {cnsPageUpdateErr, false, -1},
  };
  // Without an update every early page jumps to page 3. With one, the progress page moves on to 2
  // + 1, which is page 3 too. Next on a result page finishes, so its close does not cancel.
  for (const auto& c : cases) {
    Fixture f;
    f.model.ShowOnPage(c.from, c.update);
    f.model.NextClick();
    SCOPED_TRACE(std::to_string(c.from) + (c.update ? " with update" : " without"));
    if (c.to < 0) {
      EXPECT_TRUE(f.model.Closed());
      EXPECT_EQ(f.window.close_requests, 1);
      // Finishing is not cancelling.
      EXPECT_FALSE(f.model.HandShakes().RunCancelled);
    } else {
      EXPECT_FALSE(f.model.Closed());
      EXPECT_EQ(f.model.Page(), c.to);
    }
  }
}

TEST(WizardModel, ClosingReleasesBothHandShakesAndCancelsAnUnfinishedRun) {
  struct Case {
    int page;
    bool by_cancel;
    bool cancelled;
  } cases[] = {
      {cnsPageWelcome, true, true},
      {cnsPageWelcome, false, true},  // the window's close box
      {cnsPageUpdatepg, true, true},
      {cnsPageNoUpdate, false, true},  // no update found, and not finished by its button
      {cnsPageUpdateOK, false, false},
      {cnsPageUpdateErr, false, false},
  };
  // Each case closes either through CancelClick, which goes through the fake's CloseWindow, or
  // through FormClose alone, as the close box does. Only pages 4 and 5 count as finished.
  for (const auto& c : cases) {
    Fixture f;
    f.model.ShowOnPage(c.page, true);
    if (c.by_cancel) {
      f.model.CancelClick();
    } else {
      f.model.FormClose();
    }
    SCOPED_TRACE(c.page);
    EXPECT_TRUE(f.model.Closed());
    EXPECT_TRUE(f.model.HandShakes().ProgressReached.IsSet());
    EXPECT_TRUE(f.model.HandShakes().Closed.IsSet());
    EXPECT_EQ(f.model.HandShakes().RunCancelled.load(), c.cancelled);
  }
}

TEST(WizardModel, RunOperationsFillTheStateAndDoNothingOnceClosed) {
  Fixture f;
  TNewVerInfo offer;
  offer.Ver = "2.0.10";
  offer.AppName = "Quillon";
  f.model.TakeOffer(offer);
  f.model.ShowOnPage(cnsPageWelcome, true);
  EXPECT_EQ(f.window.shown, 1);
  f.model.SetActionText("下载最新版本信息文件...");
  f.model.SetProgressMax(250);
  f.model.SetProgressPos(100);
  EXPECT_EQ(f.model.ActionText(), "下载最新版本信息文件...");
  EXPECT_EQ(f.model.ProgressPos(), 100);
  f.model.SetResultPage();
  EXPECT_EQ(f.model.Page(), cnsPageUpdateOK);
  EXPECT_EQ(f.model.ProgressPos(), 250);
  f.model.ShowUpdateError("网络错误");
  EXPECT_EQ(f.model.Page(), cnsPageUpdateErr);
  EXPECT_EQ(f.model.ErrorText(), "更新错误：网络错误!");

  // After this cancel, every run call and button below must leave the counters, page, offer and
  // action text as they were.
  f.model.CancelClick();
  const int changes = f.window.changes;
  f.model.ShowOnPage(cnsPageWelcome, false);
  f.model.TakeOffer(TNewVerInfo{});
  f.model.SetActionText("x");
  f.model.SetProgressMax(1);
  f.model.SetProgressPos(1);
  f.model.SetResultPage();
  f.model.ShowUpdateError("y");
  f.model.NextClick();
  f.model.CancelClick();
  EXPECT_EQ(f.window.changes, changes);
  EXPECT_EQ(f.window.shown, 1);
  EXPECT_EQ(f.window.close_requests, 1);
  EXPECT_EQ(f.model.Page(), cnsPageUpdateErr);
  EXPECT_EQ(f.model.Offer().Ver, "2.0.10");
  EXPECT_EQ(f.model.ActionText(), "下载最新版本信息文件...");
}

TEST(WizardModel, ResultPageWithoutAnUpdateIsPageThree) {
  Fixture f;
  // No update was announced, so the result page is page 3, which does not count as finished.
  f.model.SetResultPage();
  EXPECT_EQ(f.model.Page(), cnsPageNoUpdate);
  EXPECT_FALSE(f.model.Finished());
}

TEST(WizardModel, FormShowFillsCaptionAndFeatureList) {
  struct Case {
    const char* memo;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"群发更快", {" 群发更快"}},
      {"群发更快\r\n生日祝福", {" 群发更快", "生日祝福"}},
      {"a\nb\rc", {" a", "b", "c"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    TNewVerInfo offer;
    offer.AppName = "Quillon 2.1";
    offer.UpdateMemoDetail = c.memo;
    f.model.TakeOffer(offer);
    f.model.FormShow();
    EXPECT_EQ(f.model.FeatureCaption(), "新版Quillon 2.1添加了如下功能：");
    EXPECT_EQ(f.model.FeatureLines(), c.lines) << c.memo;
  }
}

TEST(WizardModel, WithoutAWindowTheButtonsCloseTheModelItself) {
  // Built with no log and no window, so SetPage's log line and Changed's redraw are both skipped,
  // and the close goes straight to FormClose.
  TWizardModel model;
  model.FormCreate();
  model.ShowOnPage(cnsPageUpdateErr, false);
  model.NextClick();
  EXPECT_TRUE(model.Closed());
  EXPECT_FALSE(model.HandShakes().RunCancelled);
}

TEST(WizardHandShakes, AWaitingWorkerWakesWhenTheWizardReachesTheProgressPage) {
  Fixture f;
  f.model.ShowOnPage(cnsPageUpdateDetail, true);
  // Before the progress page the event is still unset, so a short wait times out.
  EXPECT_FALSE(f.model.HandShakes().ProgressReached.WaitFor(std::chrono::milliseconds(1)));
  std::jthread worker([&] { f.model.HandShakes().ProgressReached.Wait(); });
  // From the detail page with an update, Next reaches the progress page and sets the event,
  // releasing the worker; without that, the join would block.
  f.model.NextClick();
  worker.join();
  EXPECT_FALSE(f.model.HandShakes().Closed.IsSet());
}

// The worker's calls run on the window thread, in order, and it waits for each.
TEST(DispatchedUpdateUI, CallsRunOnTheWindowThread) {
  Fixture f;
  QueueDispatcher window;
  TDispatchedUpdateUI ui(f.model, window);
  std::atomic<bool> done{false};
  std::jthread worker([&] {
    ui.ShowOnPage(cnsPageWelcome, true);
    ui.SetProgressMax(10);
    ui.SetProgressPos(4);
    ui.ShowUpdateError("Socket");
    done = true;
  });
  // The test thread acts as the window thread here, and RunUntil must report that the worker
  // finished all four calls.
  EXPECT_TRUE(window.RunUntil([&] { return done.load(); }));
  EXPECT_EQ(f.model.ProgressPos(), 4);
  EXPECT_EQ(f.model.ErrorText(), "更新错误：Socket!");
  // The hand-shakes are the model's own, read without the window thread.
  EXPECT_FALSE(ui.Cancelled());
  // Setting the flag by hand shows that Cancelled reads the model's hand-shake directly.
  f.model.HandShakes().RunCancelled = true;
  EXPECT_TRUE(ui.Cancelled());
}

}  // namespace
}  // namespace quillon::updater
