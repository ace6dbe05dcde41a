// The provider simulator and the program's real provider services, as the
// end-to-end tests of the main program use them.
#pragma once

#include <memory>

#include "app/program.h"
#include "core/account/account_threads.h"
#include "core/config/app_context.h"
#include "gui/qt_dispatcher.h"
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
