// Everything of an update run that the user sees goes through this
// interface: the progress of each step and the questions the run asks.
// The run calls it from its worker thread; an implementation that shows
// windows hands each call to the window thread itself (the wizard, or
// message boxes when there is none), and tests use a fake.
#pragma once

#include <string>

namespace quillon::updater {

// The close question of the apply.
inline constexpr const char* kAskForShutMainCaption = "Quillon在线更新";
inline constexpr const char* kAskForShutMainText = "本次更新需要关闭主程序,现在就关闭以便更新程序吗?";
// The warning while the spreadsheet host runs.
inline constexpr const char* kExcelWarningCaption = "Quillon 升级程序";
inline constexpr const char* kExcelWarningText =
    "升级程序检测到Office Excel程序正在运行，请您先关闭Office Excel程序再点击“重试”，进行升级！";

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
};

}  // namespace quillon::updater
