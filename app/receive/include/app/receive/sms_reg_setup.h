// The plan wizard "方案向导" without its window: the texts of its check
// lists, the height of each detail panel, the checks of its two pages in
// the order the user meets their messages, and the rule a plan name keeps.
// TFrmSmsRegSetup shows and forwards.
#pragma once

#include <string>
#include <string_view>

#include "core/db/rule_plan_store.h"

namespace quillon {

inline constexpr const char* kPlanWizardCaption = "方案向导";
inline constexpr const char* kPlanSaveFailedText = "方案保存失败!";
inline constexpr const char* kPlanNameMissingText = "请填写此方案的名称!";
// A plan name another plan (or the customer-data password row) has.
inline constexpr const char* kPlanNameExistsFormat = "方案【%s】已经存在!";
inline constexpr const char* kPlanNameBadText = "输入方案名不符合要求。";
inline constexpr const char* kPlanNameGoodText = "方案名合法。";

// The condition and action check lists' items, by kind.
inline constexpr const char* kConditionTexts[kPlanConditionKinds] = {
    "如果对方手机号码属于组------>设定组",
    "如果对方手机号码在指定文件中------>选择文件",
    "对方回复信息内容设定------>内容设定",
    "如果对方回复信息内容包含在设定内容列表中------>内容包含",
    "如果对方回复内容分割符＂#＂前内容为(如防伪指令＂FW＂)，并且后面内容（如产品",
    "如果对方回复时间设定（开始时间－结束时间）",
    "如果对方回复内容分割符＂#＂前内容为(如防伪指令＂FW＂)，并且后面内容（如产品",
    "无条件（任何内容均可）",
};
inline constexpr const char* kActionTexts[kPlanActionKinds] = {
    "移至文件夹--->选择文件夹",
    "回复给对方--->输入回复内容",
    "转发内容--->输入接收手机号",
    "彻底删除",
};
// The height of each kind's detail panel while it is ticked.
inline constexpr int kConditionPanelHeights[kPlanConditionKinds] = {70, 32, 32, 70, 50, 32, 50, 32};
inline constexpr int kActionPanelHeights[kPlanActionKinds] = {32, 80, 80, 32};

// The first failing check of the ticked conditions, in the wizard's order;
// empty when they all hold. The two dates are compared only when both
// read as dates (NormalizeStoredDateText): a stored text the wizard cannot
// read is kept as it is.
std::string CheckConditions(const TRulePlan& plan);
// The same for the ticked actions.
std::string CheckActions(const TRulePlan& plan);

// A typed or pasted plan name with its blanks and quotes taken out, and
// whether any were.
struct TPlanNameEdit {
  std::string Name;
  bool Refused = false;
};
TPlanNameEdit FilterPlanName(std::string_view typed);

}  // namespace quillon
