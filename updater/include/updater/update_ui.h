// Everything of an update run that the user sees goes through this
// interface: the progress of each step, the questions the run asks, and
// the wizard's pages. The run calls it from its worker thread; an
// implementation that shows windows hands each call to the window thread
// itself (the wizard, or message boxes when there is none), and tests use a
// fake. The wizard's two hand-shakes are what the run waits on, on its own
// thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "updater/file_list.h"

namespace quillon::updater {

// The close question of the apply.
inline constexpr const char* kAskForShutMainCaption = "Quillon在线更新";
inline constexpr const char* kAskForShutMainText = "本次更新需要关闭主程序,现在就关闭以便更新程序吗?";
// The warning while the spreadsheet host runs.
inline constexpr const char* kExcelWarningCaption = "Quillon 升级程序";
inline constexpr const char* kExcelWarningText =
    "升级程序检测到Office Excel程序正在运行，请您先关闭Office Excel程序再点击“重试”，进行升级！";

// The wizard's pages, by index.
enum TWizardPage : int {
  cnsPageWelcome = 0,
  cnsPageUpdateDetail = 1,
  cnsPageUpdatepg = 2,
  cnsPageNoUpdate = 3,
  cnsPageUpdateOK = 4,
  cnsPageUpdateErr = 5,
};
inline constexpr int kWizardPageCount = 6;

// An event that is set once and stays set; any number of threads wait on
// it. Setting it again does nothing.
class TOneShotEvent {
 public:
  void Set();
  bool IsSet() const;
  void Wait() const;
  // True when the event was set within `timeout`.
  bool WaitFor(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

// Shared by the wizard (window thread) and the run (worker thread).
struct TWizardHandShakes {
  // Set when the wizard reaches its progress page or closes: the run may
  // start downloading (or finds it was cancelled).
  TOneShotEvent ProgressReached;
  // Set when the wizard closes.
  TOneShotEvent Closed;
  // Set when the wizard closed before the run finished: the run stops at
  // its next step.
  std::atomic<bool> RunCancelled{false};
};

class IUpdateUI {
 public:
  virtual ~IUpdateUI() = default;

  // The progress of the current step: what it does, its maximum, and how
  // far it got.
  virtual void SetActionText(const std::string& text) = 0;
  virtual void SetProgressMax(int maximum) = 0;
  virtual void SetProgressPos(int position) = 0;

  // Yes (true) or No to kAskForShutMainText; Escape and the close button
  // give No.
  virtual bool AskForShutMain() = 0;
  // Retry (true) or Cancel to kExcelWarningText; Escape and the close
  // button give Cancel.
  virtual bool AskExcelRetry() = 0;

  // The wizard's pages. Without a wizard nothing shows them, and they do
  // nothing; the wizard ignores them once it has closed.
  // Sets the page and whether the run found an update, shows the wizard
  // and brings it to the front.
  virtual void ShowOnPage(int /*page*/, bool /*update_available*/) {}
  virtual void TakeOffer(const TNewVerInfo& /*offer*/) {}
  // The bars full, then the success page when the run found an update and
  // the no-update page when not.
  virtual void SetResultPage() {}
  // The error page with "更新错误：<text>!".
  virtual void ShowUpdateError(const std::string& /*text*/) {}
  // The wizard's hand-shakes; none without a wizard.
  virtual TWizardHandShakes* HandShakes() { return nullptr; }
};

}  // namespace quillon::updater
