/*
 * Runs one update pass on a worker thread. The factory reads the server settings into run parts
 * and builds a worker that pairs a UI adapter with TUpdateThread. Steps goes through preparation,
 * the version check, server choice, applying an update prepared earlier, fetching and reading the
 * file list, downloading and applying. Between steps it checks both the stop token and the user's
 * cancel flag. Log lines reach the log through the window dispatcher, and hand-offs run there via
 * Invoke. Execute then decides whether to run the after-update step, and posts Quit last.
 */
#include "updater/update_thread.h"

#include <random>
#include <system_error>

#include "core/config/server_config.h"
#include "updater/trust.h"

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;

}  // namespace

// thread_ receives a reference to ui_, so ui_ must be declared, and thus constructed, before
// thread_.
TUpdateWorker::TUpdateWorker(TUpdatePubVar& values, TUpdateLog& log, IUpdateUI& wizard, Dispatcher& window,
                             TUpdateRunParts parts)
    : ui_(wizard, window), thread_(values, log, ui_, window, std::move(parts)) {}

TUpdateWorkerFactory::TUpdateWorkerFactory(std::function<void()> quit, THandOffParts hand_off)
    : quit_(std::move(quit)), hand_off_(std::move(hand_off)) {}

std::unique_ptr<IUpdateWorker> TUpdateWorkerFactory::Create(TUpdatePubVar& values, TUpdateLog& log,
                                                            IUpdateWizard& wizard, Dispatcher& window) {
  TServerSettings settings;
  // The settings file is re-read on every Create, while quit and hand-off come from the factory
  // itself.
  LoadServerConfigFile(values.UpdaterDir + kServerConfigFileName, settings);
  TUpdateRunParts parts = RunPartsFrom(settings);
  parts.Quit = quit_;
  parts.HandOff = hand_off_;
  return std::make_unique<TUpdateWorker>(values, log, wizard.UI(), window, std::move(parts));
}

TUpdateRunParts RunPartsFrom(const TServerSettings& settings) {
  TUpdateRunParts parts;
  parts.PublicKeys = ParsePublicKeys(settings.UpdatePublicKeys);
  parts.Limits = DownloadLimitsFrom(settings);
  // UpdateCloseTimeout is read as whole seconds.
  parts.CloseTimeout = std::chrono::seconds(settings.UpdateCloseTimeout);
  parts.ExcelHosts = SplitNameList(settings.UpdateExcelHosts);
  return parts;
}

TUpdateThread::TUpdateThread(TUpdatePubVar& values, TUpdateLog& log, IUpdateUI& ui, Dispatcher& window,
                             TUpdateRunParts parts)
    : values_(values), log_(log), ui_(ui), window_(window), parts_(std::move(parts)) {}

