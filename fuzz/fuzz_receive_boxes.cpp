// The message boxes of the receive page, which reach the user database from
// an older product's data: any ids, any parent links (a box its own parent,
// loops, missing parents, a box with the root's id), any names and flags.
// The tree always builds, the root comes first, no box appears twice, and
// each node hangs below the node of its parent id. Deleting any shown box
// from those rows in a scratch database removes exactly that box, the boxes
// shown below it, and their messages.
//
// Input: one box a line, "id,parent_id,readonly,table_name,box_name"; the
// name is the rest of the line. A number that does not parse is 0.
#include <charconv>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/db/data_module.h"
#include "core/db/sms_box_store.h"
#include "fuzz_support.h"

using namespace quillon;

namespace {

constexpr std::size_t kMaxRows = 200;
// The deletes tried per input: each one refills the scratch tables.
constexpr std::size_t kMaxDeletes = 4;

std::int64_t Number(std::string_view text) {
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string_view Field(std::string_view& line) {
  const std::size_t comma = line.find(',');
  const std::string_view field = line.substr(0, comma);
  line = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
  return field;
}

std::vector<TBoxRow> ParseRows(std::string_view input) {
  std::vector<TBoxRow> rows;
  while (!input.empty() && rows.size() < kMaxRows) {
    const std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    TBoxRow row;
    row.ID = Number(Field(line));
    row.ParentID = Number(Field(line));
    row.ReadOnly = std::string(Field(line));
    row.TableName = std::string(Field(line));
    row.BoxName = std::string(line);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The tree's promises, whatever the rows.
void CheckTree(const std::vector<TBoxNode>& tree) {
  FUZZ_CHECK(!tree.empty());
  FUZZ_CHECK(tree[0].ID == 0 && tree[0].Parent == -1 && tree[0].Depth == 0);
  FUZZ_CHECK(tree[0].Caption == kBoxRootCaption);
  std::unordered_set<std::int64_t> shown;
  for (std::size_t i = 1; i < tree.size(); ++i) {
    const TBoxNode& node = tree[i];
    FUZZ_CHECK(shown.insert(node.ID).second);
    FUZZ_CHECK(node.Parent >= 0 && static_cast<std::size_t>(node.Parent) < i);
    const TBoxNode& parent = tree[static_cast<std::size_t>(node.Parent)];
    FUZZ_CHECK(node.ParentID == parent.ID);
    FUZZ_CHECK(node.Depth == parent.Depth + 1);
    FUZZ_CHECK(node.ID != node.ParentID);
  }
}

// The user database of a first start, written once into the scratch folder.
db::Connection& ScratchDb() {
  static db::Connection db = [] {
    const std::string path = fuzz::WriteScratchFile("boxes.db", TemplateDatabase());
    db::Connection c = db::Connection::Open(path, db::OpenMode::ReadWrite);
    // One connection, never shared: no file locks to take and check, and no
    // journal to write, for each of the many statements an input runs.
    c.ExecScript("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;");
    return c;
  }();
  return db;
}

std::multiset<std::int64_t> Ids(db::Connection& db, const char* sql) {
  std::multiset<std::int64_t> ids;
  db::Statement st = db.Prepare(sql);
  while (st.Step()) ids.insert(st.Int(0));
  return ids;
}

// The rows stored (ids are unique in sms_box: a repeated id keeps its first
// row), with one received and one sent message in each box and one of each
// in a box that does not exist.
void Fill(db::Connection& db, const std::vector<TBoxRow>& rows, std::int64_t orphan_box) {
  db::Transaction tx(db);
  db.ExecScript("delete from sms_box; delete from sms_receive; delete from sms_send;");
  db::Statement box = db.Prepare(
      "insert or ignore into sms_box(id, parent_id, box_name, readonly, img_index, sel_index, table_name) "
      "values(?, ?, ?, ?, 67, 66, ?)");
  db::Statement received = db.Prepare("insert into sms_receive(box_id, sender, content) values(?, '1380', 'x')");
  db::Statement sent = db.Prepare("insert into sms_send(box_id, phone_file, content) values(?, '1390', 'y')");
  for (const TBoxRow& row : rows) {
    box.BindAll({row.ID, row.ParentID, row.BoxName, row.ReadOnly, row.TableName});
    box.Execute();
  }
  for (std::int64_t id : Ids(db, "select id from sms_box")) {
    for (db::Statement* st : {&received, &sent}) {
      st->Bind(1, id);
      st->Execute();
    }
  }
  for (db::Statement* st : {&received, &sent}) {
    st->Bind(1, orphan_box);
    st->Execute();
  }
  tx.Commit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<TBoxRow> rows = ParseRows(fuzz::AsText(data, size));
  CheckTree(BuildBoxTree(rows));

  // The same rows as the database holds them.
  std::vector<TBoxRow> unique;
  std::unordered_set<std::int64_t> ids;
  for (const TBoxRow& row : rows) {
    if (ids.insert(row.ID).second) unique.push_back(row);
  }
  const std::vector<TBoxNode> tree = BuildBoxTree(unique);
  std::int64_t orphan_box = -1;
  while (ids.count(orphan_box)) --orphan_box;

  db::Connection& db = ScratchDb();
  Fill(db, unique, orphan_box);
  {
    // The order the database returns the rows in changes nothing.
    const std::vector<TBoxNode> loaded = BuildBoxTree(LoadBoxRows(db));
    FUZZ_CHECK(loaded.size() == tree.size());
    for (std::size_t i = 0; i < tree.size(); ++i) {
      FUZZ_CHECK(loaded[i].ID == tree[i].ID && loaded[i].Parent == tree[i].Parent);
    }
  }

  // The first, the last and a middle box the tree shows.
  std::set<std::size_t> chosen;
  if (tree.size() > 1) {
    chosen = {1, tree.size() - 1, 1 + (tree.size() - 1) / 2};
    if (size > 0) chosen.insert(1 + data[0] % (tree.size() - 1));
  }
  std::size_t tried = 0;
  for (std::size_t index : chosen) {
    if (tried++ == kMaxDeletes) break;
    if (tried > 1) Fill(db, unique, orphan_box);
    const std::vector<std::int64_t> gone = SubtreeIds(tree, static_cast<int>(index));
    FUZZ_CHECK(!gone.empty() && gone.front() == tree[index].ID);
    std::multiset<std::int64_t> left(ids.begin(), ids.end());
    for (std::int64_t id : gone) left.erase(id);
    DeleteBox(db, tree[index].ID);
    FUZZ_CHECK(Ids(db, "select id from sms_box") == left);
    left.insert(orphan_box);
    FUZZ_CHECK(Ids(db, "select box_id from sms_receive") == left);
    FUZZ_CHECK(Ids(db, "select box_id from sms_send") == left);
  }
  return 0;
}
