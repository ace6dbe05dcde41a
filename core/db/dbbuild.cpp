// Build step: turns the committed text sources under resources/db into the
// databases the program ships ("quillon.db" template, "smstemplate.db",
// "data.db"). Each database is written to a temporary file and renamed into
// place, so an interrupted build never leaves a half-made one behind.
//
//   quillon_dbbuild template <out.db> <create_tables.sql> <card_labels.tsv> <t_content.tsv>
//   quillon_dbbuild messages <out.db> <messages.tsv>
//   quillon_dbbuild mobile   <out.db> <regions.tsv> <carriers.tsv> <segments.txt>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db/sqlite.h"
#include "core/db/table_list.h"

namespace {

using quillon::db::Connection;
using quillon::db::Transaction;
using Row = std::vector<std::string>;

// Reads the whole file as bytes. A missing file throws, and main turns that into exit code 1.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines split at `sep`; "#" lines and blank lines skipped; every row must
// have `fields` fields.
std::vector<Row> ReadRows(const std::string& path, char sep, size_t fields) {
  std::vector<Row> rows;
  std::istringstream in(ReadFile(path));
  std::string line;
  // Counts every line, including skipped ones, so the error message points at the real line in the
  // file.
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Drops the carriage return from CRLF lines, so fields do not end in "\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Row row;
    size_t pos = 0;
    // Empty fields are kept: "a\t\tb" gives "a", "", "b", and a trailing separator adds a final
    // empty field.
    while (true) {
      size_t next = line.find(sep, pos);
      row.push_back(line.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
      if (next == std::string::npos) break;
      pos = next + 1;
    }
    if (row.size() != fields) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": expected " + std::to_string(fields) +
                               " fields, found " + std::to_string(row.size()));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Opens a fresh temporary database next to `out`, lets `fill` write it, and
// renames it into place in the plain rollback-journal mode installed files use.
template <class Fill>
void BuildDatabase(const std::string& out, Fill fill) {
  std::string tmp = out + ".tmp";
  // Clears leftovers from an interrupted run, including an old log that could otherwise be
  // replayed into the new file.
  std::filesystem::remove(tmp);
  std::filesystem::remove(tmp + "-wal");
  std::filesystem::remove(tmp + "-shm");
  {
    Connection db = Connection::Open(tmp);
    // Rollback-journal mode keeps a -wal file from appearing beside the shipped database.
    db.ExecScript("PRAGMA journal_mode=DELETE");
    {
      Transaction t(db);
      fill(db);
      t.Commit();
    }
    // VACUUM runs after the commit, since SQLite refuses it inside a transaction. It compacts the
    // file before shipping.
    db.ExecScript("VACUUM");
  }
  // The rename happens only if everything above succeeded; an exception leaves any existing output
  // untouched.
  std::filesystem::rename(tmp, out);
}

void BuildTemplate(const std::string& out, const std::string& table_list, const std::string& labels,
                   const std::string& contents) {
  auto tables = quillon::ParseTableList(ReadFile(table_list));
  auto label_rows = ReadRows(labels, '\t', 3);
  auto content_rows = ReadRows(contents, '\t', 2);
  BuildDatabase(out, [&](Connection& db) {
    for (const auto& t : tables) db.ExecScript(t.Create);
    auto label = db.Prepare("INSERT INTO t_card_lable (Field_name, field_Desc, Oper) VALUES (?, ?, ?)");
    auto label_tmp = db.Prepare("INSERT INTO t_card_lable_tmp (field_name, field_desc) VALUES (?, ?)");
    // Each label goes into both tables; the tmp table gets only the name and the description.
    for (const auto& r : label_rows) {
      label.BindAll({r[0], r[1], r[2]}).Execute();
      label_tmp.BindAll({r[0], r[1]}).Execute();
    }
    auto content = db.Prepare("INSERT INTO t_content (ID, category, content, oper) VALUES (?, ?, ?, '0')");
    // IDs run 1, 2, 3 and so on in file order, and every row gets oper '0'.
    int id = 0;
    for (const auto& r : content_rows) content.BindAll({++id, r[0], r[1]}).Execute();
  });
}

void BuildMessages(const std::string& out, const std::string& messages) {
  auto rows = ReadRows(messages, '\t', 3);
  BuildDatabase(out, [&](Connection& db) {
    db.ExecScript("CREATE TABLE Messages (grp varchar, type varchar, Messages varchar);");
    auto insert = db.Prepare("INSERT INTO Messages (grp, type, Messages) VALUES (?, ?, ?)");
    for (const auto& r : rows) insert.BindAll({r[0], r[1], r[2]}).Execute();
  });
}

void BuildMobile(const std::string& out, const std::string& regions_file, const std::string& carriers_file,
                 const std::string& segments_file) {
  std::vector<std::pair<std::string, std::string>> regions;
  for (const auto& r : ReadRows(regions_file, '\t', 3)) {
    // Region indexes must be 0, 1, 2 and so on in order, because segments refer to regions by
    // their position.
    if (std::stoul(r[0]) != regions.size()) throw std::runtime_error(regions_file + ": indexes out of order");
    regions.emplace_back(r[1], r[2]);
  }
  std::map<std::string, std::string> carriers;
  // A repeated prefix keeps the last carrier listed.
  for (const auto& r : ReadRows(carriers_file, '\t', 2)) carriers[r[0]] = r[1];
  // Longest prefix wins. With "138" and "1380" listed, "1380013" tries 7, 6, 5 and then 4
  // characters and matches "1380". With no match the result is empty.
  auto carrier_of = [&](const std::string& number) -> std::string {
    for (size_t len = number.size(); len > 0; --len) {
      auto it = carriers.find(number.substr(0, len));
      if (it != carriers.end()) return it->second;
    }
    return {};
  };
  auto segments = ReadRows(segments_file, ' ', 3);
  BuildDatabase(out, [&](Connection& db) {
    db.ExecScript(
        "CREATE TABLE t_MobileCode (MobileStart varchar PRIMARY KEY, Province varchar, City varchar,"
        " PhoneType varchar, MobileEnd varchar) WITHOUT ROWID;"
        "CREATE TABLE T_City (Province varchar, City varchar);");
    auto insert = db.Prepare(
        "INSERT INTO t_MobileCode (MobileStart, Province, City, PhoneType, MobileEnd) VALUES (?, ?, ?, ?, ?)");
    long previous_end = 0;
    for (const auto& s : segments) {
      long start = std::stol(s[0]);
      long count = std::stol(s[1]);
      size_t region = std::stoul(s[2]);
      // Segments must be ascending and must not overlap, and they must stay within 7-digit
      // numbers. Start 1380000 with count 10 covers 1380000 to 1380009 and sets previous_end to
      // 1380010.
      if (start < previous_end || count <= 0 || region >= regions.size() || start < 1000000 ||
          start + count > 10000000) {
        throw std::runtime_error(segments_file + ": bad segment " + s[0]);
      }
      previous_end = start + count;
      // Each number gets its own row, with MobileStart and MobileEnd equal.
      for (long n = start; n < start + count; ++n) {
        std::string prefix = std::to_string(n);
        insert.BindAll({prefix, regions[region].first, regions[region].second, carrier_of(prefix), prefix}).Execute();
      }
    }
    auto city = db.Prepare("INSERT INTO T_City (Province, City) VALUES (?, ?)");
    // One T_City row is written per region, in index order.
    for (const auto& [province, name] : regions) city.BindAll({province, name}).Execute();
  });
}

}  // namespace

int main(int argc, char** argv) {
  // Drops the program name, so a[0] is the subcommand.
  std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() == 5 && a[0] == "template") {
      BuildTemplate(a[1], a[2], a[3], a[4]);
    } else if (a.size() == 3 && a[0] == "messages") {
      BuildMessages(a[1], a[2]);
    } else if (a.size() == 5 && a[0] == "mobile") {
      BuildMobile(a[1], a[2], a[3], a[4]);
    } else {
      std::cerr << "usage: quillon_dbbuild template|messages|mobile <out.db> <sources...>\n";
      // A usage error exits with 2, kept apart from the 1 used for build failures.
      return 2;
    }
  } catch (const std::exception& e) {
    std::cerr << "quillon_dbbuild: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
