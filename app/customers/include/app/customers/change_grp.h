// The group picker's rules without the window: the groups directly below a
// group, and which choice the picker accepts. The picker itself is
// TfrmChangeGrp (change_grp_dialog.h).
#pragma once

#include <string>
#include <vector>

#include "core/db/sqlite.h"

namespace quillon {

inline constexpr const char* kChangeGrpRootRefused = "不能选择【所有客户】分组,请重新选择!";

// One group under the node being expanded.
struct TGroupChild {
  int ID = 0;
  std::string Name;
  bool HasChildren = false;  // the node gets a placeholder child
};

// The groups whose parent is `parent_id` (0: the root "所有客户"), by id.
// A group that names itself as its parent is nobody's child, so it can
// never turn up below itself. Errors throw db::Error.
std::vector<TGroupChild> LoadGroupChildren(db::Connection& db, int parent_id);

// Whether the picker may close with the node of `id`; the root (0) is
// refused with kChangeGrpRootRefused in `message`.
bool AcceptGroupChoice(int id, std::string& message);

}  // namespace quillon
