// The recipient list's blacklist check against the provider simulator: the
// list goes out in slices off the window thread and the notice offers to
// take the blacklisted numbers out.
#include <gtest/gtest.h>

#include "core/send/batched_checks.h"
#include "core/ui/dispatcher.h"
#include "pages/recipient_list.h"
#include "send_test_support.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// An in-memory view. The list text lives in `list` and status lines pile up in `statuses`; the
// other display calls are ignored.
class ListView : public TRecipientView {
 public:
  std::string ListText() const override { return list; }
  void SetListText(const std::string& text) override { list = text; }
  bool AutoSame() const override { return true; }
  void FocusTypedNumber(bool) override {}
  void ShowLoading(bool, std::size_t, std::size_t) override {}
  void SetBusy(bool) override {}
  void ShowProgress(bool, std::size_t, std::size_t) override {}
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void RefreshTree() override {}
  std::string list;
  std::vector<std::string> statuses;
};

sim::TSimOptions TwoBlacklisted() {
  sim::TSimOptions options;
  options.Blacklist = {"13900000000", "13900000001"};
  return options;
}

// The list runs on a real provider blacklist check against the simulator. Its message boxes and
// black-number notices are recorded instead of shown.
class RecipientsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    TRecipientList::Services s;
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return 1;
    };
    const TSendEnv env = MakeSendEnv(sim::DemoLogin(folder_.dir()), sim_.Settings(), {1000ms, 3000ms});
    s.CheckBlacklist = ProviderBlacklistCheck(env);
    s.ShowBlackNotice = [this](const std::string& numbers) {
      notices_.push_back(numbers);
      // Returning true takes the filter choice, so the blacklisted numbers leave the list.
      return true;  // "过滤"
    };
    list_ = std::make_unique<TRecipientList>(GroupSendRecipients(), std::move(s), window_, view_);
  }
  // Only the boxes of this run are kept. The dispatcher runs queued work until the list is no
  // longer busy, and the assertion fails if that never happens.
  void Check() {
    boxes_.clear();
    list_->CheckBlacklist();
    ASSERT_TRUE(window_.RunUntil([this] { return !list_->Busy(); }));
  }

  testing::UserFolder folder_;
  sim::ProviderSimulator sim_{TwoBlacklisted()};
  QueueDispatcher window_;
  ListView view_;
  std::vector<std::string> boxes_;
  std::vector<std::string> notices_;
  // Declared last, so the list is destroyed before the view, dispatcher and simulator it uses.
  std::unique_ptr<TRecipientList> list_;
};

TEST_F(RecipientsE2E, TwoBlacklistedNumbersAreShownAndFilteredOut) {
  // Two of the four numbers are on the simulator's blacklist. The notice lists them comma-joined
  // in list order, and the list keeps the other two.
  view_.list = "13800000001\r\n13900000000\r\n13800000002\r\n13900000001";
  Check();
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0], "13900000000,13900000001");
  EXPECT_EQ(view_.list, "13800000001\r\n13800000002");
  EXPECT_EQ(boxes_, std::vector<std::string>{"黑名单过滤完毕，共过滤出2个黑名单号码！"});
  // The status line while it ran, cleared at the end.
  EXPECT_EQ(view_.statuses, (std::vector<std::string>{kBlackCheckingText, ""}));

  // A clean list says so.
  Check();
  EXPECT_EQ(boxes_, std::vector<std::string>{kBlackCleanText});
}

TEST_F(RecipientsE2E, AFailedCheckShowsItsMessageAndLeavesTheList) {
  // With the simulator dropping the connection, the check fails: no notice, one non-empty message,
  // and the list left as typed.
  sim_.SetRule(400, sim::TReplyRule::DropConnection());
  view_.list = "13800000001\r\n13900000000";
  Check();
  EXPECT_TRUE(notices_.empty());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_FALSE(boxes_[0].empty());
  EXPECT_EQ(view_.list, "13800000001\r\n13900000000");
}

}  // namespace
}  // namespace quillon
