// Everything of an update run that the user sees goes through this
// interface: the wizard's pages, the progress of each step and the
// questions the run asks. The wizard implements it in Meridel (its
// operations run on the window thread, and the worker reaches them through
// a Dispatcher: TDispatchedUpdateUI); a run without the wizard asks its
// questions in message boxes (TMessageBoxUpdateUI); tests use a fake. The
// two hand-shakes are the only part the worker touches directly: it waits
// on them on its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/ui/dispatcher.h"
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

// The wizard's hand-shakes, shared by the wizard (window thread) and the
// run (worker thread).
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

// The run's UI. The wizard's side runs on the window thread only, and every
// operation does nothing once the wizard has closed; a UI without the
// wizard shows no pages.
class IUpdateUI {
 public:
  virtual ~IUpdateUI() = default;

  // Sets the page and whether the run found an update, shows the wizard
  // and brings it to the front.
  virtual void ShowOnPage(int /*page*/, bool /*update_available*/) {}
  virtual void TakeOffer(const TNewVerInfo& /*offer*/) {}
  virtual void SetActionText(const std::string& text) = 0;
  virtual void SetProgressMax(int maximum) = 0;
  virtual void SetProgressPos(int position) = 0;
  // The bars full, then the success page when the run found an update and
  // the no-update page when not.
  virtual void SetResultPage() {}
  // The error page with "更新错误：<text>!".
  virtual void ShowUpdateError(const std::string& /*text*/) {}

  // Yes (true) or No to kAskForShutMainText; Escape and the close button
  // give No.
  virtual bool AskForShutMain() = 0;
  // Retry (true) or Cancel to kExcelWarningText; Escape and the close
  // button give Cancel.
  virtual bool AskExcelRetry() = 0;

  // The hand-shakes, any thread: return when the wizard has reached its
  // progress page (or closed), and when it has closed. A UI without the
  // wizard holds nothing back.
  virtual void WaitForProgressPage() {}
  virtual void WaitForClose() {}
  // True once the wizard closed before the run was done: the run stops at
  // its next step.
  virtual bool Cancelled() const { return false; }
};

// The worker's handle on a window-thread IUpdateUI: each call waits until
// the window thread has run it, as the run needs its effects in order.
class TDispatchedUpdateUI final : public IUpdateUI {
 public:
  TDispatchedUpdateUI(IUpdateUI& target, Dispatcher& window) : target_(target), window_(window) {}

  void ShowOnPage(int page, bool update_available) override;
  void TakeOffer(const TNewVerInfo& offer) override;
  void SetActionText(const std::string& text) override;
  void SetProgressMax(int maximum) override;
  void SetProgressPos(int position) override;
  void SetResultPage() override;
  void ShowUpdateError(const std::string& text) override;
  bool AskForShutMain() override;
  bool AskExcelRetry() override;
  // Not dispatched: the worker waits on them on its own thread.
  void WaitForProgressPage() override { target_.WaitForProgressPage(); }
  void WaitForClose() override { target_.WaitForClose(); }
  bool Cancelled() const override { return target_.Cancelled(); }

 private:
  IUpdateUI& target_;
  Dispatcher& window_;
};

}  // namespace quillon::updater
