#include "app/program_pages.h"

#include "app/change_grp_dialog.h"
#include "app/data_update_dialog.h"
#include "app/import_excel_window.h"
#include "app/links.h"
#include "app/main_window.h"
#include "app/sms_import_data.h"
#include "core/config/app_context.h"
#include "core/config/numbers.h"
#include "core/db/data_module.h"
#include "core/services/portal_links.h"
#include "gui/import_openers.h"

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

  // The older product's data import, docked: no button leads here, a
  // SwitchModule(kModuleImport) does.
  TModulePage import;
  import.Create = [&window, &context](QWidget* panel) -> QWidget* {
    auto* form = new TfrmSmsImportData(ProgramImportServices(window, context), nullptr, panel);
    form->SetDocked(true);
    return form;
  };
  window.RegisterPage(kModuleImport, std::move(import));
}

TImportOpeners ProgramImportOpeners(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  TImportOpeners openers;
  openers.access = [&window, &context](QWidget* parent) {
    return ShowSmsImportData(parent, ProgramImportServices(window, context));
  };
  openers.older_installation =
      OlderInstallationOpener(context, dispatcher, [&window] { return window.DataModule(); });
  openers.excel = [&window, &context, &dispatcher](QWidget* parent, int group_id, const QString& group_name) {
    TDataM* data = window.DataModule();
    if (!data) return TImportResult{};
    TImportExcelServices services;
    services.Db = &data->ASQLite3DB();
    services.OpenWorkerDb = [data] { return data->OpenWorkerConnection(); };
    services.CustomerDataChanged = [&context] { context.SetCustomerDataChanged(true); };
    services.Prefixes = TOperatorPrefixes::FromLogin(context.LoginState().Snapshot());
    TImportExcelDialogs dialogs;
    dialogs.ChooseGroup = [data](QWidget* owner) { return ChooseGroup(data->ASQLite3DB(), owner); };
    return OpenExcelImport(parent, group_id, group_name, dispatcher, std::move(services), std::move(dialogs));
  };
  return openers;
}

}  // namespace quillon

