#include "core/account/account_threads.h"

#include <algorithm>

#include "core/config/app_context.h"
#include "core/config/error_log.h"
#include "core/db/user_files.h"
#include "core/services/service_trace.h"
#include "core/services/smsws.h"

namespace quillon {

TAccountEnv MakeAccountEnv(AppContext& app, Dispatcher& window, std::function<db::Connection()> open_user_db) {
  return TAccountEnv{app.LoginState(), app.ServerSettings(), app.StatusNames(), window, std::move(open_user_db)};
}

// --- TAccountWorker ---

TAccountWorker::TAccountWorker(Dispatcher& window) : window_(window) {}

TAccountWorker::~TAccountWorker() { Cancel(); }

void TAccountWorker::Cancel() {
  cancelled_->store(true);
  thread_.request_stop();
}

void TAccountWorker::Begin(std::function<void(std::stop_token, const TDeliver&)> body) {
  TDeliver deliver = [&window = window_, cancelled = cancelled_](std::function<void()> fn) {
    window.Post([cancelled, fn = std::move(fn)] {
      if (!cancelled->load()) fn();
    });
  };
  thread_ = std::jthread([body = std::move(body), deliver = std::move(deliver), finished = finished_](
                             std::stop_token stop) {
    // A worker's failure is its own: it ends the run and nothing else.
    try {
      body(stop, deliver);
    } catch (...) {
    }
    finished->store(true);
  });
}

namespace {

// Heading of the log entry of a refused account-information request.
constexpr std::string_view kLogOtherInfo = "登录其他信息获取(250)";

// The worker's time-outs, ended early by its stop request.
TSoapTimeouts StoppableTimeouts(const TAccountEnv& env, const std::stop_token& stop) {
  TSoapTimeouts timeouts = env.Timeouts;
  timeouts.Stop = stop;
  return timeouts;
}

}  // namespace

// --- TGetBalanceThread ---

TGetBalanceThread::TGetBalanceThread(TAccountEnv env, std::function<void(const TUserBalance&)> done)
    : TAccountWorker(env.Window) {
  // The account and the service as they are at the start.
  Begin([login = env.Login.Snapshot(), settings = env.Settings.Snapshot(), env, done = std::move(done)](
            std::stop_token stop, const TDeliver& deliver) {
    TUserBalance balance = GetBalance(login, settings, env, stop);
    if (stop.stop_requested()) return;
    deliver([done, balance] {
      if (done) done(balance);
    });
  });
}

TUserBalance TGetBalanceThread::GetBalance(const T3GInfo& login, const TServerSettings& settings,
                                           const TAccountEnv& env, const std::stop_token& stop) {
  TUserBalance balance;
  if (QueryBalance(settings, MakeActionAuth(login, settings, env.Clock), "2,22", balance,
                   StoppableTimeouts(env, stop))) {
    ComposeBalanceNotice(balance, settings);
  } else {
    balance = {};
    SetBalanceUnavailable(balance);
  }
  return balance;
}

// --- TGetOtherThread ---

TGetOtherThread::TGetOtherThread(TAccountEnv env, std::function<void(bool)> done) : TAccountWorker(env.Window) {
  Begin([env = std::move(env), done = std::move(done)](std::stop_token stop, const TDeliver& deliver) {
    bool ok = FetchInfo(env, stop);
    if (stop.stop_requested()) return;
    deliver([done, ok] {
      if (done) done(ok);
    });
  });
}

// Each record is written in one step under its own lock, so that a reader
// on another thread sees the defaults or the account's values, never a mix.
bool TGetOtherThread::FetchInfo(const TAccountEnv& env, const std::stop_token& stop) {
  env.Login.Update([](T3GInfo& login) {
    login.MMSMaxLength = 38;
    login.WapContentMax = 30;
    login.WapURLMax = 21;
  });
  env.Settings.Update([](TServerSettings& settings) { settings.CharLimit = "70"; });
  const T3GInfo login = env.Login.Snapshot();
  const TServerSettings settings = env.Settings.Snapshot();
  const TSoapTimeouts timeouts = StoppableTimeouts(env, stop);
  SendLoginLog(settings, login, timeouts);
  if (stop.stop_requested()) return false;
  try {
    std::string reply = GetSMSWSSoap(settings, timeouts)
                            ->DoAction(250, BuildAuthOnlyXML(MakeActionAuth(login, settings, env.Clock), true));
    TraceDocument(kTraceOtherInfoReply, reply);
    std::string code = std::to_string(kReplySuccess), text;
    // A reply that is no document at all tells nothing, not even a refusal.
    if (!ParseCheckReply(reply, code, text)) return false;
    if (stop.stop_requested()) return false;
    if (const int result = ReplyCodeNumber(code); result != kReplySuccess) {
      // A refusal is not account information, though it parses as the
      // defaults. The account works on with the defaults set above; only
      // the log tells why its limits were not fetched.
      if (text.empty()) text = SMSResultCodeText(result);
      WriteErrorLog("【" + std::string(kLogOtherInfo) + "】\r\n" + code + " " + text);
    } else {
      const TOtherInfoReply info = ParseOtherInfoReply(reply);
      env.Login.Update([&](T3GInfo& state) {
        state.MMSMaxLength = info.MMSMaxLength;
        if (!info.ChinaMobile.empty()) state.MobilePrefixes = info.ChinaMobile;
        if (!info.ChinaUnicom.empty()) state.UnicomPrefixes = info.ChinaUnicom;
        if (!info.ChinaTelecom.empty()) state.TelecomPrefixes = info.ChinaTelecom;
        ApplyOtherInfoReply(info, state, env.StatusNames);
      });
      env.Settings.Update([&](TServerSettings& s) { s.CharLimit = std::to_string(info.SMSPageLength); });
    }
    // Without a user folder there is no place for the file (never the
    // working folder).
    return login.UserDir.empty() || TUserFiles(login.UserDir).SaveStatusNames(env.StatusNames);
  } catch (const std::exception&) {
    return false;
  }
}

// --- TDayNoticeThread ---

TDayNoticeThread::TDayNoticeThread(TAccountEnv env, std::function<void(const TNoticeInfo&)> found)
    : TAccountWorker(env.Window) {
  Begin([env = std::move(env), found = std::move(found)](std::stop_token stop, const TDeliver& deliver) {
    TNoticeInfo notice = Collect(env);
    if (stop.stop_requested() || !notice.Any()) return;
    deliver([found, notice] {
      if (found) found(notice);
    });
  });
}

TNoticeInfo TDayNoticeThread::Collect(const TAccountEnv& env) {
  db::Connection db = env.OpenUserDb();
  const TLocalTime now = env.Clock();
  const std::chrono::year_month_day today{std::chrono::year(now.Year), std::chrono::month(now.Month),
                                          std::chrono::day(now.Day)};
  return CollectDayNotice(db, today);
}

// --- TAccountThreads ---

TAccountThreads::TAccountThreads(TAccountEnv env) : env_(std::move(env)) {}

TAccountThreads::~TAccountThreads() {
  // Ask every worker first, so that they wind down side by side.
  for (TAccountWorker* w : std::initializer_list<TAccountWorker*>{balance_thread_.get(), other_thread_.get(),
                                                                  notice_thread_.get()}) {
    if (w) w->Cancel();
  }
  for (auto& w : retired_) w->Cancel();
}

void TAccountThreads::ReapRetired() {
  std::erase_if(retired_, [](const std::unique_ptr<TAccountWorker>& w) { return w->Finished(); });
}

template <typename Worker>
void TAccountThreads::Stop(std::unique_ptr<Worker>& worker) {
  ReapRetired();
  if (!worker) return;
  worker->Cancel();
  if (!worker->Finished()) retired_.push_back(std::move(worker));
  worker.reset();
}

void TAccountThreads::StartBalanceThread(std::function<void(const TUserBalance&)> done) {
  StopBalanceThread();
  balance_thread_ = std::make_unique<TGetBalanceThread>(env_, [this, done = std::move(done)](const TUserBalance& b) {
    balance_.Set(b);
    if (done) done(b);
  });
}

void TAccountThreads::StopBalanceThread() { Stop(balance_thread_); }

void TAccountThreads::StartOtherInfoThread(std::function<void(bool)> done) {
  StopOtherInfoThread();
  other_thread_ = std::make_unique<TGetOtherThread>(env_, std::move(done));
}

void TAccountThreads::StopOtherInfoThread() { Stop(other_thread_); }

void TAccountThreads::StartDayNoticeThread(std::function<void(const TNoticeInfo&)> found) {
  StopDayNoticeThread();
  notice_thread_ = std::make_unique<TDayNoticeThread>(env_, [this, found = std::move(found)](const TNoticeInfo& n) {
    notice_.Set(n);
    if (found) found(n);
  });
}

void TAccountThreads::StopDayNoticeThread() { Stop(notice_thread_); }

}  // namespace quillon
