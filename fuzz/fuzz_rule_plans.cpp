// The rule plans of the receive box as the older product's data may leave
// them in a user database: any indexes, detail rows without a plan, dates
// of any text, several rows of one kind or one name. Listing, loading and
// deleting never crash; a loaded plan saved or copied under a new name
// loads back equal to itself, and a copy of a plan with nothing to copy
// writes nothing; its stored dates read as dates or as none; a delete
// leaves no row of the plan and keeps the customer-data password row.
//
// Input: one row a line, its fields split by ","; the first names the
// table:
//   T,id,filter_name,qlf_index,enabled     t_filter
//   A,id,filter_name,proc_index            t_filter_proc
//   F<k>,filter_id,a,b,c                   condition details (F0-F7)
//   P<k>,proc_id,a,b,c                     action details (P0-P3)
// A field that parses as a whole number is stored as one, any other as text.
#include <charconv>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/text_routines.h"
#include "core/db/data_module.h"
#include "core/db/rule_plan_store.h"
#include "fuzz_support.h"

using namespace quillon;

namespace {

constexpr std::size_t kMaxRows = 120;
constexpr std::size_t kMaxPlans = 6;

// The insert of each kind of line; the detail columns a line may fill.
struct Table {
  std::string_view Tag;
  const char* Sql;
  int Fields;
};
constexpr Table kTables[] = {
    {"T", "insert or ignore into t_filter(id, filter_name, qlf_index, enabled) values(?, ?, ?, ?)", 4},
    {"A", "insert or ignore into t_filter_proc(id, filter_name, proc_index) values(?, ?, ?)", 3},
    {"F0", "insert into F0(filter_id, group_name, group_id, groupparent_id) values(?, ?, ?, ?)", 4},
    {"F1", "insert into F1(filter_id, filename) values(?, ?)", 2},
    {"F2", "insert into F2(filter_id, content) values(?, ?)", 2},
    {"F3", "insert into F3(filter_id, content) values(?, ?)", 2},
    {"F4", "insert into F4(filter_id, strleft, filename) values(?, ?, ?)", 3},
    {"F5", "insert into F5(filter_id, date1, date2) values(?, ?, ?)", 3},
    {"F6", "insert into F6(filter_id, strleft, filename) values(?, ?, ?)", 3},
    {"F7", "insert into F7(filter_id) values(?)", 1},
    {"P0", "insert into P0(proc_id, box_id, parent_id, box_name, readonly) values(?, ?, ?, ?, ?)", 5},
    {"P1", "insert into P1(proc_id, content, usewap, wapaddr) values(?, ?, ?, ?)", 4},
    {"P2", "insert into P2(proc_id, content) values(?, ?)", 2},
    {"P3", "insert into P3(proc_id, content) values(?, ?)", 2},
};

db::Value Field(std::string_view text) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return number;
  return std::string(text);
}

db::Connection& ScratchDb() {
  static db::Connection db = [] {
    const std::string path = fuzz::WriteScratchFile("plans.db", TemplateDatabase());
    db::Connection c = db::Connection::Open(path, db::OpenMode::ReadWrite);
    // One connection, never shared: no file locks to take and check, and no
    // journal to write, for each of the many statements an input runs.
    c.ExecScript("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF;");
    return c;
  }();
  return db;
}

constexpr const char* kClear =
    "delete from t_filter; delete from t_filter_proc; delete from F0; delete from F1; delete from F2;"
    "delete from F3; delete from F4; delete from F5; delete from F6; delete from F7; delete from P0;"
    "delete from P1; delete from P2; delete from P3;"
    "insert into t_filter_proc(id, filter_name, proc_index, oper) values(-7, 'Cust', '1', 'secret');";

