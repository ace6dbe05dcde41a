// The rule plans of the receive box: what a plan checks in an incoming
// reply (conditions 0-7, rows of t_filter with details in F0-F7) and what
// it then does (actions 0-3, rows of t_filter_proc with details in P0-P3).
// Plans are only stored; nothing applies them to messages.
//
// A plan is keyed by its name, so no two plans may share one, and the name
// kCustomerPasswordFilter is never a plan's: t_filter_proc keeps the
// customer-data password under it. Each routine takes the connection it
// runs on, binds every value, and runs its writes in one transaction;
// errors throw db::Error and leave every row.
//
// Plans also come from the older product's data, so stored rows may hold
// any index, details without a plan, dates of any text and several rows of
// one kind: rows of an unknown index are left out when loading and copying,
// and go with their plan when it is deleted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/customer_password.h"
#include "core/db/sqlite.h"

namespace quillon {

inline constexpr int kPlanConditionKinds = 8;
inline constexpr int kPlanActionKinds = 4;

// A customer group a plan's condition 0 names.
struct TPlanGroup {
  std::int64_t ID = 0;
  std::string Name;
  std::int64_t ParentID = 0;
  bool operator==(const TPlanGroup&) const = default;
};

// Conditions 4 and 6: the reply's text before "#", and the file of what
// may follow it.
struct TPlanPair {
  std::string Text;
  std::string File;
  bool operator==(const TPlanPair&) const = default;
};

struct TRulePlan {
  std::string Name;
  bool Enabled = false;

  // Conditions, by kind; each detail counts only while its kind is ticked.
  std::array<bool, kPlanConditionKinds> Conditions{};
  std::vector<TPlanGroup> Groups;  // 0: the reply comes from a customer of these groups
  std::string FileName;            // 1: ... whose number is in this file
  std::string Content;             // 2: the reply is this text
  std::string ContentList;         // 3: the reply is one of these lines
  TPlanPair Pair1;                 // 4
  std::string Date1, Date2;        // 5: replied between these days, "yyyy-mm-dd"
  TPlanPair Pair2;                 // 6
                                   // 7: any reply

  // Actions, by kind.
  std::array<bool, kPlanActionKinds> Actions{};
  std::optional<std::int64_t> BoxID;  // 0: move the reply to this box
  std::int64_t BoxParentID = 0;
  std::string BoxName;
  std::string Reply;           // 1: answer with this text
  std::string ReplyUseWap;     //    as stored ("0" from the wizard)
  std::string ReplyWapAddr;    //    the deployment's fixed WAP address
  std::string ForwardNumbers;  // 2: forward the reply to these numbers
                               // 3: delete the reply for good

  bool operator==(const TRulePlan&) const = default;
};

struct TPlanListItem {
  std::string Name;
  bool Enabled = false;
};

// Every plan, in the order of its first condition row, once each; enabled
// as that row says ("True" in any letter case).
std::vector<TPlanListItem> ListPlans(db::Connection& db);

// The plan `name`; nullopt when no row carries the name (or it is
// kCustPasswordFilterName). Enabled as its first condition row of a known
// kind says. Of several rows of one kind, the first counts (every group of
// condition 0 counts).
std::optional<TRulePlan> LoadPlan(db::Connection& db, std::string_view name);

// Whether `name` (trimmed) may not name a plan other than `except`: another
// plan has it, or it is kCustPasswordFilterName.
bool PlanNameTaken(db::Connection& db, std::string_view name, std::string_view except = {});

// kNothingToCopy: the plan to copy has no row of a known kind (or no row
// at all any more); nothing was written.
enum class TPlanWrite { kDone, kNameTaken, kNothingToCopy };

// Writes the plan under its trimmed name: one t_filter row per ticked
// condition, one t_filter_proc row per ticked action, each with the next
// free id, and their details. Condition 0 takes each group's parent from
// t_PhoneListGroup, and action 0 the box's from sms_box (the plan's own
// when the group or box is gone); action 0 is stored read-only "True" with
// no images and no table.
TPlanWrite SavePlan(db::Connection& db, const TRulePlan& plan);

// The wizard's edit: the plan `old_name` replaced by `plan`, which may
// carry a new name. A failure keeps the old plan whole.
TPlanWrite ReplacePlan(db::Connection& db, std::string_view old_name, const TRulePlan& plan);

// A copy of the plan `name` under `new_name`, enabled as the plan it copies;
// kNothingToCopy when it loads without any condition or action.
TPlanWrite CopyPlan(db::Connection& db, std::string_view name, std::string_view new_name);

// Every row of the plan: its t_filter and t_filter_proc rows, whatever
// their index, and the F and P rows that hang from them. Under
// kCustPasswordFilterName only the condition rows go: the password row
// stays.
void DeletePlan(db::Connection& db, std::string_view name);

// The plan list's "确 定": each named plan enabled or not.
void SetPlansEnabled(db::Connection& db, const std::vector<TPlanListItem>& plans);

}  // namespace quillon
