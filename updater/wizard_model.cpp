/*
 * Holds the update wizard's state apart from any window: the page and its button settings, the
 * offer and its feature lines, action text, progress, error text, and the hand-shakes a run waits
 * on. The update run calls the IUpdateUI methods, wrapped by TDispatchedUpdateUI so that each one
 * runs through the window's dispatcher. The window forwards its buttons and its close. Every
 * change ends in Changed, which asks the registered window to redraw. Once the model is closed,
 * every run call and button returns at once, so a late run leaves the shown state as it was.
 */
#include "updater/wizard_model.h"

#include "updater/message_box_ui.h"

#include <utility>

namespace quillon::updater {

namespace {

struct PageButtons {
  const char* next_caption;
  bool next_enabled;
  bool cancel_enabled;
  const char* log_line;  // null: none
};

// One row per page, in page-constant order. Only the first three pages log their activation and
// allow Cancel, and only the progress page disables Next.
constexpr PageButtons kPageButtons[kWizardPageCount] = {
    {kNextCaption, true, true, "SetActivePage cnsPageWelcome"},
    {kNextCaption, true, true, "SetActivePage cnsPageUpdateDetail"},
    {kNextCaption, false, true, "SetActivePage cnsPageUpdatepg"},
    {kFinishCaption, true, false, nullptr},
    {kFinishCaption, true, false, nullptr},
    {kConfirmCaption, true, false, nullptr},
};

// The memo's lines; CR LF, LF and a lone CR all end a line.
std::vector<std::string> SplitLines(const std::string& text) {
  // Starts with one empty line, so text ending in a break gives a last empty line; for example
  // "x\r\n" gives {"x", ""}. A CR LF pair counts as one break.
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

}  // namespace

void TOneShotEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  // Notifies after the lock is released. Waiters re-check set_ under the lock, so a Set that comes
  // before Wait is not lost.
  changed_.notify_all();
}

bool TOneShotEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

void TOneShotEvent::Wait() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return set_; });
}

bool TOneShotEvent::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Returns the flag itself, so the result is false only when the timeout passes with the event
  // unset.
  return changed_.wait_for(lock, timeout, [this] { return set_; });
}

// Each call hands the dispatcher a lambda that captures its arguments by reference. That holds
// only because Invoke runs the call before it returns, as the dispatcher test expects.
void TDispatchedUpdateUI::ShowOnPage(int page, bool update_available) {
  window_.Invoke([&] { target_.ShowOnPage(page, update_available); });
}
void TDispatchedUpdateUI::TakeOffer(const TNewVerInfo& offer) {
  window_.Invoke([&] { target_.TakeOffer(offer); });
}
void TDispatchedUpdateUI::SetActionText(const std::string& text) {
  window_.Invoke([&] { target_.SetActionText(text); });
}
void TDispatchedUpdateUI::SetProgressMax(int maximum) {
  window_.Invoke([&] { target_.SetProgressMax(maximum); });
}
void TDispatchedUpdateUI::SetProgressPos(int position) {
  window_.Invoke([&] { target_.SetProgressPos(position); });
}
void TDispatchedUpdateUI::SetResultPage() {
  window_.Invoke([&] { target_.SetResultPage(); });
}
void TDispatchedUpdateUI::ShowUpdateError(const std::string& text) {
  window_.Invoke([&] { target_.ShowUpdateError(text); });
}
bool TDispatchedUpdateUI::AskForShutMain() {
  bool yes = false;
  window_.Invoke([&] { yes = target_.AskForShutMain(); });
  return yes;
}
bool TDispatchedUpdateUI::AskExcelRetry() {
  bool retry = false;
  window_.Invoke([&] { retry = target_.AskExcelRetry(); });
  return retry;
}

TWizardModel::TWizardModel(TLog log) : log_(std::move(log)) {}

void TWizardModel::Changed() {
  if (window_) window_->StateChanged();
}

// Resets the offer, the feature lines and both flags, but leaves page_ and closed_ as they are.
void TWizardModel::FormCreate() {
  feature_lines_.clear();
  offer_ = TNewVerInfo{};
  finished_ = false;
  update_available_ = false;
  Changed();
}