std::string Scalar(db::Connection& db, const char* sql, const db::Values& values) {
  db::Statement st = db.Prepare(sql);
  st.BindAll(values);
  return st.Step() ? st.Text(0) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  db::Connection& db = ScratchDb();
  db.ExecScript(kClear);

  std::set<std::string> names;
  std::string_view input = fuzz::AsText(data, size);
  for (std::size_t rows = 0; !input.empty() && rows < kMaxRows; ++rows) {
    const std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    std::vector<std::string_view> fields;
    while (true) {
      const std::size_t comma = line.find(',');
      fields.push_back(line.substr(0, comma));
      if (comma == std::string_view::npos) break;
      line = line.substr(comma + 1);
    }
    for (const Table& table : kTables) {
      if (fields[0] != table.Tag) continue;
      db::Values values;
      for (int i = 1; i <= table.Fields; ++i) {
        values.push_back(static_cast<std::size_t>(i) < fields.size() ? Field(fields[static_cast<std::size_t>(i)])
                                                                       : db::Value(nullptr));
      }
      try {
        db.Execute(table.Sql, values);
      } catch (const db::Error&) {
        // A row SQLite refuses (a text id) is none the older data can hold.
        continue;
      }
      if ((table.Tag == "T" || table.Tag == "A") && fields.size() > 2) names.insert(std::string(fields[2]));
    }
  }

  for (const TPlanListItem& item : ListPlans(db)) {
    FUZZ_CHECK(item.Name != kCustomerPasswordFilter);
    names.insert(item.Name);
  }
  std::size_t tried = 0;
  for (const std::string& name : names) {
    if (tried++ == kMaxPlans) break;
    const std::optional<TRulePlan> plan = LoadPlan(db, name);
    if (name == kCustomerPasswordFilter) FUZZ_CHECK(!plan);
    if (plan) {
      FUZZ_CHECK(plan->Name == name);
      // Saved under a name nobody has, it loads back as it was.
      TRulePlan copy = *plan;
      copy.Name = "copy-" + std::to_string(tried);
      while (PlanNameTaken(db, copy.Name)) copy.Name += "+";
      bool saved = true;
      try {
        FUZZ_CHECK(SavePlan(db, copy) == TPlanWrite::kDone);
      } catch (const db::Error&) {
        // Ids past the range new ones are counted in: the save is refused
        // whole.
        saved = false;
      }
      bool any = false;
      for (bool c : copy.Conditions) any = any || c;
      for (bool a : copy.Actions) any = any || a;
      const std::optional<TRulePlan> again = LoadPlan(db, copy.Name);
      if (saved && any) {
        FUZZ_CHECK(again && *again == copy);
      } else {
        FUZZ_CHECK(!again);
      }
      DeletePlan(db, copy.Name);
      // A copy of a plan without a row of a known kind writes nothing and
      // says so.
      try {
        const TPlanWrite copied = CopyPlan(db, name, copy.Name);
        FUZZ_CHECK(copied == (any ? TPlanWrite::kDone : TPlanWrite::kNothingToCopy));
        if (copied == TPlanWrite::kDone) FUZZ_CHECK(LoadPlan(db, copy.Name) == copy);
      } catch (const db::Error&) {
        FUZZ_CHECK(!saved);
      }
      FUZZ_CHECK(any || Scalar(db, "select count(*) from t_filter where filter_name = ?", {copy.Name}) == "0");
      DeletePlan(db, copy.Name);
      // A stored date the wizard shows reads as a date or as none.
      for (const std::string* date : {&plan->Date1, &plan->Date2}) {
        const std::string normal = NormalizeStoredDateText(*date);
        FUZZ_CHECK(normal.empty() || (normal.size() == 10 && NormalizeDateText(normal) == normal));
      }
    }
    DeletePlan(db, name);
    FUZZ_CHECK(!LoadPlan(db, name));
    FUZZ_CHECK(Scalar(db, "select count(*) from t_filter where filter_name = ?", {name}) == "0");
    if (name != kCustomerPasswordFilter) {
      FUZZ_CHECK(Scalar(db, "select count(*) from t_filter_proc where filter_name = ?", {name}) == "0");
    }
    FUZZ_CHECK(Scalar(db, "select oper from t_filter_proc where id = -7", {}) == "secret");
  }
  return 0;
}
