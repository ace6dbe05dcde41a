// The large address book of the customer benches: 2000 groups in four
// levels (5 at the top, 7 below each), 200000 customers, 100000 of them in
// one group of the fourth level and the rest spread over every other group.
// Link quillon_db.
#pragma once

#include <string>
#include <vector>

#include "core/db/customer_store.h"
#include "core/db/sqlite.h"

namespace quillon::bench {

struct CustomersFixture {
  int Groups = 0;    // ids 1 to Groups
  int BigGroup = 0;  // the group of 100000 customers
  int Customers = 0;
};

inline CustomersFixture BuildCustomersFixture(db::Connection& db) {
  CustomersFixture f;
  std::vector<int> level, next;
  int id = 0;
  {
    db::Transaction t(db);
    for (int i = 0; i < 5; ++i) {
      ++id;
      InsertGroup(db, id, 0, "区域" + std::to_string(id));
      level.push_back(id);
    }
    for (int depth = 2; depth <= 4; ++depth) {
      next.clear();
      for (int parent : level) {
        for (int i = 0; i < 7; ++i) {
          ++id;
          InsertGroup(db, id, parent, "分组" + std::to_string(id));
          next.push_back(id);
        }
      }
      level.swap(next);
    }
    t.Commit();
  }
  f.Groups = id;
  f.BigGroup = level[level.size() / 2];

  TCustInfo c;
  c.CustGender = "女";
  c.CustAddr = "北京市海淀区中关村大街1号";
  c.CustComp = "某某科技有限公司";
  {
    db::Transaction t(db);
    TCustomerInserter insert(db);
    for (int i = 0; i < 200000; ++i) {
      // The other half spread over every other group.
      const int other = 1 + i % (f.Groups - 1);
      c.GroupID = i < 100000 ? f.BigGroup : other < f.BigGroup ? other : other + 1;
      c.CustName = "客户" + std::to_string(i);
      c.PhoneNum = std::to_string(13800000000LL + i);
      insert.Insert(c);
    }
    t.Commit();
  }
  f.Customers = 200000;
  db.Checkpoint();
  return f;
}

}  // namespace quillon::bench
