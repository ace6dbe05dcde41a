// A user database for the tests of the modules: the template database
// written to a scratch user folder by the program's own extraction and
// opened the way the program opens it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/db/data_module.h"
#include "platform/temp_dir.h"

namespace quillon::testing {

class ScratchUserDb {
 public:
  explicit ScratchUserDb(const char* name) : dir_(name), data_(Folder(), Folder()) {
    EXPECT_TRUE(data_.ExtractDbTemplate());
    EXPECT_TRUE(data_.OpenDatabase(data_.ASQLite3DB(), TDataM::kUserDbName, false));
  }

  TDataM& Data() { return data_; }
  db::Connection& Db() { return data_.ASQLite3DB(); }
  std::string Folder() const { return dir_.path().string() + "/"; }

  int Count(const std::string& table_where) {
    db::Statement st = Db().Prepare("select count(*) from " + table_where);
    return st.Step() ? static_cast<int>(st.Int(0)) : -1;
  }

 private:
  platform::TempDir dir_;
  TDataM data_;
};

}  // namespace quillon::testing
