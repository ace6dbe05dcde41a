// Update runs with the real wizard on the offscreen platform, its buttons
// clicked as a user would: the run reaches the wizard only through the
// window thread's dispatcher, as in Meridel.
#include <QPushButton>
#include <QTest>

#include "gui/qt_dispatcher.h"
#include "skin/skin_page_control.h"
#include "update_run_fixture.h"
#include "updater/wizard.h"
#include "updater/wizard_model.h"

namespace quillon::updater {
namespace {

// Passes every call to the wizard; after the action text that starts the
// download, the user closes the wizard before the run goes on.
class ClosingUser final : public IUpdateUI {
 public:
  ClosingUser(IUpdateUI& ui, Dispatcher& window, std::function<void()> close)
      : ui_(ui), window_(window), close_(std::move(close)) {}
  std::string close_on;

  void ShowOnPage(int page, bool update_available) override { ui_.ShowOnPage(page, update_available); }
  void TakeOffer(const TNewVerInfo& offer) override { ui_.TakeOffer(offer); }
  void SetActionText(const std::string& text) override {
    ui_.SetActionText(text);
    if (!close_on.empty() && text.find(close_on) != std::string::npos) window_.Invoke(close_);
  }
  void SetProgressMax(int maximum) override { ui_.SetProgressMax(maximum); }
  void SetProgressPos(int position) override { ui_.SetProgressPos(position); }
  void SetResultPage() override { ui_.SetResultPage(); }
  void ShowUpdateError(const std::string& text) override { ui_.ShowUpdateError(text); }
  bool AskForShutMain() override { return ui_.AskForShutMain(); }
  bool AskExcelRetry() override { return ui_.AskExcelRetry(); }
  TWizardHandShakes& HandShakes() override { return ui_.HandShakes(); }

 private:
  IUpdateUI& ui_;
  Dispatcher& window_;
  std::function<void()> close_;
};

class WizardRun : public UpdateRun {
 protected:
  WizardRun() {
    TWizardOptions options;
    options.SkinFile = QUILLON_WIZARD_SKIN;
    options.WebSite = "https://quillon.example/";
    options.OpenLink = [](std::string_view) { return true; };
    wizard_ = std::make_unique<TdlgWizard>(model_, std::move(options));
  }

  QPushButton* Button(const char* name) { return wizard_->findChild<QPushButton*>(name); }
  int Page() { return wizard_->findChild<skin::TKZSkinPageControl*>("pgUI")->ActivePageIndex(); }
  // Waits until the wizard shows `page`, then clicks Next.
  bool NextOn(int page) {
    if (!QTest::qWaitFor([&] { return wizard_->isVisible() && Page() == page && Button("btnNext")->isEnabled(); },
                         20000)) {
      return false;
    }
    QTest::mouseClick(Button("btnNext"), Qt::LeftButton);
    return true;
  }

  // Runs with the wizard; `user` clicks while the run goes on. True when
  // the run ended the program.
  bool RunWithWizard(std::vector<std::string> args, const std::function<void()>& user, std::string close_on = {}) {
    PrepareValues(std::move(args));
    TUpdateLog log(values_.UpdaterDir, [](const std::string&) {});
    log.TurnOn();
    bool ended = false;
    TUpdateRunParts parts = Parts(ended);
    TDispatchedUpdateUI dispatched(model_, window_);
    ClosingUser ui(dispatched, window_, [this] { wizard_->close(); });
    ui.close_on = std::move(close_on);
    {
      TUpdateThread thread(values_, log, ui, window_, parts);
      thread.Start();
      user();
      if (!QTest::qWaitFor([&] { return ended; }, 30000)) return false;
    }
    return true;
  }

  QtDispatcher window_;
  TWizardModel model_;
  std::unique_ptr<TdlgWizard> wizard_;
};

TEST_F(WizardRun, AnUpdateIsAppliedThroughTheWizardsPages) {
  Publish({{"a.txt", "new A"}, {"b.txt", "new B"}});
  ASSERT_TRUE(RunWithWizard(Manual(), [&] {
    ASSERT_TRUE(NextOn(cnsPageWelcome));
    ASSERT_TRUE(NextOn(cnsPageUpdateDetail));
    // The progress page holds Next back until the run is done; "完成"
    // on the success page closes the wizard and lets the run end.
    ASSERT_TRUE(NextOn(cnsPageUpdateOK)) << Log();
  }));
  EXPECT_EQ(Read(home_ / "a.txt"), "new A") << Log();
  EXPECT_EQ(Read(home_ / "b.txt"), "new B");
  EXPECT_NE(Tag().find("Version=2.0.0.0"), std::string::npos);
  EXPECT_FALSE(wizard_->isVisible());
  EXPECT_FALSE(model_.HandShakes().RunCancelled);
}

TEST_F(WizardRun, ClosingTheWizardDuringTheDownloadLeavesEveryFileAsItWas) {
  Publish({{"a.txt", "new A"}});
  ASSERT_TRUE(RunWithWizard(
      Manual(),
      [&] {
        ASSERT_TRUE(NextOn(cnsPageWelcome));
        ASSERT_TRUE(NextOn(cnsPageUpdateDetail));
      },
      "正在下载文件"));
  EXPECT_TRUE(model_.HandShakes().RunCancelled);
  EXPECT_EQ(Read(home_ / "a.txt"), "old A");
  EXPECT_FALSE(fs::exists(home_ / "a.txt.kzBak"));
  EXPECT_NE(Log().find("升级被取消."), std::string::npos) << Log();
  EXPECT_EQ(Log().find("开始更新文件..."), std::string::npos);
}

}  // namespace
}  // namespace quillon::updater
