// The update wizard without its window: the page it is on, its two
// buttons, the texts the run sets, and what closing it means for the run.
// The window (updater/wizard.h) draws this state and forwards its clicks;
// tests drive it directly.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "updater/update_ui.h"

namespace quillon::updater {

inline constexpr const char* kWizardCaption = "Quillon 升级";
inline constexpr const char* kNextCaption = "下一步";
inline constexpr const char* kFinishCaption = "完成";
inline constexpr const char* kConfirmCaption = "确定";
inline constexpr const char* kCancelCaption = "取消";
inline constexpr const char* kUpdateSuccessText = "恭喜您，升级已经成功！";

// What the window needs besides redrawing the state.
class IWizardWindow {
 public:
  virtual ~IWizardWindow() = default;
  // Shows the window and brings it to the front.
  virtual void ShowWindow() = 0;
  // Closes the window; the window then calls TWizardModel::FormClose.
  virtual void CloseWindow() = 0;
  // The state changed: draw it again.
  virtual void StateChanged() = 0;
};

class TWizardModel final : public IUpdateUI {
 public:
  using TLog = std::function<void(const std::string&)>;

  explicit TWizardModel(TLog log = {});

  void SetWindow(IWizardWindow* window) { window_ = window; }

  // The window's handlers.
  void FormCreate();
  // Fills the feature caption and list from the offer taken.
  void FormShow();
  void NextClick();
  void CancelClick();
  // The window has closed (by a button, its close box, or the program).
  void FormClose();

  void SetPage(int page);

  // IUpdateUI.
  void ShowOnPage(int page, bool update_available) override;
  void TakeOffer(const TNewVerInfo& offer) override;
  void SetActionText(const std::string& text) override;
  void SetProgressMax(int maximum) override;
  void SetProgressPos(int position) override;
  void SetResultPage() override;
  void ShowUpdateError(const std::string& text) override;
  bool AskForShutMain() override;
  bool AskExcelRetry() override;
  void WaitForProgressPage() override { hand_shakes_.ProgressReached.Wait(); }
  void WaitForClose() override { hand_shakes_.Closed.Wait(); }
  bool Cancelled() const override { return hand_shakes_.RunCancelled; }
  TWizardHandShakes& HandShakes() { return hand_shakes_; }

  // The state the window draws.
  int Page() const { return page_; }
  const std::string& NextCaption() const { return next_caption_; }
  bool NextEnabled() const { return next_enabled_; }
  bool CancelEnabled() const { return cancel_enabled_; }
  bool UpdateAvailable() const { return update_available_; }
  bool Finished() const { return finished_; }
  bool Closed() const { return closed_; }
  const TNewVerInfo& Offer() const { return offer_; }
  // "新版<AppName>添加了如下功能：" once shown.
  const std::string& FeatureCaption() const { return feature_caption_; }
  // The lines of the feature list.
  const std::vector<std::string>& FeatureLines() const { return feature_lines_; }
  const std::string& ActionText() const { return action_text_; }
  int ProgressMax() const { return progress_max_; }
  int ProgressPos() const { return progress_pos_; }
  const std::string& ErrorText() const { return error_text_; }

 private:
  void Changed();

  TLog log_;
  IWizardWindow* window_ = nullptr;
  TWizardHandShakes hand_shakes_;

  int page_ = cnsPageWelcome;
  std::string next_caption_ = kNextCaption;
  bool next_enabled_ = true;
  bool cancel_enabled_ = true;
  bool update_available_ = false;
  bool finished_ = false;
  bool closed_ = false;
  TNewVerInfo offer_;
  std::string feature_caption_ = "Quillon添加了如下功能：";
  std::vector<std::string> feature_lines_;
  std::string action_text_ = "当前更新内容：";
  int progress_max_ = 100;
  int progress_pos_ = 0;
  std::string error_text_;
};

}  // namespace quillon::updater
