// The dialog tests' user database: the template database written to a
// scratch user folder and opened the way the program opens it, with a few
// helpers to fill and read the customer tables.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/db/customer_store.h"
#include "core/db/data_module.h"
#include "platform/temp_dir.h"

namespace quillon::testing {

class CustomerDb {
 public:
  CustomerDb() : dir_("quillon-dialogs"), data_(dir_.path().string() + "/", dir_.path().string() + "/") {
    {
      std::ofstream out(dir_.path() / TDataM::kUserDbName, std::ios::binary);
      const std::string_view bytes = TemplateDatabase();
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_TRUE(data_.OpenDatabase(data_.ASQLite3DB(), TDataM::kUserDbName, false));
  }

  TDataM& Data() { return data_; }
  db::Connection& Db() { return data_.ASQLite3DB(); }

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

 private:
  platform::TempDir dir_;
  TDataM data_;
};

}  // namespace quillon::testing
