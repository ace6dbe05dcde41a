/*
 * Builds the TModulePage entries that the main window switches between, one per module, and
 * registers them in RegisterProgramPages. Each factory fills a Services struct with lambdas that
 * capture the window, the AppContext and the Dispatcher by reference, so all three must outlive
 * every page and callback made here. Create builds a page's form inside the given panel, Show
 * refreshes it, and Close lets it finish. Pages share state through context.flags() and the
 * per-page customer-data-changed flags, which Show takes (reads and clears) to decide whether a
 * tree must be reloaded.
 */
#include "app/program_pages.h"

#include "app/account/sms_balance_notice.h"
#include "app/account/sms_my_option_page.h"
#include "app/account/sms_notice.h"
#include "app/customers/change_grp_dialog.h"
#include "app/customers/cust_black_list_panel.h"
#include "app/customers/sms_cust_page.h"
#include "app/history/sms_history_page.h"
#include "app/imports/data_update_dialog.h"
#include "app/imports/import_excel_window.h"
#include "app/imports/sms_import_data.h"
#include "app/links.h"
#include "app/main_window.h"
#include "app/receive/sms_receive_page.h"
#include "core/account/account_threads.h"
#include "core/config/app_context.h"
#include "core/config/error_log.h"
#include "core/config/numbers.h"
#include "core/config/paths.h"
#include "core/db/customer_password.h"
#include "core/db/data_module.h"
#include "core/db/user_files.h"
#include "core/send/batched_checks.h"
#include "core/send/send_env.h"
#include "core/send/send_mgr.h"
#include "core/services/local_time.h"
#include "core/services/portal_links.h"
#include "core/send/send_status.h"
#include "gui/grid_layout.h"
#include "gui/import_openers.h"
#include "pages/cust_birth_page.h"
#include "pages/cust_birth_services.h"
#include "pages/kz_mms_send_page.h"
#include "pages/per_send_window.h"
#include "pages/data_market_select.h"
#include "pages/send_services.h"
#include "pages/sms_cust_select_dialog.h"
#include "pages/sms_customdot.h"
#include "pages/sms_individuation_send_page.h"
#include "pages/sms_market_page.h"
#include "pages/sms_send_page.h"
#include "pages/wap_push_page.h"
#include "gui/msg_box.h"
#include "platform/module.h"
#include "web/mms_target.h"
#include "web/web_environment.h"
#include "web/web_views.h"

