#include "app/program_pages.h"

#include "app/import_excel_window.h"
#include "app/links.h"
#include "app/main_window.h"
#include "core/config/app_context.h"
#include "core/config/numbers.h"
#include "core/db/data_module.h"
#include "core/services/portal_links.h"

namespace quillon {

void RegisterProgramPages(TfrmQuillon& window, AppContext& context) {
  // The online service: the portal's signed link in the browser.
  TModulePage online;
  online.Open = [&context] {
    const TServerSettings settings = context.ServerSettings().Snapshot();
    const std::string pid = context.LoginState().Read([](const T3GInfo& l) { return l.PID; });
    OpenWebLink(TPortalLinks(settings).BuildSignedURL(pid, settings.OnlineURL));
  };
  window.RegisterPage(kModuleOnline, std::move(online));
}

TImportOpeners ProgramImportOpeners(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  TImportOpeners openers;
  openers.excel = [&window, &context, &dispatcher](QWidget* parent, int group_id, const QString& group_name) {
    TDataM* data = window.DataModule();
    if (!data) return TImportResult{};
    TImportExcelServices services;
    services.Db = &data->ASQLite3DB();
    services.OpenWorkerDb = [data] { return data->OpenWorkerConnection(); };
    services.CustomerDataChanged = [&context] { context.SetCustomerDataChanged(true); };
    services.Prefixes = TOperatorPrefixes::FromLogin(context.LoginState().Snapshot());
    // The group picker is wired here when it lands: TImportExcelDialogs::ChooseGroup.
    return OpenExcelImport(parent, group_id, group_name, dispatcher, std::move(services));
  };
  return openers;
}

}  // namespace quillon