TUpdateThread::~TUpdateThread() {
  // Requests stop before joining, so waits and downloads watching the token end and `this` is not
  // used after destruction.
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void TUpdateThread::Start() {
  thread_ = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

void TUpdateThread::Join() {
  if (thread_.joinable()) thread_.join();
}

// Runs on the worker, so the line is posted and written only when the window dispatcher next runs.
void TUpdateThread::Log(const std::string& text) { LogFromWorker(window_, log_, text); }

void TUpdateThread::Show(const std::string& error) {
  ui_.ShowUpdateError(error);
  Log("错误：" + error);
}

void TUpdateThread::AfterRun() {
  window_.Invoke([this] { RunAfterUpdate(values_, log_, parts_.StartAfterRun); });
}

void TUpdateThread::Execute(std::stop_token stop) {
  // An exception from Steps is logged, and cleanup, the exit line and Quit still follow.
  try {
    Steps(stop);
  } catch (const std::exception& e) {
    Log(std::string("!!! 错误: ") + e.what());
  }
  RemoveRunLeftovers(values_);
  // 17: the end of every run.
  Log("退出.");
  try {
    // update_ is null when Steps threw before creating it, and then default options apply.
    const TUpdateOptions opt = update_ ? update_->NewVerInfo.Options : TUpdateOptions{};
    // After a shown window, waits for it to close, then runs the after-update step only for an
    // automatic run or once the main program was closed. Without any window it runs directly.
    if (opt.ShowUpdateWin && shown_) {
      Wait(ui_.HandShakes().Closed, stop);
      if (!values_.ManualMode || (update_ && update_->MainProgramClosed)) AfterRun();
    } else if (!shown_) {
      AfterRun();
    }
  } catch (const std::exception& e) {
    Log(std::string("!!! 错误: ") + e.what());
  }
  if (parts_.Quit) window_.Post(parts_.Quit);
}

void TUpdateThread::Wait(const TOneShotEvent& event, std::stop_token stop) {
  // Polls every 100 ms, so a stop request ends the wait even if the event never fires.
  while (!event.WaitFor(std::chrono::milliseconds(100)) && !stop.stop_requested()) {
  }
}

void TUpdateThread::ShowOnPage(int page, bool update_available) {
  // Recorded so Execute knows whether to wait for the window to close.
  shown_ = true;
  ui_.ShowOnPage(page, update_available);
}

void TUpdateThread::Steps(std::stop_token stop) {
  // A true result is logged each time it is checked.
  const auto stopped = [&] {
    if (!stop.stop_requested() && !ui_.HandShakes().RunCancelled) return false;
    Log("升级被取消.");
    return true;
  };
  Log("Newdebug");
  Log("线程启动...");
  bool go_on = true;
  // The downloader gets the stop token, so transfers can be cut short.
  downloader_ = std::make_unique<TVexDownloader>(parts_.Limits, stop);
  TUpdateFileParts files;
  files.Log = [this](const std::string& l) { Log(l); };
  files.HandOff = [this] { window_.Invoke([this] { CallTessel(values_, log_, parts_.HandOff); }); };
  files.CloseTimeout = parts_.CloseTimeout;
  files.ExcelHosts = parts_.ExcelHosts;
  update_ = std::make_unique<TKZUpdate>(values_, ui_, *downloader_, files);
  TKZUpdate& u = *update_;

  // 2: the preparation, on this thread with the downloader's time-outs.
  values_.AfterRunDone = false;
  u.Prepare(parts_.PublicKeys);
  // Called here and again after CheckVersion, which may swap in the offer for the installed
  // version.
  ui_.TakeOffer(u.NewVerInfo);
  const TUpdateOptions& o = u.NewVerInfo.Options;
  // 3
  if (!u.ErrorText.empty()) {
    // The error is shown only in a manual run with a window that is not a self-update. The text
    // depends on whether ErrorText mentions "Socket".
    if (o.ShowUpdateWin && values_.ManualMode && !values_.SelfUpdateRun) {
      const std::string text = u.ErrorText.find("Socket") != std::string::npos ? "网络错误" : "获取版本信息错误";
      ShowOnPage(cnsPageUpdateErr, false);
      Show(text);
    }
    return;
  }
  // 4
  const bool needed = u.CheckVersion();
  ui_.TakeOffer(u.NewVerInfo);
  TUpdateOptions& opt = u.NewVerInfo.Options;
  // When no update is needed, the run goes on to step 6, so a manual user still sees the welcome
  // page; it then returns at step 7.
  if (!needed) {
    if (opt.ShowUpdateWin) ui_.SetResultPage();
    go_on = false;
    Log("不需要升级.");
  }
  // 5
  if (values_.SelfUpdateRun) {
    // A self-update run turns every window off.
    opt.ShowUpdateWin = opt.ShowNoUpdate = opt.ShowDownload = opt.ShowUpdateFinished = false;
    Log("自我更新，不显示升级窗口");
  }
  // 6
  if (values_.ManualMode && opt.ShowUpdateWin) {
    ShowOnPage(cnsPageWelcome, needed);
    Wait(ui_.HandShakes().ProgressReached, stop);
  }
  // 7
  if (!go_on || stopped()) return;
  // 8
  std::mt19937_64 rng(std::random_device{}());
  // Uses the injected chooser if one is given; otherwise it picks uniformly from 0 to n-1, so with
  // n of 5 it picks 0 to 4.
  const auto choose = parts_.Choose ? parts_.Choose : [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  u.ChooseServer(choose, parts_.ProbeTimeout);
  if (stopped()) return;
  // 9
  std::error_code ec;
  // The short circuit means the file list is read only when the marker exists. The error_code
  // keeps exists from throwing, and an error counts as absent.
  if (opt.UpdateNextTime && fs::exists(u.MarkerPath(), ec) && u.ReadFileListFile()) {
    u.Compare();
    Log("Excel 检查1");
    if (u.CheckExcel()) return;
    if (u.ApplyPrepared()) {
      Log("UpdateNextTime处理成功，更新程序完成退出.");
      if (opt.RestartMain) AfterRun();
      return;
    }
    Log("UpdateNextTime处理失败.继续处理");
    // Handed to Tessel: the run that Tessel starts again goes on.
    if (u.CloseDeclined || u.MustReplaceUpdater || stopped()) return;
  }
  // 10
  if (opt.ShowUpdateWin) {
    if (!values_.ManualMode) ShowOnPage(cnsPageWelcome, true);
    Wait(ui_.HandShakes().ProgressReached, stop);
  }
  if (stopped()) return;
  // 11
  Log("下载文件列表文件.");
  if (!u.FetchFileList()) {
    Show("下载文件列表失败");
    return;
  }
  if (stopped()) return;
  // 12
  if (!u.ReadFileListFile()) {
    if (opt.ShowUpdateWin) {
      Show("文件列表错误");
    } else {
      // Without a window, a bad file list is deleted; with one, only the error is shown.
      fs::remove(values_.FileListPath, ec);
    }
    return;
  }
  // 13
  if (opt.UpdateNextTime) AfterRun();
  if (stopped()) return;
  // 14
  if (!u.DownloadPhase()) {
    if (opt.ShowUpdateWin) Show("网络错误，更新文件下载失败");
    // The file list is removed on a failed download whether or not a window is shown.
    fs::remove(values_.FileListPath, ec);
    return;
  }
  // 15
  if (opt.UpdateNextTime) {
    // The downloaded files are left for step 9 of a later run.
    Log("下次启动时更新");
    if (opt.ShowUpdateFinished) ui_.SetResultPage();
    return;
  }
  if (stopped()) return;
  // 16
  Log("本次更新");
  Log("Excel 检查2");
  // A true result ends the run without applying.
  if (u.CheckExcel()) return;
  if (u.Apply()) {
    if (opt.ShowUpdateWin) ui_.SetResultPage();
  } else if (u.MustReplaceUpdater) {
    Log("升级程序需要更新自身");
    if (opt.ShowUpdateWin) {
      Log("!!!升级程序需要更新自身,等待用户结束");
      ui_.SetResultPage();
    }
    // After the result page, hands the run to CallTessel on the window thread.
    window_.Invoke([this] { CallTessel(values_, log_, parts_.HandOff); });
  } else {
    // When the user declined to close the program, no error is shown.
    if (u.CloseDeclined) return;
    if (opt.ShowUpdateWin) Show("更新文件失败,请重新启动程序");
  }
}

}  // namespace quillon::updater
