#include "app/program_pages.h"

#include "app/links.h"
#include "core/config/app_context.h"
#include "core/send/send_env.h"
#include "core/send/send_mgr.h"
#include "core/services/portal_links.h"
#include "pages/send_services.h"
#include "pages/sms_send_page.h"

namespace quillon {

TSmsSendController::Services GroupSendServices(TfrmQuillon& window, AppContext& context) {
  TSmsSendController::Services s;
  // Made in RunProgram right after the context, ended after the window.
  if (TSendTaskThreadMgr* tasks = context.Find<TSendTaskThreadMgr>()) {
    FillProviderServices(s, MakeSendEnv(context), *tasks);
  }
  s.Login = [&context] { return context.LoginState().Snapshot(); };
  s.Settings = [&context] { return context.ServerSettings().Snapshot(); };
  s.SetNavigationEnabled = [&window](bool on) { window.SetNavigationEnabled(on); };
  s.RefreshBalance = [&window] { window.RefreshBalance(); };
  s.SetGroupSendRunning = [&context](bool on) { context.flags().GroupSendRunning = on; };
  s.SetHistoryChanged = [&context] { context.flags().HistoryChanged = true; };
  s.ClearExcelHandOff = [&context] { context.ExcelHandOffMode().Set({}); };
  return s;
}

TModulePage GroupSendPage(AppContext& context, Dispatcher& dispatcher, TSmsSendController::Services services) {
  TModulePage page;
  page.Create = [&dispatcher, services = std::move(services)](QWidget* panel) -> QWidget* {
    return new TfrmSmsSend(services, dispatcher, panel);
  };
  page.Show = [&context](QWidget* form) {
    auto* page = static_cast<TfrmSmsSend*>(form);
    if (context.TakeCustomerDataChanged(AppContext::TreePage::kGroupSend)) page->ReloadGroupTree();
    page->ShowPage();
  };
  page.ShowContentLimit = [](QWidget* form) { static_cast<TfrmSmsSend*>(form)->ShowContentLimit(); };
  return page;
}

void RegisterProgramPages(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  window.RegisterPage(kModuleGroupSend, GroupSendPage(context, dispatcher, GroupSendServices(window, context)));

  // The online service: the portal's signed link in the browser.
  TModulePage online;
  online.Open = [&context] {
    const TServerSettings settings = context.ServerSettings().Snapshot();
    const std::string pid = context.LoginState().Read([](const T3GInfo& l) { return l.PID; });
    OpenWebLink(TPortalLinks(settings).BuildSignedURL(pid, settings.OnlineURL));
  };
  window.RegisterPage(kModuleOnline, std::move(online));
}

}  // namespace quillon
