/*
 * Tests TSmsCert against a FakeView that records messages, progress and the finish. The database
 * group holds five customers whose ID numbers differ in form, and another group holds one more.
 * Each case builds a fresh CertFixture, whose Analyse starts the controller and runs the
 * QueueDispatcher until the batch ends.
 */
#include "app/customers/sms_cert.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/ui/dispatcher.h"
#include "customer_db_test_support.h"

namespace quillon {
namespace {

struct FakeView : TSmsCertView {
  bool confirm = true;
  std::vector<std::string> messages;
  std::vector<int> progress;
  // -1 means SetAnalysing(true, …) was never called.
  int count = -1;
  bool analysing = false;
  // Unset means Finish was never called.
  std::optional<bool> finished;

  void Alert(const std::string& text) override { messages.push_back(text); }
  bool Confirm(const std::string& text) override {
    messages.push_back(text);
    return confirm;
  }
  void SetAnalysing(bool on, int n) override {
    analysing = on;
    // The count is kept only when analysis turns on, because the end passes 0.
    if (on) count = n;
  }
  void SetProgress(int done) override { progress.push_back(done); }
  void Finish(bool ok) override { finished = ok; }
};

constexpr int kGroup = 2;

// Birth date, gender and home region of a customer.
struct Card {
  std::string birth, gender, region;
  bool operator==(const Card&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Card& c) {
  return out << "{" << c.birth << ", " << c.gender << ", " << c.region << "}";
}

// Every customer starts with these values, so any column the analysis writes stands out.
const Card kOld = {"2000-01-01", "旧", "旧地址"};

// Customers of the group with a checked 18-digit number, a 15-digit number
// (no check character), a number whose check character is wrong and no
// number; one more with a checked number in another group.
struct CertFixture {
  CertFixture() {
    db.Group(kGroup, 0, "华北");
    db.Group(5, 0, "别组");
    // "小写x" has surrounding spaces and a lowercase check character, yet is expected to change like
    // "十八位".
    const struct {
      int group;
      const char* name;
      const char* cert;
    } customers[] = {{kGroup, "十八位", "11010519491231002X"},
                     {kGroup, "十五位", "110105491231002"},
                     {kGroup, "校验错", "110105194912310021"},
                     {kGroup, "无号码", ""},
                     {kGroup, "小写x", " 11010519491231002x "},
                     {5, "别组", "110105198005150032"}};
    for (const auto& c : customers) {
      TCustInfo info;
      info.GroupID = c.group;
      info.CustName = c.name;
      info.PhoneNum = "13800000001";
      info.CustCertiID = c.cert;
      info.CustBirth = kOld.birth;
      info.CustGender = kOld.gender;
      info.CustHomeAdd = kOld.region;
      db.Customer(info);
    }
  }

  Card CardOf(const std::string& name) {
    db::Statement st =
        db.Db().Prepare("select Cust_birth, Cust_gender, Cust_homeAdd from t_PhoneList where Cust_name = ?");
    st.Bind(1, name);
    EXPECT_TRUE(st.Step()) << name;
    return {st.Text(0), st.Text(1), st.Text(2)};
  }

  void Analyse(const TCertOptions& options) {
    // The controller is local, so Analyse must run the dispatcher until the batch ends before
    // returning.
    TSmsCert controller(db.Data(), dispatcher, view);
    controller.GroupID = kGroup;
    controller.Start(options);
    ASSERT_TRUE(dispatcher.RunUntil([&] { return !controller.Analysing(); }));
  }

  testing::CustomerDb db;
  QueueDispatcher dispatcher;
  FakeView view;
};

TEST(SmsCertTest, OnlyTheTickedColumnsOfCheckedNumbersChange) {
  const Card fresh = {"1949-12-31", "女", "北京市朝阳区"};
  struct Case {
    const char* name;
    TCertOptions options;
    Card checked;  // a customer whose number checks, afterwards
  };
  // Each case ticks a different set of boxes; only those columns of a valid number may change.
  const Case cases[] = {
      {"birth only", {true, false, false}, {fresh.birth, kOld.gender, kOld.region}},
      {"gender only", {false, true, false}, {kOld.birth, fresh.gender, kOld.region}},
      {"region only", {false, false, true}, {kOld.birth, kOld.gender, fresh.region}},
      {"all three", {true, true, true}, fresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CertFixture f;
    f.Analyse(c.options);
    EXPECT_EQ(f.CardOf("十八位"), c.checked);
    EXPECT_EQ(f.CardOf("小写x"), c.checked);
    // Without a check character a number is not trusted.
    for (const char* unchanged : {"十五位", "校验错", "无号码", "别组"}) EXPECT_EQ(f.CardOf(unchanged), kOld) << unchanged;
    EXPECT_EQ(f.view.finished, std::optional<bool>(true));
    // 5 is the five customers of kGroup; the customer of group 5 is not counted.
    EXPECT_EQ(f.view.count, 5);
    ASSERT_FALSE(f.view.progress.empty());
    // 5 is not a multiple of 10, so this last report comes from the final-customer rule in
    // AnalyseGroupCertIds.
    EXPECT_EQ(f.view.progress.back(), 5);
    EXPECT_FALSE(f.view.analysing);
  }
}

TEST(SmsCertTest, AFailureUndoesEveryChange) {
  CertFixture f;
  // The second checked customer (by id) cannot be written.
  f.db.Db().ExecScript(
      "create trigger refuse before update on t_PhoneList when new.Cust_name = '小写x'"
      " begin select raise(abort, 'refused'); end");
  // The trigger refuses the update of "小写x". "十八位", written before it, must then be back at kOld,
  // which shows the whole analysis rolls back.
  f.Analyse({true, true, true});
  EXPECT_EQ(f.CardOf("十八位"), kOld);
  ASSERT_FALSE(f.view.messages.empty());
  EXPECT_EQ(f.view.messages.back(), kCertFailed);
  // A failure without Close keeps the dialog open, so Finish is never called.
  EXPECT_FALSE(f.view.finished.has_value());
  EXPECT_FALSE(f.view.analysing);
}

TEST(SmsCertTest, NothingStartsWithoutAnOptionOrWithoutConfirmation) {
  struct Case {
    const char* name;
    TCertOptions options;
    bool confirm;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"no box ticked", {false, false, false}, true, {kCertNoOption}},
      {"取消 at the confirmation", {true, true, true}, false, {kCertConfirm}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CertFixture f;
    f.view.confirm = c.confirm;
    f.Analyse(c.options);
    // In neither case does an analysis start, and the view sees only the one message.
    EXPECT_EQ(f.view.messages, c.messages);
    EXPECT_EQ(f.CardOf("十八位"), kOld);
    EXPECT_FALSE(f.view.finished.has_value());
  }
}

TEST(SmsCertTest, TheGroupLineCountsTheGroupsCustomers) {
  CertFixture f;
  TSmsCert controller(f.db.Data(), f.dispatcher, f.view);
  controller.GroupID = kGroup;
  EXPECT_EQ(controller.GroupLine("当前分组:华北"), "当前分组:华北,记录数:5");
  // Group 9 has no customers, so the count is 0 rather than an error.
  controller.GroupID = 9;
  EXPECT_EQ(controller.GroupLine("当前分组:空"), "当前分组:空,记录数:0");
}

}  // namespace
}  // namespace quillon
