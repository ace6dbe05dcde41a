// The small address book of the recipient tests: groups 1 老客户 (with 3 子组
// below), 9 华东 with 2 上海 with 5 浦东 below it, so that 5 comes before its
// parent 2 in the order the tree reads the groups; customers with and
// without numbers, one number shared by two customers, a name with an
// apostrophe and a double quote.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "core/db/sqlite.h"

namespace quillon::testing {

inline void FillRecipientFixture(db::Connection& db) {
  db.Execute("delete from t_PhoneList");
  db.Execute("delete from t_PhoneListGroup");
  db.Execute(
      "insert into t_PhoneListGroup (ID, Parent_id, group_Name) values "
      "(1, 0, '老客户'), (3, 1, '子组'), (9, 0, '华东'), (2, 9, '上海'), (5, 2, '浦东')");
  const std::vector<std::tuple<int, std::string, std::string>> customers = {
      {1, "张三", "13800000001"},  {1, "无号码", ""},       {3, "O'Brien \"Bob\"", "13800000002"},
      {2, "李四", "13900000003"},  {5, "王五", "13800000001"}, {5, "赵六", "13700000004"},
  };
  for (const auto& [group, name, number] : customers) {
    db.Execute("insert into t_PhoneList (GroupID, Cust_Name, PhoneNum) values (?, ?, ?)", {group, name, number});
  }
}

}  // namespace quillon::testing
