// A bench's scratch program folder: a fresh folder under the system's temp
// folder, removed with all it holds when the bench ends, with the user's
// data module on its "user/" folder. Declared before the bench's windows
// and models, it outlives them.
#pragma once

#include <filesystem>
#include <string>

#include "core/db/data_module.h"
#include "platform/temp_dir.h"

namespace quillon::bench {

class BenchHome {
 public:
  BenchHome() : dir_("quillon-bench"), user_((dir_ / "user").string() + "/"), data_(user_, dir_.path().string() + "/") {}

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return dir_ / name; }
  // The user's folder, "<home>/user/".
  const std::string& User() const { return user_; }
  // The user's database file, for the yardsticks that open it themselves.
  std::string DbFile() const { return user_ + TDataM::kUserDbName; }
  TDataM& Data() { return data_; }

  // The template database copied into the user's folder and opened; false
  // when it cannot be.
  bool OpenTemplateDb() {
    return data_.ExtractDbTemplate() && data_.OpenDatabase(data_.ASQLite3DB(), TDataM::kUserDbName, false);
  }
  // Every database opened as the program opens them at its start; false
  // when the user's is not open.
  bool StartDatabases() {
    data_.StartDatabases();
    return data_.ASQLite3DB().IsOpen();
  }

 private:
  // Destroyed in reverse: the databases close before the folder goes.
  platform::TempDir dir_;
  std::string user_;
  TDataM data_;
};

}  // namespace quillon::bench
