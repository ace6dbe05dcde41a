// Everything of an update run that the user sees goes through this
// interface: the progress of each step and the questions the run asks.
// The run calls it from its worker thread; an implementation that shows
// windows hands each call to the window thread itself (the wizard, or
// message boxes when there is none), and tests use a fake.
#pragma once

#include <string>

#include "updater/file_list.h"

namespace quillon::updater {

// The wizard's pages, by index.
enum TRunWizardPage : int { kRunPageWelcome = 0, kRunPageProgress = 2, kRunPageError = 5 };

// The close question of the apply.
inline constexpr const char* kAskForShutMainCaption = "Quillon在线更新";
inline constexpr const char* kAskForShutMainText = "本次更新需要关闭主程序,现在就关闭以便更新程序吗?";
// The warning while the spreadsheet host runs.
inline constexpr const char* kExcelWarningCaption = "Quillon 升级程序";
inline constexpr const char* kExcelWarningText =
    "升级程序检测到Office Excel程序正在运行，请您先关闭Office Excel程序再点击“重试”，进行升级！";

class IUpdateRunUI {
 public:
  virtual ~IUpdateRunUI() = default;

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

  // The wizard, where there is one (a run without it shows nothing).
  // Shows it on `page`, telling it whether the run found an update.
  virtual void ShowOnPage(int /*page*/, bool /*update_available*/) {}
  virtual void TakeOffer(const TNewVerInfo& /*offer*/) {}
  // The success page, or the no-update page when the run found none.
  virtual void SetResultPage() {}
  // The error page with "更新错误：<text>!".
  virtual void ShowUpdateError(const std::string& /*text*/) {}
  // The hand-shakes: return when the wizard has reached its progress page
  // (or closed), and when it has closed.
  virtual void WaitForProgressPage() {}
  virtual void WaitForClose() {}
  // True once the wizard closed before the run was done: the run stops at
  // its next step.
  virtual bool Cancelled() const { return false; }
};

}  // namespace quillon::updater