void TWizardModel::FormShow() {
  if (closed_) return;
  feature_lines_.clear();
  // The first line gets a leading space; for example "a\nb\rc" gives {" a", "b", "c"}. An empty
  // memo leaves no lines at all, not one empty line.
  if (!offer_.UpdateMemoDetail.empty()) feature_lines_ = SplitLines(" " + offer_.UpdateMemoDetail);
  feature_caption_ = "新版" + offer_.AppName + "添加了如下功能：";
  Changed();
}

void TWizardModel::SetPage(int page) {
  if (closed_ || page < 0 || page >= kWizardPageCount) return;
  const PageButtons& buttons = kPageButtons[page];
  page_ = page;
  next_caption_ = buttons.next_caption;
  next_enabled_ = buttons.next_enabled;
  cancel_enabled_ = buttons.cancel_enabled;
  if (buttons.log_line && log_) log_(buttons.log_line);
  // Only the OK and error pages count as finished. Closing page 3 by the close box therefore
  // cancels the run, while its Next button sets finished_ itself.
  if (page == cnsPageUpdateOK || page == cnsPageUpdateErr) finished_ = true;
  Changed();
  // After the page is drawn: the run starts downloading from here.
  if (page == cnsPageUpdatepg) hand_shakes_.ProgressReached.Set();
}

void TWizardModel::NextClick() {
  if (closed_) return;
  // Pages up to the progress page move on: to page_ + 1 with an update, otherwise straight to page
  // 3. From page 2 with an update, 2 + 1 is page 3 as well. Later pages finish and close.
  if (page_ <= cnsPageUpdatepg) {
    SetPage(update_available_ ? page_ + 1 : cnsPageNoUpdate);
    return;
  }
  finished_ = true;
  // With a window, the close goes through its closeEvent, which calls FormClose. Without one,
  // FormClose is called directly.
  if (window_) {
    window_->CloseWindow();
  } else {
    FormClose();
  }
}

void TWizardModel::CancelClick() {
  if (closed_) return;
  if (window_) {
    window_->CloseWindow();
  } else {
    FormClose();
  }
}

void TWizardModel::FormClose() {
  if (closed_) return;
  closed_ = true;
  // RunCancelled is set before the events, so a run woken by either already sees the cancel.
  // ProgressReached is released too, since a run may still be waiting for a progress page that
  // will not come.
  if (!finished_) hand_shakes_.RunCancelled = true;
  hand_shakes_.ProgressReached.Set();
  hand_shakes_.Closed.Set();
}

void TWizardModel::ShowOnPage(int page, bool update_available) {
  if (closed_) return;
  // The flag is set before the page, so NextClick on that page already knows where to go.
  update_available_ = update_available;
  SetPage(page);
  if (window_) window_->ShowWindow();
}

void TWizardModel::TakeOffer(const TNewVerInfo& offer) {
  if (closed_) return;
  offer_ = offer;
  Changed();
}

void TWizardModel::SetActionText(const std::string& text) {
  if (closed_) return;
  action_text_ = text;
  Changed();
}

void TWizardModel::SetProgressMax(int maximum) {
  if (closed_) return;
  progress_max_ = maximum;
  Changed();
}

void TWizardModel::SetProgressPos(int position) {
  if (closed_) return;
  progress_pos_ = position;
  Changed();
}

void TWizardModel::SetResultPage() {
  if (closed_) return;
  // Fills the bar before the result page; for example max 250 and position 100 become 250.
  progress_pos_ = progress_max_;
  SetPage(update_available_ ? cnsPageUpdateOK : cnsPageNoUpdate);
}

void TWizardModel::ShowUpdateError(const std::string& text) {
  if (closed_) return;
  error_text_ = "更新错误：" + text + "!";
  SetPage(cnsPageUpdateErr);
}

// The questions are message boxes over the wizard, as without it. Once the
// wizard has closed the run is being cancelled: they get No and Cancel
// without a box.
bool TWizardModel::AskForShutMain() { return !closed_ && ShowAskForShutMainBox(); }
bool TWizardModel::AskExcelRetry() { return !closed_ && ShowExcelWarningBox(); }

}  // namespace quillon::updater