namespace quillon {

namespace {

// Shared by the group-send and WAP-push pages, which differ only in wap_push; both lambdas and
// provider services are bound here once, at the time of the call.
TSmsSendController::Services SendPageServices(TfrmQuillon& window, AppContext& context, bool wap_push) {
  TSmsSendController::Services s;
  // Made in RunProgram right after the context, ended after the window.
  if (TSendTaskThreadMgr* tasks = context.Find<TSendTaskThreadMgr>()) {
    FillProviderServices(s, MakeSendEnv(context), *tasks, wap_push);
  }
  // Login and Settings take a fresh snapshot on each call, so a page sees the current login and
  // server settings rather than the ones at registration.
  s.Login = [&context] { return context.LoginState().Snapshot(); };
  s.Settings = [&context] { return context.ServerSettings().Snapshot(); };
  s.SetNavigationEnabled = [&window](bool on) { window.SetNavigationEnabled(on); };
  s.RefreshBalance = [&window] { window.RefreshBalance(); };
  // These flags are read by other pages, e.g. AddressBookPage's DatabaseInUse checks
  // GroupSendRunning, and HistoryPage's Show consumes HistoryChanged.
  s.SetGroupSendRunning = [&context](bool on) { context.flags().GroupSendRunning = on; };
  s.SetHistoryChanged = [&context] { context.flags().HistoryChanged = true; };
  // Resets the Excel hand-off mode to its empty value; the marketing page clears this hook so its
  // sends leave the mode alone.
  s.ClearExcelHandOff = [&context] { context.ExcelHandOffMode().Set({}); };
  // The data module is looked up on each call, so a template can be chosen once the user database
  // is open even if it was closed at registration; with none, the result is no choice.
  s.ChooseTemplate = [&window]() -> std::optional<std::string> {
    TDataM* data = window.DataModule();
    if (!data) return std::nullopt;
    return ChooseTemplateText(*data, &window);
  };
  return s;
}

}  // namespace

// Group-send flavour: wap_push is false.
TSmsSendController::Services GroupSendServices(TfrmQuillon& window, AppContext& context) {
  return SendPageServices(window, context, false);
}

// WAP-push flavour: wap_push is true.
TSmsSendController::Services WapPushServices(TfrmQuillon& window, AppContext& context) {
  return SendPageServices(window, context, true);
}

TModulePage WapPushPage(AppContext& context, Dispatcher& dispatcher, TSmsSendController::Services services,
                        RecipientServicesFn recipients, TImportOpeners openers) {
  TModulePage page;
  // services, recipients and openers are moved into the lambda, so each call of Create hands the
  // page copies of the same bundle.
  page.Create = [&dispatcher, services = std::move(services), recipients = std::move(recipients),
                 openers = std::move(openers)](QWidget* panel) -> QWidget* {
    // recipients is called at Create time, so RecipientServices reads the data module when the
    // page is first built; an empty function gives a default recipient list.
    return new TFrmWapPush(services, dispatcher, panel, recipients ? recipients() : TRecipientList::Services{},
                           openers);
  };
  // Every Show callback relies on form having been made by this page's Create, which is why the
  // static_cast is allowed.
  page.Show = [&context](QWidget* form) {
    auto* page = static_cast<TFrmWapPush*>(form);
    // TakeCustomerDataChanged clears this page's flag, so one change elsewhere reloads the tree
    // once, on the next show.
    if (context.TakeCustomerDataChanged(AppContext::TreePage::kWapPush)) page->ReloadGroupTree();
    page->ShowPage();
  };
  page.ShowContentLimit = [](QWidget* form) { static_cast<TFrmWapPush*>(form)->ShowContentLimit(); };
  page.Close = [](QWidget* form) { static_cast<TFrmWapPush*>(form)->ClosePage(); };
  return page;
}

// Data is the data module at the moment of this call and may be null; callers run this from inside
// Create for that reason.
TRecipientList::Services RecipientServices(TfrmQuillon& window, AppContext& context, AppContext::TreePage page) {
  TRecipientList::Services s;
  s.Data = window.DataModule();
  s.Login = [&context] { return context.LoginState().Snapshot(); };
  s.SetCustomerDataChanged = [&context] { context.SetCustomerDataChanged(true); };
  // The captured page says which tree's flag is cleared; its result is dropped because the
  // caller's own tree is already current.
  s.ClearCustomerDataChanged = [&context, page] { context.TakeCustomerDataChanged(page); };
  // The blacklist check is bound now over a send environment made from the context at this point.
  s.CheckBlacklist = ProviderBlacklistCheck(MakeSendEnv(context));
  // Returns the window's hold object; the add-in's hand-offs wait while it is kept.
  s.HoldHandOffs = [&window] { return window.HoldHandOffs(); };
  return s;
}

// Same shape as WapPushPage, plus a HandOff entry that lets other pages and notices push numbers
// and content into the group-send form.
TModulePage GroupSendPage(AppContext& context, Dispatcher& dispatcher, TSmsSendController::Services services,
                          RecipientServicesFn recipients, TImportOpeners openers) {
  TModulePage page;
  // As in WapPushPage, the bundle is moved in once and handed to each created form.
  page.Create = [&dispatcher, services = std::move(services), recipients = std::move(recipients),
                 openers = std::move(openers)](QWidget* panel) -> QWidget* {
    return new TfrmSmsSend(services, dispatcher, panel, recipients ? recipients() : TRecipientList::Services{},
                           openers);
  };
  page.Close = [](QWidget* form) { static_cast<TfrmSmsSend*>(form)->ClosePage(); };
  // Reloads the group tree only when this page's customer-data flag was set, then shows the page.
  page.Show = [&context](QWidget* form) {
    auto* page = static_cast<TfrmSmsSend*>(form);
    // Taking the flag also clears it, so a second Show without new changes skips the reload.
    if (context.TakeCustomerDataChanged(AppContext::TreePage::kGroupSend)) page->ReloadGroupTree();
    page->ShowPage();
  };
  page.ShowContentLimit = [](QWidget* form) { static_cast<TfrmSmsSend*>(form)->ShowContentLimit(); };
  // Numbers are set before content on the form's controller; an empty content string comes from
  // the address book's hand-off.
  page.HandOff = [](QWidget* form, const std::string& numbers, const std::string& content) {
    auto& controller = static_cast<TfrmSmsSend*>(form)->Controller();
    controller.SetNumbers(numbers);
    controller.SetContent(content);
  };
  return page;
}

namespace {

// The marketing page (ShowSMSMarketPage): the group-send page's services
// with the data market's selection window and data.db's regions.
TModulePage MarketPage(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  // Starts from the group-send services so marketing sends go through the same provider and window
  // hooks.
  TfrmSMSMarket::Services s;
  s.Market.Send = GroupSendServices(window, context);
  // A null hook leaves the Excel hand-off mode untouched when this page sends.
  s.Market.Send.ClearExcelHandOff = nullptr;
  // The selection window is built per query from a fresh send environment, with the main window as
  // its owner.
  s.Market.SelectNumbers = [&window, &context, &dispatcher](const TMarketQuery& query) {
    return ChooseMarketNumbers(MakeSendEnv(context), dispatcher, &window, query);
  };
  // Both region lists come back empty when no data module is open, rather than failing.
  s.Provinces = [&window] {
    TDataM* data = window.DataModule();
    return data ? data->GetProvinceList() : std::vector<std::string>{};
  };
  s.Cities = [&window](const std::string& province) {
    TDataM* data = window.DataModule();
    return data ? data->GetCityList(province) : std::vector<std::string>{};
  };
  // Returns no trade when the browser engine cannot start or the web views module cannot be
  // loaded; each case shows a message, and the module error is also logged.
  s.ChooseTrade = [&window]() -> std::optional<std::string> {
    if (!WebEngineCanStart()) {
      MsgBox(QString::fromUtf8(kWebPagesAsRootText));
      return std::nullopt;
    }
    try {
      return WebViews().ChooseProfession(&window);
    } catch (const platform::TModuleError& e) {
      WriteErrorLog(e.what());
      MsgBox(QString::fromUtf8(kWebViewsMissingText));
      return std::nullopt;
    }
  };
  TModulePage page;
  // s is moved into the lambda once; every form is built from that same captured bundle.
  page.Create = [&dispatcher, s = std::move(s)](QWidget* panel) -> QWidget* {
    return new TfrmSMSMarket(s, dispatcher, panel);
  };
  page.Show = [](QWidget* form) { static_cast<TfrmSMSMarket*>(form)->ShowPage(); };
  page.ShowContentLimit = [](QWidget* form) { static_cast<TfrmSMSMarket*>(form)->ShowContentLimit(); };
  return page;
}

// Module 11: the birthday page over the provider, the user database and the
// main window. No button leads here; SwitchModule(kModuleBirthday) does.
TModulePage CustBirthPage(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  TModulePage page;
  // The whole services bundle is built inside Create, so the data-module lookups that are not
  // deferred happen when the page is first shown.
  page.Create = [&window, &context, &dispatcher](QWidget* panel) -> QWidget* {
    TCustBirthController::Services s;
    FillBirthProviderServices(s, MakeSendEnv(context), dispatcher);
    // Db looks the data module up on each call and yields null when none is open.
    s.Db = [&window]() -> db::Connection* {
      TDataM* data = window.DataModule();
      return data ? &data->ASQLite3DB() : nullptr;
    };
    // OpenWorkerDb is set only if a data module exists at creation; otherwise it keeps its
    // default.
    if (TDataM* data = window.DataModule()) s.OpenWorkerDb = [data] { return data->OpenWorkerConnection(); };
    s.ChooseTemplate = [&window]() -> std::optional<std::string> {
      TDataM* data = window.DataModule();
      if (!data) return std::nullopt;
      return ChooseTemplateText(*data, &window);
    };
    s.SetNavigationEnabled = [&window](bool on) { window.SetNavigationEnabled(on); };
    s.RefreshBalance = [&window] { window.RefreshBalance(); };
    s.SetHistoryChanged = [&context] { context.flags().HistoryChanged = true; };
    s.SetAgentSendRunning = [&context](bool on) { context.flags().AgentSendRunning = on; };
    // Sending state is forwarded only when the context holds a send-status object.
    s.SetSending = [&context](bool on) {
      if (TSMSSendStatus* status = context.Find<TSMSSendStatus>()) status->SetSending(on);
    };
    return new TFrmSMSCustBirth(std::move(s), dispatcher, panel);
  };
  // Reloads the groups when the birthday tree's customer-data flag was set since the last show.
  page.Show = [&context](QWidget* form) {
    auto* page = static_cast<TFrmSMSCustBirth*>(form);
    if (context.TakeCustomerDataChanged(AppContext::TreePage::kBirthday)) page->ReloadGroups();
    page->ShowPage();
  };
  return page;
}

// Module 7, the send history over the window's user database, the send
// status object and the portal's status pages; its resend over the
// provider's services.
TModulePage HistoryPage(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  // Two service bundles are built: s for the history view and r for its resend, which share the
  // worker database, folder, status and window hooks.
  TModulePage page;
  page.Create = [&window, &context, &dispatcher](QWidget* panel) -> QWidget* {
    TSMSHistoryController::Services s;
    // Read once at creation; without a data module OpenWorkerDb throws instead of returning a
    // connection, and UserDir keeps its default.
    TDataM* data = window.DataModule();
    if (data) {
      s.OpenWorkerDb = [data] { return data->OpenWorkerConnection(); };
      s.UserDir = data->UserDir();
    } else {
      s.OpenWorkerDb = []() -> db::Connection { throw std::runtime_error("用户数据库未打开"); };
    }
    // Points at the context's own status-name table, so the context must outlive the page.
    s.StatusNames = &context.StatusNames();
    s.Settings = [&context] { return context.ServerSettings().Snapshot(); };
    // Reads only the PID from the login state on each call.
    s.Pid = [&context] { return context.LoginState().Read([](const T3GInfo& l) { return l.PID; }); };
    s.Status = [&context] { return context.Find<TSMSSendStatus>(); };
    s.SetNavigationEnabled = [&window](bool on) { window.SetNavigationEnabled(on); };
    s.RefreshBalance = [&window] { window.RefreshBalance(); };
    // "重  发": the personalised pages' provider side over the same user files.
    THistoryResend::Services r;
    // r is filled after s so the copies below pick up s's finished values, including the throwing
    // OpenWorkerDb when no database is open.
    FillBirthProviderServices(r, MakeSendEnv(context), dispatcher);
    r.OpenWorkerDb = s.OpenWorkerDb;
    r.UserDir = s.UserDir;
    r.Status = s.Status;
    r.SetNavigationEnabled = s.SetNavigationEnabled;
    r.RefreshBalance = s.RefreshBalance;
    // Resend marks the same flag as the personalised and birthday pages, which AddressBookPage's
    // DatabaseInUse reads.
    r.SetAgentSendRunning = [&context](bool on) { context.flags().AgentSendRunning = on; };
    return new TfrmSMSHistory(std::move(s), dispatcher, panel, std::move(r));
  };
  // exchange(false) reads and clears HistoryChanged in one step, so a send flagged from any page
  // makes the next Show reload once.
  page.Show = [&context](QWidget* form) {
    static_cast<TfrmSMSHistory*>(form)->ShowPage(context.flags().HistoryChanged.exchange(false));
  };
  // Lets the window reload the history directly, without the changed-flag check.
  page.ReloadHistory = [](QWidget* form) { static_cast<TfrmSMSHistory*>(form)->ReloadHistory(); };
  return page;
}

// Module 0: the account options. No button leads here;
// SwitchModule(kModuleMyOption) does.
TModulePage MyOptionPage(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  // No Show or Close is set; only Create builds the options form.
  TModulePage page;
  page.Create = [&window, &context, &dispatcher](QWidget* panel) -> QWidget* {
    TMyOptionServices s;
    s.ChangeIdentity = ProviderIdentityChange(context);
    // The data module pointer is captured at creation; a null one makes every save report kError.
    s.SavePassword = [data = window.DataModule(), &context](bool on, const std::string& password) {
      if (!data) return TSaveOutcome::kError;
      db::Connection db = data->OpenWorkerConnection();
      // The cipher key is derived from the current server settings on each save, over a fresh
      // worker connection.
      const std::string key = MakeCipherKey(context.ServerSettings().Snapshot());
      return SaveCustomerPassword(db, on, password, key) ? TSaveOutcome::kSaved : TSaveOutcome::kFailed;
    };
    // Does nothing when the window's notice hooks carry no assistant callback.
    s.ShowAssistant = [&window] {
      if (const auto& show = window.NoticeHooks().ShowAssistant) show(&window);
    };
    return new TfrmSMSMyOption(context, dispatcher, std::move(s), panel);
  };
  return page;
}

// Module 8: the MMS page. Its button stays hidden and refuses (the
// provider keeps MMS paused); SwitchModule(kModuleMms) reaches it.
// The MMS page as the provider's material pages see it: registered while
// the page lives (a child of it), handing each choice to the current frame.
class TMmsPageTarget final : public QObject, public TMMSTarget {
 public:
  // QObject(page) makes the page the target's parent, so the target is deleted with the page;
  // page_ is declared before registration_, so it is set before the registration takes *this.
  explicit TMmsPageTarget(TfrmKZMMSSend* page) : QObject(page), page_(page), registration_(*this) {}
  // Each call goes straight to the page's current controller.
  void AddImageFile(const std::string& path) override { page_->Controller().AddImageFile(path); }
  void AddMusicFile(const std::string& path) override { page_->Controller().AddMusicFile(path); }
  void SetFrameText(const std::string& text) override { page_->Controller().SetFrameText(text); }

