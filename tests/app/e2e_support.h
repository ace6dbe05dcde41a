// The provider simulator and the program's real provider services, as the
// end-to-end tests of the main program use them.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/demo_home.h"
#include "app/login_dialog.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/program_pages.h"
#include "core/account/account_threads.h"
#include "core/config/app_context.h"
#include "gui/qt_dispatcher.h"
#include "platform/temp_dir.h"
#include "test_support.h"
#include "tools/provider_sim/simulator.h"

namespace quillon::testing {

class ProviderFixture : public ::testing::Test {
 protected:
  ProviderFixture() : context_(QuietContext()) {
    sim_.Start();
    context_.ServerSettings().Set(sim_.Settings());
    threads_ = std::make_unique<TAccountThreads>(MakeAccountEnv(context_, dispatcher_, []() -> db::Connection {
      throw std::runtime_error("no user database in this test");
    }));
  }
  // Also joins the account workers before the dispatcher goes.
  ~ProviderFixture() override { threads_.reset(); }

  TLoginServices Services() { return ProviderLoginServices(context_, *threads_); }
  // The main window over the scratch program folder `program`, with the
  // program's pages, logged in as the simulator's demo user and shown;
  // `adjust` changes its options before it is made.
  std::unique_ptr<TfrmQuillon> DemoWindow(const platform::TempDir& program, const platform::TempDir& locks,
                                          const std::function<void(TfrmQuillon::Options&)>& adjust = {}) {
    std::string error;
    const std::string bin = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_TRUE(PrepareProgramFolder(Folder(program), sim_.Settings(), bin, &error)) << error;
    context_.LoginState().Update([](T3GInfo& l) { l.NoCommandLine = 1; });
    TfrmQuillon::Options options;
    options.ProgramDir = Folder(program);
    options.LockDir = locks.path();
    options.Services = Services();
    options.OnLoginShown = [](TfrmSMSLogin& d) {
      d.cboUserName->setCurrentText("demo");
      d.edtUserPwd->setText("demo123");
      QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    };
    if (adjust) adjust(options);
    auto window = std::make_unique<TfrmQuillon>(context_, dispatcher_, std::move(options));
    RegisterProgramPages(*window, context_, dispatcher_);
    EXPECT_TRUE(window->StartUp());
    window->show();
    return window;
  }
  int CallsOf(const std::string& operation, int action = 0) const {
    int n = 0;
    for (const auto& call : sim_.Calls()) n += call.Operation == operation && call.ActionCode == action;
    return n;
  }

  sim::ProviderSimulator sim_;
  AppContext context_;
  QtDispatcher dispatcher_;
  std::unique_ptr<TAccountThreads> threads_;
};

}  // namespace quillon::testing
