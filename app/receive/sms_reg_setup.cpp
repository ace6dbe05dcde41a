/*
 * Validation for the rule-plan wizard. CheckConditions and CheckActions test the ticked kinds in a
 * fixed order and return the first complaint, or an empty string when the plan passes, so only one
 * problem is reported at a time. FilterPlanName removes the characters a plan name may not hold
 * and says whether any were removed.
 */
#include "app/receive/sms_reg_setup.h"

#include "core/config/strings.h"
#include "core/config/text_routines.h"

namespace quillon {
namespace {

bool Blank(std::string_view text) { return Trim(text).empty(); }

// A pair needs both its text and its file filled with something other than blanks.
bool Incomplete(const TPlanPair& pair) { return Blank(pair.Text) || Blank(pair.File); }

}  // namespace

std::string CheckConditions(const TRulePlan& plan) {
  const auto& on = plan.Conditions;
  bool any = false;
  for (bool c : on) any = any || c;
  if (!any) return "请至少选择一个条件!";
  if (on[0] && plan.Groups.empty()) return "请您选择一个分组!";
  if (on[1] && Blank(plan.FileName)) return "请您选择一个文件!";
  if (on[2] && Blank(plan.Content)) return "请您输入内容设定!";
  if (on[3] && Blank(plan.ContentList)) return "请您输入内容列表!";
  if (on[4] && Incomplete(plan.Pair1)) return "两侧内容1填写不完整!";
  if (on[5]) {
    // Both dates are normalised and compared as text; when either side is empty the order is not
    // checked.
    const std::string from = NormalizeStoredDateText(plan.Date1), to = NormalizeStoredDateText(plan.Date2);
    if (!from.empty() && !to.empty() && from > to) return "回复时间选择有误(起始时间不能大于结束时间)!";
  }
  if (on[6] && Incomplete(plan.Pair2)) return "两侧内容2填写不完整!";
  return {};
}

std::string CheckActions(const TRulePlan& plan) {
  const auto& on = plan.Actions;
  bool any = false;
  for (bool a : on) any = any || a;
  // The system's own text, which speaks of a condition here too.
  if (!any) return "请至少选择一个条件!";
  if (on[0] && !plan.BoxID) return "请您选择一个指定的文件夹!";
  if (on[1] && Blank(plan.Reply)) return "请您输入回复内容!";
  if (on[2] && Blank(plan.ForwardNumbers)) return "请您输入需要转发的手机号码!";
  return {};
}

TPlanNameEdit FilterPlanName(std::string_view typed) {
  TPlanNameEdit edit;
  for (char c : typed) {
    // Spaces, double and single quotes are dropped and flagged, so "a b'c" gives "abc" with
    // Refused set; other characters, multibyte ones included, pass byte by byte.
    if (c == ' ' || c == '"' || c == '\'') {
      edit.Refused = true;
    } else {
      edit.Name += c;
    }
  }
  return edit;
}

}  // namespace quillon
