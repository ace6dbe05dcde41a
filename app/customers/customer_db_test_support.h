// The dialog tests' user database: the template database written to a
// scratch user folder and opened the way the program opens it, with a few
// helpers to fill and read the customer tables.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "../testing/scratch_user_db.h"

namespace quillon::testing {

class CustomerDb : public ScratchUserDb {
 public:
  CustomerDb() : ScratchUserDb("quillon-dialogs") {}

  void Group(int id, int parent, const std::string& name) { ASSERT_TRUE(InsertGroup(Db(), id, parent, name)); }
  void Customer(const TCustInfo& info) { ASSERT_TRUE(InsertCustomer(Db(), info)); }
  void Customer(int group, const std::string& name, const std::string& number) {
    TCustInfo info;
    info.GroupID = group;
    info.CustName = name;
    info.PhoneNum = number;
    Customer(info);
  }

  // Name and number of every customer of the group, in the order stored.
  std::vector<std::pair<std::string, std::string>> Customers(int group) {
    std::vector<std::pair<std::string, std::string>> rows;
    db::Statement st = Db().Prepare("select Cust_name, PhoneNum from t_PhoneList where GroupID = ? order by id");
    st.Bind(1, group);
    while (st.Step()) rows.emplace_back(st.Text(0), st.Text(1));
    return rows;
  }
};

}  // namespace quillon::testing