 private:
  TfrmKZMMSSend* page_;
  TMMSTargetRegistration registration_;
};

// Same Create and Show pattern as the group-send page, with MMS provider services and a material
// panel from the web views module.
TModulePage MmsPage(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  TModulePage page;
  page.Create = [&window, &context, &dispatcher](QWidget* panel) -> QWidget* {
    TfrmKZMMSSend::Services s;
    s.ProgramDir = ProgramDir();
    TMmsSendServices& send = s.Send;
    // The MMS provider services get the context's MMSSendRunning flag so they can mark a send in
    // progress.
    FillMmsProviderServices(send, MakeSendEnv(context), dispatcher, context.flags().MMSSendRunning);
    send.SetSending = [&context](bool on) {
      if (TSMSSendStatus* status = context.Find<TSMSSendStatus>()) status->SetSending(on);
    };
    send.SetNavigationEnabled = [&window](bool on) { window.SetNavigationEnabled(on); };
    send.SetHistoryChanged = [&context] { context.flags().HistoryChanged = true; };
    send.RefreshBalance = [&window] { window.RefreshBalance(); };
    send.SetExcelImportRunning = [&context](bool on) { context.flags().ExcelImportRunning = on; };
    s.Recipients = RecipientServices(window, context, AppContext::TreePage::kMms);
    s.Openers = ProgramImportOpeners(window, context, dispatcher);
    // Returns a notice widget instead of throwing when the browser cannot start or the web views
    // module fails to load, so the page still gets a panel.
    s.MaterialPanel = [](QWidget* parent) -> QWidget* {
      // As root without the browser's sandbox switched off, no page shows.
      if (!WebEngineCanStart()) return WebPagesAsRootNotice(parent, "MMS material page");
      try {
        return WebViews().NewMaterialPanel(parent);
      } catch (const platform::TModuleError& e) {
        return WebViewsMissingNotice(parent, e.what());
      }
    };
    // The form is built first so the target can be parented to it.
    auto* form = new TfrmKZMMSSend(std::move(s), dispatcher, panel);
    // Not leaked: the form owns the target through its QObject parent.
    new TMmsPageTarget(form);
    return form;
  };
  // Reloads the MMS group tree only when its customer-data flag was set.
  page.Show = [&context](QWidget* form) {
    auto* page = static_cast<TfrmKZMMSSend*>(form);
    if (context.TakeCustomerDataChanged(AppContext::TreePage::kMms)) page->ReloadGroupTree();
    page->ShowPage();
  };
  page.Close = [](QWidget* form) { static_cast<TfrmKZMMSSend*>(form)->ClosePage(); };
  return page;
}

// Module 6: the personalised page over the provider, the user database and
// the main window; it takes the add-in's personalised hand-off.
TModulePage PersonalPage(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  // This page also takes the add-in's Excel hand-off through LoadExcelText and ClearSendList.
  TModulePage page;
  page.Create = [&window, &context, &dispatcher](QWidget* panel) -> QWidget* {
    TfrmSMSIndividuationSend::Services services;
    TSMSIndividuationSendController::Services& s = services.Controller;
    FillBirthProviderServices(s, MakeSendEnv(context), dispatcher);
    // Db looks up the data module per call and returns null while none is open.
    services.Db = [&window]() -> db::Connection* {
      TDataM* data = window.DataModule();
      return data ? &data->ASQLite3DB() : nullptr;
    };
    // Worker connections and the customer picker exist only if a data module is open at creation.
    if (TDataM* data = window.DataModule()) {
      s.OpenWorkerDb = [data] { return data->OpenWorkerConnection(); };
      // Opens a modal picker over all customers; cancelling gives no selection rather than an
      // empty list.
      s.PickCustomers = [&window, data](const TCustQuery& query) -> std::optional<std::vector<TSMSSelectData>> {
        TfrmSmsCustSelect picker(*data, query, QStringLiteral("所有客户"), &window);
        if (picker.exec() != QDialog::Accepted) return std::nullopt;
        return picker.Selected();
      };
    }
    s.ChooseTemplate = [&window]() -> std::optional<std::string> {
      TDataM* data = window.DataModule();
      if (!data) return std::nullopt;
      return ChooseTemplateText(*data, &window);
    };
    s.SetNavigationEnabled = [&window](bool on) { window.SetNavigationEnabled(on); };
    s.RefreshBalance = [&window] { window.RefreshBalance(); };
    s.SetHistoryChanged = [&context] { context.flags().HistoryChanged = true; };
    // Read atomically, so the page sees a send that the birthday page or a history resend started.
    s.AgentSendRunning = [&context] { return context.flags().AgentSendRunning.load(); };
    s.SetAgentSendRunning = [&context](bool on) { context.flags().AgentSendRunning = on; };
    s.SetSending = [&context](bool on) {
      if (TSMSSendStatus* status = context.Find<TSMSSendStatus>()) status->SetSending(on);
    };
    s.HandOffMode = [&context] { return context.ExcelHandOffMode().Snapshot(); };
    s.ClearHandOffMode = [&context] { context.ExcelHandOffMode().Set({}); };
    // The add-in's hand-off waits while the page's own checks and reads run.
    s.HoldHandOffs = [&window] { return window.HoldHandOffs(); };
    // Order matters: setting the shared flag first and then taking this page's own keeps the other
    // trees due for reload while this one is not reloaded twice.
    s.CustomerDataChanged = [&context] {
      // The other pages' trees; this page's own is read again already.
      context.SetCustomerDataChanged(true);
      context.TakeCustomerDataChanged(AppContext::TreePage::kPersonalised);
    };
    return new TfrmSMSIndividuationSend(std::move(services), dispatcher, panel);
  };
  // Reloads this page's group tree only when another page changed customer data.
  page.Show = [&context](QWidget* form) {
    auto* page = static_cast<TfrmSMSIndividuationSend*>(form);
    if (context.TakeCustomerDataChanged(AppContext::TreePage::kPersonalised)) page->ReloadGroupTree();
    page->ShowPage();
  };
  // Passes the form's result for the given rows straight back to the caller.
  page.LoadExcelText = [](QWidget* form, const std::string& rows) {
    return static_cast<TfrmSMSIndividuationSend*>(form)->LoadExcelText(rows);
  };
  page.ClearSendList = [](QWidget* form) { static_cast<TfrmSMSIndividuationSend*>(form)->ClearSendList(); };
  return page;
}

// Module 1: the address book over the window's user database. Its
// blacklist panel's personalised send opens the quick personalised window
// with the provider services of the personalised page.
TModulePage AddressBookPage(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  // Unlike most pages, Create gives no form at all when no data module is open.
  TModulePage page;
  page.Create = [&window, &context, &dispatcher](QWidget* panel) -> QWidget* {
    TDataM* data = window.DataModule();
    if (!data) return nullptr;
    TfrmSmsCust::Services s;
    s.Data = data;
    s.Context = &context;
    s.SetNavigationEnabled = [&window](bool on) { window.SetNavigationEnabled(on); };
    // Hands numbers to the group-send page with no content, as a given hand-off.
    s.SendToGroupPage = [&window](const std::string& numbers) {
      window.HandOff({THandOff::TSource::kGiven, false, numbers, {}});
    };
    s.Openers = ProgramImportOpeners(window, context, dispatcher);
    s.GridLayoutPath = window.GridLayoutPath();
    s.BlackList = ProgramBlackListEnv(context, *data, dispatcher);
    // True while any group send, agent send or Excel import runs, so the address book can hold
    // back changes to the database.
    s.DatabaseInUse = [&context] {
      const auto& f = context.flags();
      return f.GroupSendRunning.load() || f.AgentSendRunning.load() || f.ExcelImportRunning.load();
    };
    // Each personalised send builds fresh provider services and writes its log over the data
    // module captured at creation.
    s.PersonalSend = [&context, &dispatcher, data](QWidget* parent, const std::vector<TImportDataInfo>& rows) {
      TPerSendController::Services p;
      FillBirthProviderServices(p, MakeSendEnv(context), dispatcher);
      FillPerSendLogServices(p, [data] { return data; });
      ShowPersonalSendWindow(parent, rows, std::move(p), dispatcher);
    };
    return new TfrmSmsCust(std::move(s), dispatcher, panel);
  };
  // The taken flag is passed to ShowPage, which decides what to reload.
  page.Show = [&context](QWidget* form) {
    static_cast<TfrmSmsCust*>(form)->ShowPage(context.TakeCustomerDataChanged(AppContext::TreePage::kAddressBook));
  };
  // The grid's column layout is saved under "CustGrid" before the page closes.
  page.Close = [&window](QWidget* form) {
    auto* page = static_cast<TfrmSmsCust*>(form);
    SaveGridLayout(page->GridHeader(), window.GridLayoutPath(), "CustGrid");
    page->ClosePage();
  };
  return page;
}

// Module 3: the receive box. No button leads here; SwitchModule(kModuleReceive)
// does.
TModulePage ReceivePage(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  TModulePage page;
  page.Create = [&window, &context, &dispatcher](QWidget* panel) -> QWidget* {
    TDataM* data = window.DataModule();
    // No receive page without a data module; Create returns null.
    if (!data) return nullptr;
    TSmsReceive::Services s;
    // Db hands back the data module's connection on each call.
    s.Db = [data] { return &data->ASQLite3DB(); };
    s.ProgramFolder = window.ProgramFolder();
    // The reply address is read once, when the form is built; later settings changes do not reach
    // it.
    s.PlanWapAddr = context.ServerSettings().Snapshot().PlanReplyWapAddr;
    // The worker-connection factory is passed separately from the services.
    return new TfrmSmsReceive(std::move(s), [data] { return data->OpenWorkerConnection(); }, dispatcher, panel);
  };
  page.Close = [](QWidget* form) { static_cast<TfrmSmsReceive*>(form)->ClosePage(); };
  return page;
}

}  // namespace

// Registers every module's page with the window; each factory below binds its services at this
// call, except where a lambda defers the work to Create.
void RegisterProgramPages(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  window.RegisterPage(kModuleCustomers, AddressBookPage(window, context, dispatcher));
  // The recipient services are wrapped in a lambda so they are built when the page is first
  // created, not now.
  window.RegisterPage(kModuleGroupSend,
                      GroupSendPage(context, dispatcher, GroupSendServices(window, context),
                                    [&window, &context] {
                                      return RecipientServices(window, context, AppContext::TreePage::kGroupSend);
                                    },
                                    ProgramImportOpeners(window, context, dispatcher)));
  // No button leads here while the provider keeps WAP push paused; a
  // SwitchModule(kModuleWapPush) does.
  window.RegisterPage(kModuleWapPush,
                      WapPushPage(context, dispatcher, WapPushServices(window, context),
                                  [&window, &context] {
                                    return RecipientServices(window, context, AppContext::TreePage::kWapPush);
                                  },
                                  ProgramImportOpeners(window, context, dispatcher)));
  window.RegisterPage(kModuleMarket, MarketPage(window, context, dispatcher));

  // The online module only opens a link; it builds no panel.
  window.RegisterPage(kModuleOnline, OnlinePage(context, &window));

  // The older product's data import, docked: no button leads here, a
  // SwitchModule(kModuleImport) does.
  TModulePage import;
  import.Create = [&window, &context](QWidget* panel) -> QWidget* {
    // The import form reads the data module on demand through the lambda.
    auto* form = new TfrmSmsImportData(ProgramImportServices(context, [&window] { return window.DataModule(); }),
                                       nullptr, panel);
    // Docked, the import form runs inside the module panel instead of as its own window.
    form->SetDocked(true);
    return form;
  };
  window.RegisterPage(kModuleImport, std::move(import));

  // The remaining modules come from the factories above, each registered under its module
  // constant.
  window.RegisterPage(kModuleBirthday, CustBirthPage(window, context, dispatcher));
  window.RegisterPage(kModuleHistory, HistoryPage(window, context, dispatcher));
  window.RegisterPage(kModuleMyOption, MyOptionPage(window, context, dispatcher));
  window.RegisterPage(kModulePersonal, PersonalPage(window, context, dispatcher));
  window.RegisterPage(kModuleReceive, ReceivePage(window, context, dispatcher));
  window.RegisterPage(kModuleMms, MmsPage(window, context, dispatcher));

  // "我的账户" (and the hidden "管理中心") and "充值优惠": the provider's
  // signed portal pages.
  window.RegisterPage(kModuleAccount, PortalPage(context, TPortalPageKind::kAccount));
  // The same factory serves both modules; kind only picks the URL opened on Show.
  window.RegisterPage(kModuleOffers, PortalPage(context, TPortalPageKind::kOffers));
}

// Open runs on each activation and builds a new signed URL from the current settings and PID.
TModulePage OnlinePage(AppContext& context, QWidget* owner, std::function<bool(std::string_view)> open) {
  TModulePage online;
  online.Open = [&context, owner, open = std::move(open)] {
    const TServerSettings settings = context.ServerSettings().Snapshot();
    const std::string pid = context.LoginState().Read([](const T3GInfo& l) { return l.PID; });
    // open is forwarded so the caller can choose how the link is opened; OpenWebLinkOrTell gets
    // the owner for any message it shows.
    OpenWebLinkOrTell(TPortalLinks(settings).BuildSignedURL(pid, settings.OnlineURL), owner, open);
  };
  return online;
}

// clock is kept for the link builder, so each Show signs with the time given by that clock.
TModulePage PortalPage(AppContext& context, TPortalPageKind kind, TUnixClock clock) {
  TModulePage page;
  // Both modules show the one page in the same panel: only the first
  // switch makes it.
  page.Create = [](QWidget* panel) -> QWidget* {
    try {
      return WebViews().NewPortalPage(panel);
    } catch (const platform::TModuleError& e) {
      return WebViewsMissingNotice(panel, e.what());
    }
  };
  // The links are rebuilt on every Show, so each visit opens a freshly signed URL for the current
  // PID.
  page.Show = [&context, kind, clock = std::move(clock)](QWidget* form) {
    // When the module failed to load, the form is the notice widget, and nothing is opened in it.
    if (!WebViewsLoaded()) return;  // the notice of a missing module stays
    const TPortalLinks links(context.ServerSettings().Snapshot(), clock);
    const std::string pid = context.LoginState().Read([](const T3GInfo& l) { return l.PID; });
    // kOffers opens the ticket page; every other kind opens the account page.
    WebViews().OpenPortalPage(form, kind == TPortalPageKind::kOffers ? links.GetTicketPageURL(pid)
                                                                     : links.GetAccountPageURL(pid));
  };
  return page;
}

// Bundles what the notice windows need: the user folder, today's date and a route to the
// group-send page.
TNoticeServices ProgramNoticeServices(TfrmQuillon& window, AppContext& context) {
  TNoticeServices s;
  // UserDir is read once, when the bundle is built.
  s.UserDir = context.LoginState().Read([](const T3GInfo& l) { return l.UserDir; });
  // Converts the local time's year, month and day fields into a std::chrono date on each call.
  s.Today = [] {
    const TLocalTime now = LocalNow();
    return std::chrono::year_month_day{std::chrono::year{now.Year}, std::chrono::month{static_cast<unsigned>(now.Month)},
                                       std::chrono::day{static_cast<unsigned>(now.Day)}};
  };
  // Unlike the address book's hand-off, this one carries content as well as numbers.
  s.HandOffToGroupSend = [&window](const std::string& numbers, const std::string& content) {
    window.HandOff({THandOff::TSource::kGiven, false, numbers, content});
  };
  return s;
}

// Extends the window's current hooks, so any hook not set here, such as ShowAssistant, keeps its
// value.
TNoticeHooks ProgramNoticeHooks(TfrmQuillon& window, AppContext& context, TAccountThreads& threads) {
  // Services are rebuilt each time a notice shows, so UserDir reflects the login at that moment.
  auto services = [&window, &context] { return ProgramNoticeServices(window, context); };
  TNoticeHooks hooks = window.NoticeHooks();
  hooks.ShowLowBalanceNotice = [services](QWidget* owner, const std::string& text) {
    ShowLowBalanceNotice(owner, text, services());
  };
  // threads is captured by reference and must outlive the hooks.
  hooks.ShowDayNotice = [services, &threads](QWidget* owner) { ShowNoticeWindow(owner, threads.Notice(), services()); };
  // Closes whatever notice windows are open.
  hooks.CloseNotices = [] { FreeNoticeWindows(); };
  return hooks;
}

// Builds the three import entry points shared by the group-send, WAP-push, MMS and address-book
// pages.
TImportOpeners ProgramImportOpeners(TfrmQuillon& window, AppContext& context, Dispatcher& dispatcher) {
  TImportOpeners openers;
  // Opens the data import as a separate window, reading the data module on demand.
  openers.access = [&window, &context](QWidget* parent) {
    return ShowSmsImportData(parent, ProgramImportServices(context, [&window] { return window.DataModule(); }));
  };
  // The older installation's opener gets the same on-demand data-module lookup.
  openers.older_installation =
      OlderInstallationOpener(context, dispatcher, [&window] { return window.DataModule(); });
  // Builds the Excel import for the chosen group, wiring it to the worker database and the shared
  // customer-data flag.
  openers.excel = [&window, &context, &dispatcher](QWidget* parent, int group_id, const QString& group_name) {
    TDataM* data = window.DataModule();
    // With no data module open, returns an empty result and opens nothing.
    if (!data) return TImportResult{};
    TImportExcelServices services;
    services.Db = &data->ASQLite3DB();
    services.OpenWorkerDb = [data] { return data->OpenWorkerConnection(); };
    services.CustomerDataChanged = [&context] { context.SetCustomerDataChanged(true); };
    services.Prefixes = TOperatorPrefixes::FromLogin(context.LoginState().Snapshot());
    TImportExcelDialogs dialogs;
    // The group chooser runs over the data module captured above.
    dialogs.ChooseGroup = [data](QWidget* owner) { return ChooseGroup(data->ASQLite3DB(), owner); };
    return OpenExcelImport(parent, group_id, group_name, dispatcher, std::move(services), std::move(dialogs));
  };
  return openers;
}

}  // namespace quillon

