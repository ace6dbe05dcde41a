// For tests and benches that drive a page's controller and look only at
// what it does: views of the pages that show nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pages/cust_birth_controller.h"
#include "pages/per_send_controller.h"
#include "pages/recipient_list.h"
#include "pages/sms_individuation_send_controller.h"
#include "pages/sms_send_controller.h"

namespace quillon::testing {

// Each override has an empty body and none returns a value, so a controller driven through this
// view runs its send logic with no visible effect, and a test can observe only the controller's
// own state.
struct QuietSendView : TSmsSendView {
  void ShowStatus(const std::string&, TStatusColour) override {}
  void ShowContentDisplay(const TContentDisplay&) override {}
  void SetNumbers(const TNumbersText&) override {}
  void SetContent(const std::string&) override {}
  void SetScheduleText(const std::string&) override {}
  void SetMarks(const std::vector<std::string>&) override {}
  void SetChecking(bool) override {}
  void SetFormLocked(bool) override {}
  void FocusContent(std::optional<TWordSelection>) override {}
  void FocusMark() override {}
};

// The list lives in `list`.
struct QuietRecipientView : TRecipientView {
  // Holds the recipient list text. It starts empty, and ListText hands back exactly what the last
  // SetListText stored, so a controller that writes the list and reads it again gets the same
  // string.
  std::string list;
  std::string ListText() const override { return list; }
  void SetListText(const std::string& text) override { list = text; }
  // Answers true on every call, so a controller that reads this setting takes the same branch in
  // every run, with no way for a test to flip it here.
  bool AutoSame() const override { return true; }
  void FocusTypedNumber(bool) override {}
  // The loading and progress counts are dropped, so a controller may report any pair of sizes
  // without a range being checked on this side.
  void ShowLoading(bool, std::size_t, std::size_t) override {}
  void SetBusy(bool) override {}
  void ShowProgress(bool, std::size_t, std::size_t) override {}
  void ShowStatus(const std::string&) override {}
  void RefreshTree() override {}
};

// No method here stores or returns anything. The dates passed to SetDates and the numbers given to
// SetProgress are discarded, and a birthday controller gets no feedback from this view.
struct QuietBirthView : TCustBirthView {
  void SetGroups(const std::vector<std::string>&) override {}
  void RowsReset() override {}
  void TicksChanged() override {}
  void SetSelectInfo(const std::string&) override {}
  void SetSelectAll(bool) override {}
  void SetDates(std::chrono::year_month_day, std::chrono::year_month_day) override {}
  void FocusQuery() override {}
  void ShowStatus(const std::string&) override {}
  void SetContent(const std::string&) override {}
  void FocusContent(std::optional<TWordSelection>) override {}
  void SetMarks(const std::vector<std::string>&) override {}
  void PreviewChanged(const std::string&) override {}
  void ShowPreviewTab() override {}
  void ShowReplacePanel(const std::string&) override {}
  void ShowSendTab() override {}
  void AddSendInfo(const std::string&) override {}
  void ClearSendInfo() override {}
  void SetProgress(long long, long long) override {}
  void SetSendControlsEnabled(bool) override {}
  void SetBusy(bool) override {}
  void SetFormLocked(bool) override {}
};

// Every tab-specific call takes a TPerTab and ignores it, so calls naming any tab behave alike and
// a test cannot tell the tabs apart through this view.
struct QuietPersonalView : TSMSIndividuationSendView {
  void SelectionChanged(const std::string&) override {}
  void UncheckTree() override {}
  void ReloadTree() override {}
  void PreviewChanged(TPerTab, const std::string&) override {}
  void ShowPreviewTab(TPerTab) override {}
  void ShowSendTab(TPerTab) override {}
  void ShowStatus(TPerTab, const std::string&) override {}
  void SetContent(TPerTab, const std::string&) override {}
  void FocusContent(TPerTab, std::optional<TWordSelection>) override {}
  void FocusMark(TPerTab) override {}
  void SetMarks(const std::vector<std::string>&) override {}
  void ClearMark(TPerTab) override {}
  void ShowReplacePanel(TPerTab, const std::string&) override {}
  void AddSendInfo(TPerTab, const std::string&) override {}
  void ClearSendInfo(TPerTab) override {}
  // The sent and total counts are ignored, so a zero total or a count above the total causes
  // nothing here.
  void SetProgress(TPerTab, long long, long long) override {}
  void SetSchedule(TPerTab, const std::string&) override {}
  void SetSendButtonsEnabled(TPerTab, bool) override {}
  void SetSendRunning(TPerTab, bool) override {}
  void SetHandOffState(bool) override {}
  void SetBusy(bool) override {}
};

// The quick personalised window's.
struct QuietPerSendView : TPerSendView {
  void PreviewChanged(const std::string&) override {}
  void ShowStatus(const std::string&) override {}
  void AddSendLog(const std::string&) override {}
  void ClearSendLog() override {}
  void SetProgress(long long, long long) override {}
  void SetSending(bool) override {}
  void ShowSendLogPage() override {}
  void ShowPreviewPage() override {}
  void LogChanged() override {}
  void ShowGreetingTab(bool) override {}
  void SetGreeting(const std::string&, const std::string&) override {}
  // The row index is ignored, so a negative or out-of-range index passes through without effect.
  void SelectPreviewRow(int) override {}
  void SetBusy(bool) override {}
};

}  // namespace quillon::testing
