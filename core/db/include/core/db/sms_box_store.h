// The message boxes of the receive page (sms_box) and the messages they
// hold (sms_receive, sms_send). Each routine takes the connection it runs
// on; every value is bound.
//
// The boxes come from the older product's data as well as from the user, so
// the parent links are outside data: a box may name itself as its parent,
// links may form a loop, a parent may be gone, and an import may bring a box
// whose id is 0, the id of the tree's root. The tree is built so that each
// box is shown once at most and the build always ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/sqlite.h"

namespace quillon {

inline constexpr const char* kBoxRootCaption = "消息管理器";
// The tables a box shows its messages from (sms_box.table_name).
inline constexpr const char* kReceiveTable = "sms_receive";
inline constexpr const char* kSendTable = "sms_send";

// One row of sms_box, as stored.
struct TBoxRow {
  std::int64_t ID = 0;
  std::int64_t ParentID = 0;
  std::string BoxName;
  std::string ReadOnly;   // "True"/"False" in any letter case, or anything an import left
  std::string TableName;  // kReceiveTable or kSendTable in any letter case, or anything else
};

// One node of the box tree. The tree is a list in display order (each node
// before the nodes below it), the root "消息管理器" first.
struct TBoxNode {
  std::int64_t ID = 0;
  std::int64_t ParentID = 0;
  std::string Caption;
  int Parent = -1;  // index of the parent node; -1 for the root
  int Depth = 0;    // 0 for the root
};

// Every row of sms_box, ordered by parent_id, then id. Errors throw db::Error.
std::vector<TBoxRow> LoadBoxRows(db::Connection& db);

// The tree of the boxes: under the root (id 0) the boxes whose parent_id is
// 0, under each box those whose parent_id is its id, each level by id.
// Left out: a box whose parent is itself (the box with id 0 from an import
// among them), the boxes below a missing parent, and the boxes of a loop of
// parent links, which no path from the root reaches. A box with id 0 that
// has another parent gets no children: the boxes whose parent_id is 0 are
// the root's. Each id appears once (the first row of a repeated id counts).
std::vector<TBoxNode> BuildBoxTree(const std::vector<TBoxRow>& rows);

// The ids of the node at `index` and of every node below it, in tree order.
std::vector<std::int64_t> SubtreeIds(const std::vector<TBoxNode>& tree, int index);

// Whether a stored readonly text marks a box read-only: only "False" (any
// letter case) marks it writable, so a box whose flag an import left empty
// or garbled is never offered for deletion.
bool IsReadOnlyBox(std::string_view readonly);

struct TBoxInfo {
  std::string BoxName;
  std::string TableName;
  bool ReadOnly = true;
};

// The box with this id; nullopt when there is none. Errors throw db::Error.
std::optional<TBoxInfo> BoxInfo(db::Connection& db, std::int64_t id);

// Adds the box `name` under the root: readonly "False", images 67 and 66,
// table sms_receive. Returns its id. Errors throw db::Error.
std::int64_t AddBox(db::Connection& db, std::string_view name);

// Deletes the box `id`, the boxes BuildBoxTree shows below it, and the
// sms_receive and sms_send rows of all of them, in one transaction. A box
// the tree does not show takes only itself and its messages. Errors throw
// db::Error and leave every row.
void DeleteBox(db::Connection& db, std::int64_t id);

// One box under the node being expanded in a lazily loaded box tree.
struct TBoxChild {
  std::int64_t ID = 0;
  std::string Name;
  bool HasChildren = false;  // the node gets a placeholder child
};

// The boxes whose parent_id is `parent_id` (0: the root), by id, leaving
// out a box that names itself as its parent. With `writable_only` only the
// boxes whose readonly is "false" (any letter case) are offered, and only
// such sub-boxes count for HasChildren. A box with id 0 has no children (see
// BuildBoxTree). Errors throw db::Error.
std::vector<TBoxChild> LoadBoxChildren(db::Connection& db, std::int64_t parent_id, bool writable_only);

}  // namespace quillon
