#include "app/receive/sms_reg_setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quillon {
namespace {

// A plan whose every condition and action is ticked and filled in; each
// case then spoils what its message is about, after the ones before it
// were mended, so that each message is the first of those still failing.
TRulePlan Complete() {
  TRulePlan plan;
  plan.Conditions.fill(true);
  plan.Actions.fill(true);
  plan.Groups = {{7, "客户", 3}};
  plan.FileName = "/a.txt";
  plan.Content = "TD";
  plan.ContentList = "是";
  plan.Pair1 = {"FW", "/codes.txt"};
  plan.Date1 = plan.Date2 = "2024-01-05";
  plan.Pair2 = {"CX", "/more.txt"};
  plan.BoxID = 4;
  plan.Reply = "谢谢";
  plan.ForwardNumbers = "13800000000";
  return plan;
}

struct Case {
  const char* message;
  std::function<void(TRulePlan&)> spoil;
};

TEST(PlanWizardChecks, ConditionsInTheirOrder) {
  const Case cases[] = {
      {"请至少选择一个条件!", [](TRulePlan& p) { p.Conditions.fill(false); }},
      {"请您选择一个分组!", [](TRulePlan& p) { p.Groups.clear(); }},
      {"请您选择一个文件!", [](TRulePlan& p) { p.FileName = "  "; }},
      {"请您输入内容设定!", [](TRulePlan& p) { p.Content.clear(); }},
      {"请您输入内容列表!", [](TRulePlan& p) { p.ContentList.clear(); }},
      {"两侧内容1填写不完整!", [](TRulePlan& p) { p.Pair1.File.clear(); }},
      {"回复时间选择有误(起始时间不能大于结束时间)!", [](TRulePlan& p) { p.Date1 = "2024-01-06"; }},
      {"两侧内容2填写不完整!", [](TRulePlan& p) { p.Pair2.Text.clear(); }},
  };
  // Each message shows while every later fault is present too.
  TRulePlan plan = Complete();
  for (const Case& c : cases) c.spoil(plan);
  plan.Conditions.fill(true);
  for (std::size_t i = 1; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].message);
    EXPECT_EQ(CheckConditions(plan), cases[i].message);
    // Unticking the kind hides its fault: the next one shows.
    TRulePlan unticked = plan;
    unticked.Conditions[i - 1] = false;
    EXPECT_EQ(CheckConditions(unticked), i + 1 < std::size(cases) ? cases[i + 1].message : "");
    const TRulePlan mended = Complete();
    switch (i) {
      case 1: plan.Groups = mended.Groups; break;
      case 2: plan.FileName = mended.FileName; break;
      case 3: plan.Content = mended.Content; break;
      case 4: plan.ContentList = mended.ContentList; break;
      case 5: plan.Pair1 = mended.Pair1; break;
      case 6: plan.Date1 = mended.Date1; break;
      case 7: plan.Pair2 = mended.Pair2; break;
    }
  }
  EXPECT_EQ(CheckConditions(plan), "");
  plan.Conditions.fill(false);
  EXPECT_EQ(CheckConditions(plan), cases[0].message);
  plan.Conditions[7] = true;
  plan.Groups.clear();
  EXPECT_EQ(CheckConditions(plan), "") << "an unticked kind's empty details count for nothing";
}

// The reply dates compare as days, whatever form they were stored in; a
// stored text that is no date is kept, and is no reason to refuse.
TEST(PlanWizardChecks, ReplyDatesCompareAsDays) {
  struct DateCase {
    const char* from;
    const char* to;
    bool refused;
  };
  const DateCase cases[] = {
      {"2024-01-05", "2024-01-06", false}, {"2024-01-06", "2024-01-05", true},
      {"2008/1/5 8:00:00", "2008-01-05", false}, {"2008/2/1", "2008-01-31", true},
      {"2008/1/9", "2008/1/10", false},       {"上周", "2008-01-05", false},
      {"2008-01-05", "", false},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " - " + c.to);
    TRulePlan plan = Complete();
    plan.Date1 = c.from;
    plan.Date2 = c.to;
    EXPECT_EQ(CheckConditions(plan), c.refused ? "回复时间选择有误(起始时间不能大于结束时间)!" : "");
  }
}

TEST(PlanWizardChecks, ActionsInTheirOrder) {
  const Case cases[] = {
      {"请至少选择一个条件!", [](TRulePlan& p) { p.Actions.fill(false); }},
      {"请您选择一个指定的文件夹!", [](TRulePlan& p) { p.BoxID.reset(); }},
      {"请您输入回复内容!", [](TRulePlan& p) { p.Reply = " "; }},
      {"请您输入需要转发的手机号码!", [](TRulePlan& p) { p.ForwardNumbers.clear(); }},
  };
  TRulePlan plan = Complete();
  for (const Case& c : cases) c.spoil(plan);
  plan.Actions.fill(true);
  for (std::size_t i = 1; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].message);
    EXPECT_EQ(CheckActions(plan), cases[i].message);
    const TRulePlan mended = Complete();
    if (i == 1) plan.BoxID = mended.BoxID;
    if (i == 2) plan.Reply = mended.Reply;
    if (i == 3) plan.ForwardNumbers = mended.ForwardNumbers;
  }
  EXPECT_EQ(CheckActions(plan), "");
  plan.Actions.fill(false);
  EXPECT_EQ(CheckActions(plan), cases[0].message);
  plan.BoxID = 0;  // a box whose id is 0 is still a chosen box
  plan.Actions[0] = true;
  EXPECT_EQ(CheckActions(plan), "");
}

TEST(PlanWizardChecks, APlanNameLosesItsBlanksAndQuotes) {
  struct NameCase {
    const char* typed;
    const char* kept;
    bool refused;
  };
  const NameCase cases[] = {
      {"促销方案", "促销方案", false}, {"促销 方案", "促销方案", true}, {"it's", "its", true},
      {"\"A\"", "A", true},          {"", "", false},               {"  ", "", true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.typed);
    const TPlanNameEdit edit = FilterPlanName(c.typed);
    EXPECT_EQ(edit.Name, c.kept);
    EXPECT_EQ(edit.Refused, c.refused);
  }
}

}  // namespace
}  // namespace quillon
