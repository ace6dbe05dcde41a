// Helpers shared by the database tests: a temporary folder and a logical
// dump of a database for before/after comparisons.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/db/sqlite.h"
#include "platform/temp_dir.h"

namespace quillon::testing {

// A scratch folder, removed with everything in it at the end of the test.
class TempDir : public platform::TempDir {
 public:
  TempDir() : platform::TempDir("quillon-db") {}
  // The folder, ending with "/".
  std::string dir() const { return path().string() + "/"; }
  std::string operator/(const std::string& name) const { return (path() / name).string(); }
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The folder where the build put the programs and the installed databases.
// CTest names it; a test program run by hand lies in that folder itself.
inline std::string BinDir() {
  if (const char* dir = std::getenv("QUILLON_BIN_DIR")) return std::string(dir) + "/";
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

// The first column of the first row as text; the statement is finished
// before returning, so it holds no read lock.
inline std::string Scalar(db::Connection& db, const std::string& sql, const db::Values& values = {}) {
  auto st = db.Prepare(sql);
  st.BindAll(values);
  return st.Step() ? st.Text(0) : std::string();
}

// Schema text and every row of every table, in a stable order.
inline std::string Dump(db::Connection& db) {
  std::ostringstream out;
  std::vector<std::string> tables;
  auto master = db.Prepare("SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY name");
  while (master.Step()) {
    tables.push_back(master.Text(0));
    out << master.Text(1) << "\n";
  }
  for (const auto& t : tables) {
    auto rows = db.Prepare("SELECT * FROM " + db::QuoteIdentifier(t) + " ORDER BY rowid");
    out << "[" << t << "]\n";
    while (rows.Step()) {
      for (int i = 0; i < rows.ColumnCount(); ++i) {
        db::Value v = rows.Get(i);
        out << static_cast<int>(v.type()) << ":" << v.text() << "\t";
      }
      out << "\n";
    }
  }
  return out.str();
}

}  // namespace quillon::testing
