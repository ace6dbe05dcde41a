// The run's questions as message boxes, for a run without a wizard. They
// have no owner window (the main program is another process) and stay on
// top; Escape and the close button give No or Cancel. Pages and progress
// go nowhere: without the wizard nothing shows them.
#pragma once

#include "core/ui/dispatcher.h"
#include "updater/update_ui.h"

namespace quillon::updater {

class TMessageBoxUpdateUI : public IUpdateUI {
 public:
  // `window` carries each question to the window thread.
  explicit TMessageBoxUpdateUI(Dispatcher& window) : window_(window) {}

  void SetActionText(const std::string&) override {}
  void SetProgressMax(int) override {}
  void SetProgressPos(int) override {}
  bool AskForShutMain() override;
  bool AskExcelRetry() override;

 private:
  Dispatcher& window_;
};

// The two boxes themselves; window thread only. Object names
// "askForShutMain" and "excelWarning".
bool ShowAskForShutMainBox();
bool ShowExcelWarningBox();

}  // namespace quillon::updater
