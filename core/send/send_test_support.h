// A scratch user folder with the user database as the program creates it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/config/error_log.h"
#include "core/db/data_module.h"
#include "core/db/sqlite.h"

namespace quillon::testing {

// Each instance gets its own directory from mkdtemp, which replaces the XXXXXX in place; the user
// database lives under root/user/, and the whole tree is removed on destruction.
class UserFolder {
 public:
  UserFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-send-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    dir_ = root_ + "/user/";
    // The program folder holds no installed databases here; only the
    // user database matters.
    TDataM dm(dir_, root_ + "/");
    dm.StartDatabases();
    // Throws unless the database opened and holds the v_SMS_SendNew table, so a test never runs on
    // a half-made folder.
    if (!dm.ASQLite3DB().IsOpen() || !dm.ASQLite3DB().TableExists("v_SMS_SendNew")) {
      throw std::runtime_error("cannot create the user database");
    }
  }
  ~UserFolder() {
    std::error_code ec;
    // Removal errors go into ec, so the destructor never throws.
    std::filesystem::remove_all(root_, ec);
  }
  UserFolder(const UserFolder&) = delete;
  UserFolder& operator=(const UserFolder&) = delete;

  const std::string& dir() const { return dir_; }
  // Each call opens a new worker connection on the user folder, with no program folder.
  db::Connection Open() const { return TDataM(dir_, std::string()).OpenWorkerConnection(); }

 private:
  std::string root_;
  std::string dir_;
};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The error log of a test: written to `path` while this object lives.
class ScopedErrorLog {
 public:
  // InstallErrorLog receives the address of log_, which lives exactly as long as this object; the
  // destructor uninstalls it.
  explicit ScopedErrorLog(std::string path) : log_(std::move(path)) { InstallErrorLog(&log_); }
  ~ScopedErrorLog() { InstallErrorLog(nullptr); }
  ScopedErrorLog(const ScopedErrorLog&) = delete;
  ScopedErrorLog& operator=(const ScopedErrorLog&) = delete;

  std::string Text() const { return ReadFile(log_.Path()); }

 private:
  TErrorLog log_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Creates the parent folders first and replaces any existing content.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Returns the first column of the first row as text, or an empty string when the query yields no
// row.
inline std::string Scalar(db::Connection& db, const std::string& sql, const db::Values& values = {}) {
  auto st = db.Prepare(sql);
  st.BindAll(values);
  return st.Step() ? st.Text(0) : std::string();
}

}  // namespace quillon::testing
