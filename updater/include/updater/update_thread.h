// The update worker: one run of the update object on a thread of its own,
// step by step. Everything visible goes through the run's UI interface,
// every line through the window thread, and the run ends by asking the
// window thread to end the message loop. Asked to stop (the wizard closed,
// or the program ends), it stops at the next step boundary: a copy or a
// rollback that has begun is finished first.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/ui/dispatcher.h"
#include "updater/downloader.h"
#include "updater/kz_update.h"
#include "updater/self_update.h"
#include "updater/start.h"
#include "updater/update_log.h"
#include "updater/update_ui.h"

namespace quillon::updater {

struct TUpdateRunParts {
  std::vector<std::string> PublicKeys;  // UpdatePublicKeys
  TDownloadLimits Limits;
  std::chrono::milliseconds CloseTimeout{std::chrono::seconds(20)};
  std::vector<std::string> ExcelHosts{"soffice.bin", "quillon-addin"};
  // An index below its argument; empty: uniformly random.
  std::function<std::size_t(std::size_t)> Choose;
  std::chrono::milliseconds ProbeTimeout{std::chrono::seconds(10)};
  THandOffParts HandOff;
  TProgramStarter StartAfterRun = StartProgramDetached;
  // Ends the message loop; run on the window thread at the end of the run.
  std::function<void()> Quit;
};

// The settings of "IMServerCfg.db" that the run uses.
TUpdateRunParts RunPartsFrom(const TServerSettings& settings);

class TUpdateThread final : public IUpdateWorker {
 public:
  TUpdateThread(TUpdatePubVar& values, TUpdateLog& log, IUpdateUI& ui, Dispatcher& window, TUpdateRunParts parts);
  // Asks the run to stop and waits for it.
  ~TUpdateThread() override;

  void Start() override;
  // Blocks until the run has ended.
  void Join();

 private:
  void Execute(std::stop_token stop);
  void Steps(std::stop_token stop);
  void Log(const std::string& text);
  void Show(const std::string& error);
  void AfterRun();
  void ShowOnPage(int page, bool update_available);

  TUpdatePubVar& values_;
  TUpdateLog& log_;
  IUpdateUI& ui_;
  Dispatcher& window_;
  TUpdateRunParts parts_;
  std::unique_ptr<TVexDownloader> downloader_;
  std::unique_ptr<TKZUpdate> update_;
  bool shown_ = false;  // the wizard was shown: the end waits for it to close
  std::jthread thread_;
};

}  // namespace quillon::updater
