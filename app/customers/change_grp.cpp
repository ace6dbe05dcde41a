/*
 * Reads the direct child groups of one group, each flagged with whether it has children of its
 * own, and refuses choosing the root group, id 0, with a message.
 */
#include "app/customers/change_grp.h"

#include "core/db/customer_table.h"

namespace quillon {

std::vector<TGroupChild> LoadGroupChildren(db::Connection& db, int parent_id) {
  std::vector<TGroupChild> children;
  {
    // Rows whose id equals their parent_id are skipped, so a row that names itself as parent is
    // never listed under itself.
    db::Statement st =
        db.Prepare("select id, group_name from t_phoneListGroup where id <> parent_id and parent_id = ? order by id");
    st.Bind(1, parent_id);
    while (st.Step()) children.push_back({static_cast<int>(st.Int(0)), st.Text(1), false});
  }
  // The counts run after the listing statement has gone out of scope at the closing brace.
  for (TGroupChild& child : children) {
    child.HasChildren =
        CountSQLRows(db, "select id from t_phoneListGroup where id <> parent_id and parent_id = ?", {child.ID}) > 0;
  }
  return children;
}

bool AcceptGroupChoice(int id, std::string& message) {
  if (id == 0) {
    // The message is set only on refusal and cleared on acceptance.
    message = kChangeGrpRootRefused;
    return false;
  }
  message.clear();
  return true;
}

}  // namespace quillon
