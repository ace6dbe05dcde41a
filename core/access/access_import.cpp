/*
 * Imports the user tables of an Access file, read through TAccessTableSource cursors, into the
 * SQLite database. RunAccessImport first creates any table the database lacks, in its own
 * transaction. It then computes id offsets from the next free ids of four tables and runs the
 * steps of AccessImportParts in order inside a second transaction, so a failure or stop leaves no
 * imported rows committed. TAccessImporter carries the connection, source, progress callbacks,
 * stop token and offsets. RunStep sends each step to a copy, a merge by numbers or texts, a
 * replace or the group import; Tick checks for a stop and reports progress after each row.
 */
#include "core/access/access_import.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <system_error>

#include "core/config/strings.h"
#include "core/db/customer_table.h"
#include "core/db/user_files.h"

namespace quillon {
namespace {

// Only ASCII letters are lowered; CopyRows and MergeAccessTable compare table and column names in
// this form.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool Is(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

// A whole number read from the file ("12", or "12.0" from a number column).
std::int64_t ToInteger(const std::string& text, std::string_view table, std::string_view column) {
  // Tries an exact integer first, then a real. "12.0" gives 12, while "12.5", empty text or any
  // trailing character throws with table.column in the message, which aborts the import.
  std::string_view t = Trim(text);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec == std::errc() && end == t.data() + t.size() && !t.empty()) return value;
  double real = 0;
  auto [end2, ec2] = std::from_chars(t.data(), t.data() + t.size(), real);
  if (ec2 == std::errc() && end2 == t.data() + t.size() && !t.empty() && std::isfinite(real) &&
      real == std::floor(real) && std::fabs(real) < 9.0e15) {
    return static_cast<std::int64_t>(real);
  }
  throw std::runtime_error(std::string(table) + "." + std::string(column) + " holds \"" + text +
                           "\" where a number belongs");
}

std::string JoinQuoted(const std::vector<std::string>& columns) {
  std::string out;
  for (const auto& c : columns) {
    if (!out.empty()) out += ",";
    out += db::QuoteIdentifier(c);
  }
  return out;
}

std::string Placeholders(size_t n) {
  std::string out;
  // n = 3 gives "?,?,?", and n = 0 gives an empty list.
  for (size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

// Whether the table's id column is SQLite's row id (declared "INTEGER
// PRIMARY KEY"), which a NULL turns into a fresh id.
bool IdIsRowId(db::Connection& db, std::string_view table) {
  // pk is the column's position in the primary key, 0 when the column is not part of it; type
  // integer with pk 1 means the id is the row id.
  auto st = db.Prepare("select type, pk from pragma_table_info(?) where lower(name) = 'id'");
  st.Bind(1, table);
  return st.Step() && Is(st.Text(0), "integer") && st.Int(1) == 1;
}

}  // namespace

// ------------------------------------------------------------------ offsets

TAccessOffsets ComputeAccessOffsets(db::Connection& db) {
  TAccessOffsets o;
  // Each offset is the next id of the table whose ids it shifts, read once before any row is
  // imported; imported ids are moved past the user's own by that amount.
  o.Box = NextTableID(db, "sms_box", "id");
  o.Group = NextTableID(db, "t_PhoneListGroup", "id");
  o.Filter = NextTableID(db, "t_filter", "id");
  o.Step = NextTableID(db, "t_filter_proc", "id");
  return o;
}

// ------------------------------------------------------------------ tables

bool CreateMissingTables(db::Connection& db, TAccessTableSource& source, std::string* error) {
  try {
    db::Transaction transaction(db);
    // A table that already exists, in any letter case, is left untouched whatever its columns.
    for (const std::string& name : source.UserTables()) {
      // The name is bound: Access names may hold anything.
      if (CountSQLRows(db, "select 1 from sqlite_master where type='table' and lower(name)=lower(?)", {name}) > 0) {
        continue;
      }
      // A table the source cannot open is skipped without error.
      std::unique_ptr<TAccessCursor> cursor = source.OpenTable(name);
      if (!cursor) continue;
      std::string columns;
      for (const TAccessColumn& column : cursor->Columns()) {
        std::string definition;
        if (Is(column.Name, "id")) {
          // An Access column named id, in any case, becomes INTEGER PRIMARY KEY, which makes it
          // the row id so that a NULL gets a fresh value.
          definition = "ID integer PRIMARY KEY";
        } else if (const char* type = SqliteTypeFor(column.Kind)) {
          definition = db::QuoteForeignIdentifier(column.Name) + " " + type;
        } else {
          // Columns whose kind has no SQLite type are left out of the new table.
          continue;
        }
        if (!columns.empty()) columns += ", ";
        columns += definition;
      }
      // No step copies a table that only the Access file has; one of only
      // memo columns would have no column at all.
      if (columns.empty()) continue;
      db.Execute("create table " + db::QuoteForeignIdentifier(name) + "(" + columns + ")");
    }
    // Commit runs only after every missing table is created. An exception skips it, and the
    // message goes to *error when error is non-null.
    transaction.Commit();
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

// ------------------------------------------------------------------ steps

const std::vector<std::vector<TAccessStep>>& AccessImportParts() {
  using K = TAccessStepKind;
  using O = TAccessOffset;
  // Three parts, each reported with its own step count. A step names the table, how to bring it
  // in, the key columns its merge uses and the offset that shifts its ids. kNone entries do
  // nothing but still count toward their part's size and StepDone.
  static const std::vector<std::vector<TAccessStep>> parts = {
      {
          {"sms_box", K::kMergeNumbers, {"id", "parent_id"}, O::kBox},
          {"sms_receive", K::kMergeNumbers, {"id", "box_id"}, O::kBox},
          {"sms_send", K::kMergeNumbers, {"box_id"}, O::kBox},
          {"sms_table", K::kMergeTexts, {"doc_name", "field_name"}, O::kNone},
          {"t_doc_login", K::kMergeTexts, {"doc_name"}, O::kNone},
          {"t_doc_name", K::kMergeTexts, {"id"}, O::kNone},
          {"t_doc_table", K::kMergeTexts, {"field_name", "doc_name"}, O::kNone},
      },
      {
          {"F0", K::kCopy, {}, O::kNone},
          {"F1", K::kCopy, {}, O::kNone},
          {"F2", K::kCopy, {}, O::kNone},
          {"F3", K::kCopy, {}, O::kNone},
          {"F4", K::kCopy, {}, O::kNone},
          {"F5", K::kCopy, {}, O::kNone},
          {"F6", K::kCopy, {}, O::kNone},
          {"F7", K::kCopy, {}, O::kNone},
          {"P0", K::kCopy, {}, O::kNone},
          {"P1", K::kCopy, {}, O::kNone},
          {"P2", K::kCopy, {}, O::kNone},
          {"P3", K::kCopy, {}, O::kNone},
          {"t_filter", K::kMergeNumbers, {"id"}, O::kFilter},
          {"t_filter_proc", K::kMergeNumbers, {"id"}, O::kStep},
          {"t_filter_reply", K::kMergeTexts, {"id"}, O::kNone},
          {"t_PhoneList", K::kMergeNumbers, {"group_id"}, O::kGroup},
          {"t_PhoneListGroup", K::kGroups, {}, O::kGroup},
          {"t_phonelist_consume", K::kReplace, {}, O::kNone},
          {"t_PhoneList_tmp", K::kMergeNumbers, {"group_id"}, O::kGroup},
      },
      {
          {"t_card_lable", K::kMergeTexts, {"field_name"}, O::kNone},
          {"t_card_lable_tmp", K::kMergeTexts, {"field_name"}, O::kNone},
          {"", K::kNone, {}, O::kNone},
          {"t_content", K::kReplace, {}, O::kNone},
          {"t_email_blacklist", K::kMergeTexts, {"id"}, O::kNone},
          {"t_email_list", K::kMergeTexts, {"id"}, O::kNone},
          {"t_email_params", K::kMergeTexts, {"id"}, O::kNone},
          {"", K::kNone, {}, O::kNone},
          {"t_oper_right", K::kReplace, {}, O::kNone},
          {"t_tasklist", K::kMergeTexts, {"id"}, O::kNone},
          {"t_verion", K::kReplace, {}, O::kNone},
      },
  };
  return parts;
}

// The Access side of one step: its cursor, the first row already read
// (a table without rows is no work), and its columns by lower-case name.
struct TAccessImporter::Source {
  std::unique_ptr<TAccessCursor> cursor;
  // Values of the current row, in the order of cursor->Columns(), so Find can index the row by
  // column position.
  TAccessRow row;
  // Set by OpenSource to at least 1 and used only for the progress report.
  std::int64_t rows = 0;

  // The value of the Access column of that name (letter case ignored);
  // nullopt also when there is no such column.
  const TAccessValue* Find(std::string_view column) const {
    // Linear search in column order, where the first case-insensitive match wins; the value it
    // points at changes when Next reads another row.
    const auto& columns = cursor->Columns();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (Is(columns[i].Name, column)) return &row[i];
    }
    return nullptr;
  }
  bool Next() { return cursor->Next(row); }
};

TAccessImporter::TAccessImporter(db::Connection& db, TAccessTableSource& source, TAccessImportProgress progress,
                                 std::stop_token stop)
    : db_(db), source_(source), progress_(std::move(progress)), stop_(std::move(stop)) {}

std::optional<TAccessImporter::Source> TAccessImporter::OpenSource(std::string_view table) {
  Source s;
  s.cursor = source_.OpenTable(table);
  // Reading the first row here lets each caller loop with do-while. A table that cannot be opened
  // or has no rows gives nullopt, and its step does nothing.
  if (!s.cursor || !s.cursor->Next(s.row)) return std::nullopt;
  // A RowCount below 1 is raised to 1, since one row was already read, and the count passed to the
  // callback is capped at INT32_MAX.
  s.rows = std::max<std::int64_t>(s.cursor->RowCount(), 1);
  if (progress_.TableStarted) {
    progress_.TableStarted("当前导入表[" + std::string(table) + "]进度,记录数:[" + std::to_string(s.rows) + "]",
                           static_cast<int>(std::min<std::int64_t>(s.rows, INT32_MAX)));
  }
  return s;
}

void TAccessImporter::Tick(int row) {
  // A stop throws, and RunAccessImport catches the exception before Commit, so the import's
  // transaction is never committed.
  if (stop_.stop_requested()) throw std::runtime_error("the import was stopped");
  if (progress_.RowDone) progress_.RowDone(row);
}

int TAccessImporter::OffsetValue(TAccessOffset offset) const {
  switch (offset) {
    case TAccessOffset::kBox:
      return offsets_.Box;
    case TAccessOffset::kGroup:
      return offsets_.Group;
    case TAccessOffset::kFilter:
      return offsets_.Filter;
    case TAccessOffset::kStep:
      return offsets_.Step;
    case TAccessOffset::kNone:
      return 0;
  }
  // Reached only for a value outside the enum's named cases.
  return 0;
}

void TAccessImporter::CopyAccessTable(std::string_view table) {
  std::optional<Source> source = OpenSource(table);
  if (source) CopyRows(table, *source);
}

void TAccessImporter::CopyRows(std::string_view table, Source& source) {
  // Targets are the SQLite table's columns. Each gets the Access value of the same name or NULL,
  // so Access columns without a target are dropped.
  const std::vector<std::string> targets = db_.ColumnNames(table);
  db::Statement insert = db_.Prepare("insert into " + db::QuoteIdentifier(table) + "(" + JoinQuoted(targets) +
                                     ")values(" + Placeholders(targets.size()) + ")");
  const std::string t = Lower(table);
  // is_f matches tables F0 to F7 and is_p matches P0 to P3, in either case.
  const bool is_f = t.size() == 2 && t[0] == 'f' && t[1] >= '0' && t[1] <= '7';
  const bool is_p = t.size() == 2 && t[0] == 'p' && t[1] >= '0' && t[1] <= '3';
  int done = 0;
  do {
    db::Values values;
    values.reserve(targets.size());
    for (const std::string& target : targets) {
      const std::string c = Lower(target);
      // The Access value of column `name` (a NULL stays NULL), shifted.
      auto shifted = [&](std::string_view name, int offset, bool unless_zero) -> db::Value {
        const TAccessValue* v = source.Find(name);
        if (!v || !*v) return nullptr;
        std::int64_t n = ToInteger(**v, table, name);
        // With unless_zero a 0 stays 0. For example, with a Box offset of 100, sms_box parent_id 3
        // becomes 103 and 0 stays 0.
        if (!(unless_zero && n == 0)) n += offset;
        return n;
      };
      if (c == "id") {
        int offset = 0;
        if (t == "t_filter") offset = offsets_.Filter;
        else if (t == "t_filter_proc") offset = offsets_.Step;
        else if (t == "t_phonelistgroup" || t == "t_phonelist") offset = offsets_.Group;
        else if (t == "sms_box") offset = offsets_.Box;
        // Ids of the four shifted tables move by their offset. Every other table's id is bound as
        // NULL, and so is the id of a shifted table whose offset is 0.
        values.push_back(offset ? shifted("id", offset, false) : db::Value());
      } else if (is_f && c == "filter_id") {
        values.push_back(shifted(c, offsets_.Filter, false));
      } else if (t == "f0" && (c == "group_id" || c == "groupparent_id")) {
        values.push_back(shifted(c, offsets_.Group, true));
      } else if (t == "p0" && c == "box_id") {
        values.push_back(shifted(c, offsets_.Box, false));
      } else if (t == "p0" && c == "parent_id") {
        values.push_back(shifted(c, offsets_.Box, true));
      } else if (is_p && c == "proc_id") {
        values.push_back(shifted(c, offsets_.Step, false));
      } else if (t == "sms_box" && c == "parent_id") {
        values.push_back(shifted(c, offsets_.Box, true));
      } else if ((t == "sms_receive" || t == "sms_send") && c == "box_id") {
        values.push_back(shifted(c, offsets_.Box, false));
      } else if (t == "t_phonelistgroup" && c == "parent_id") {
        values.push_back(shifted(c, offsets_.Group, true));
      } else if (t == "t_phonelist" && c == "groupid") {
        // The target column groupid takes its value from the Access column group_id.
        values.push_back(shifted("group_id", offsets_.Group, true));
      } else {
        const TAccessValue* v = source.Find(target);
        values.push_back(v && *v ? db::Value(**v) : db::Value());
      }
    }
    insert.BindAll(values);
    insert.Execute();
    // done counts the rows inserted so far, starting at 1.
    Tick(++done);
  } while (source.Next());
}

void TAccessImporter::MergeAccessTable(std::string_view table, const std::vector<std::string>& keys,
                                       TAccessOffset offset_kind, bool by_numbers) {
  std::optional<Source> source = OpenSource(table);
  if (!source) return;
  // Into an empty table a merge is a copy.
  if (CountSQLRows(db_, "select 1 from " + db::QuoteIdentifier(table) + " limit 1") == 0) {
    CopyRows(table, *source);
    return;
  }
  const std::vector<std::string> targets = db_.ColumnNames(table);
  const std::string insert_sql = "insert into " + db::QuoteIdentifier(table) + "(" + JoinQuoted(targets) +
                                 ")values(" + Placeholders(targets.size()) + ")";
  db::Statement insert = db_.Prepare(insert_sql);
  const std::string t = Lower(table);
  // One offset serves the whole table, chosen by the step's offset kind; kNone gives 0.
  const int offset = OffsetValue(offset_kind);
  auto key_of = [&](std::string_view c) {
    for (const auto& k : keys) {
      if (Is(k, c)) return true;
    }
    return false;
  };
  // The Access value for a target column; NULL when the file has none.
  auto access_value = [&](const std::string& target) -> db::Value {
    const TAccessValue* v = source->Find(target);
    return v && *v ? db::Value(**v) : db::Value();
  };
  int done = 0;

  // By numbers, every Access row is inserted and never matched against existing rows; only ids and
  // key columns are shifted.
  if (by_numbers) {
    do {
      db::Values values;
      for (const std::string& target : targets) {
        const std::string c = Lower(target);
        const TAccessValue* v = source->Find(c);
        if (t == "t_phonelist" && c == "groupid") {
          const TAccessValue* g = source->Find("group_id");
          if (!g || !*g) {
            values.push_back(nullptr);
            continue;
          }
          std::int64_t n = ToInteger(**g, table, "group_id");
          // Group ids from 1 up are shifted, while 0 and negatives are kept. For example, group_id
          // 4 with a Group offset of 10 becomes 14.
          values.push_back(n >= 1 ? n + offset : n);
        } else if ((t == "t_filter" || t == "t_filter_proc") && c == "id") {
          if (!v || !*v) {
            values.push_back(nullptr);
            continue;
          }
          std::int64_t n = ToInteger(**v, table, c);
          // Here 0 is shifted as well: with a Filter offset of 10, id 0 becomes 10.
          values.push_back(n >= 0 ? n + offset : n);
        } else if ((t == "t_phonelist" || t == "sms_send" || t == "sms_receive") && c == "id") {
          // These ids are left NULL for SQLite to fill.
          values.push_back(nullptr);
        } else if (!v || !*v) {
          values.push_back(nullptr);
        } else if (key_of(c)) {
          std::int64_t n = ToInteger(**v, table, c);
          // Key columns from the step, such as box_id or parent_id, are shifted only from 1 up.
          values.push_back(n >= 1 ? n + offset : n);
        } else {
          // Other columns copy the Access value unchanged.
          values.push_back(**v);
        }
      }
      insert.BindAll(values);
      insert.Execute();
      Tick(++done);
    } while (source->Next());
    return;
  }

  // By texts. Rows keyed by id are the Access file's own numbering, which
  // says nothing about the user's rows of the same id: each is added with
  // a new id instead of overwriting one.
  const bool keyed_by_id = keys.size() == 1 && Is(keys[0], "id");
  // Only a row-id column can take NULL and get a fresh id; for any other id column, NextTableID
  // supplies one at each insert.
  const bool rowid = keyed_by_id && IdIsRowId(db_, table);
  std::string where;
  // Adds one equality per key after where 1=1; keys doc_name and field_name give " and doc_name=?
  // and field_name=?" with the names quoted.
  for (const auto& k : keys) where += " and " + db::QuoteIdentifier(k) + "=?";
  std::string set;
  std::vector<std::string> set_columns;
  for (const auto& target : targets) {
    if (Is(target, "id")) continue;
    if (!set.empty()) set += ",";
    set += db::QuoteIdentifier(target) + "=?";
    set_columns.push_back(target);
  }
  // The lookup binds the key values in the order of keys, and the update binds them after its set
  // values.
  db::Statement lookup = db_.Prepare("select 1 from " + db::QuoteIdentifier(table) + " where 1=1" + where);
  db::Statement update;
  // Rows keyed by id are never updated, and a table with only an id column has nothing to set.
  if (!keyed_by_id && !set.empty()) {
    update = db_.Prepare("update " + db::QuoteIdentifier(table) + " set " + set + " where 1=1" + where);
  }
  do {
    // Key values as read; a NULL key is compared as empty text.
    db::Values key_values;
    for (const auto& k : keys) {
      const TAccessValue* v = source->Find(k);
      // Because a NULL key is bound as empty text, a user row whose key is NULL never matches,
      // since NULL = '' is not true in SQL.
      key_values.push_back(v && *v ? db::Value(**v) : db::Value(""));
    }
    bool found = false;
    if (!keyed_by_id) {
      lookup.Reset();
      lookup.BindAll(key_values);
      found = lookup.Step();
      // Resetting after the step ends the read before the following update or insert.
      lookup.Reset();
    }
    if (found) {
      // A found row with no non-id columns stays as it is but is still counted.
      if (update.IsValid()) {
        db::Values values;
        for (const auto& c : set_columns) values.push_back(access_value(c));
        for (const auto& k : key_values) values.push_back(k);
        update.BindAll(values);
        update.Execute();
      }
    } else {
      db::Values values;
      for (const std::string& target : targets) {
        if (Is(target, "id")) {
          if (keyed_by_id && !rowid) {
            // NextTableID is read before each insert, so successive rows take successive free ids.
            values.push_back(NextTableID(db_, table, "id"));
          } else {
            // Here id is NULL, which a row-id column fills with a fresh value.
            values.push_back(nullptr);
          }
        } else {
          values.push_back(access_value(target));
        }
      }
      insert.BindAll(values);
      insert.Execute();
    }
    Tick(++done);
  } while (source->Next());
}

void TAccessImporter::ImportAccessGroups() {
  std::optional<Source> source = OpenSource("t_PhoneListGroup");
  if (!source) return;
  int done = 0;
  do {
    auto integer = [&](std::string_view column) -> std::int64_t {
      const TAccessValue* v = source->Find(column);
      // A missing or NULL column reads as 0.
      return v && *v ? ToInteger(**v, "t_PhoneListGroup", column) : 0;
    };
    const std::int64_t id = integer("id");
    std::int64_t parent = integer("parent_id");
    // Parent 0 is kept as 0, while any other parent moves with the Group offset like the ids.
    if (parent != 0) parent += offsets_.Group;
    const TAccessValue* name = source->Find("group_name");
    // UniqueGroupName supplies the name to store and the Oper value, based on the groups already
    // in the database.
    const TUniqueGroupName unique = UniqueGroupName(db_, name && *name ? **name : std::string());
    // The id is always shifted, even when it is 0, unlike the parent.
    db_.Execute("insert into t_PhoneListGroup(ID, Parent_ID, Group_Name, Oper)values(?, ?, ?, ?)",
                {id + offsets_.Group, parent, unique.NewName, unique.Oper});
    Tick(++done);
  } while (source->Next());
}

void TAccessImporter::RunStep(const TAccessStep& step) {
  switch (step.Kind) {
    case TAccessStepKind::kNone:
      return;
    case TAccessStepKind::kCopy:
      CopyAccessTable(step.Table);
      return;
    case TAccessStepKind::kMergeNumbers:
    case TAccessStepKind::kMergeTexts:
      MergeAccessTable(step.Table, step.Keys, step.Offset, step.Kind == TAccessStepKind::kMergeNumbers);
      return;
    // The user's rows are deleted only after OpenSource found at least one Access row, so an empty
    // Access table leaves them in place.
    case TAccessStepKind::kReplace: {
      std::optional<Source> source = OpenSource(step.Table);
      if (!source) return;
      db_.Execute("delete from " + db::QuoteIdentifier(step.Table));
      CopyRows(step.Table, *source);
      return;
    }
    case TAccessStepKind::kGroups:
      ImportAccessGroups();
      return;
  }
}

// ------------------------------------------------------------------ whole

TAccessImportResult RunAccessImport(db::Connection& db, TAccessTableSource& source, const std::string& user_dir,
                                    const TAccessImportProgress& progress, std::stop_token stop) {
  auto message = [&](std::string_view text) {
    if (progress.Message) progress.Message(text);
  };
  source.SetStopToken(stop);
  message("创建数据库,请稍候...");
  std::string error;
  // Table creation commits on its own, so created tables remain even when the data import later
  // fails.
  if (!CreateMissingTables(db, source, &error)) {
    message("数据库创建失败!");
    return {TAccessImportOutcome::kCreateFailed, error};
  }
  message("数据库创建成功,接下来导入各表数据,请稍候...!");
  try {
    TAccessImporter importer(db, source, progress, stop);
    // Offsets are computed after table creation, so tables created just now also yield a next id.
    importer.SetOffsets(ComputeAccessOffsets(db));
    db::Transaction transaction(db);
    message("正在导入数据，请稍后...");
    for (const auto& part : AccessImportParts()) {
      // PartStarted gets the number of steps, kNone steps included, and StepDone counts from 1
      // within each part.
      if (progress.PartStarted) progress.PartStarted(static_cast<int>(part.size()));
      int done = 0;
      for (const TAccessStep& step : part) {
        importer.RunStep(step);
        // The stop is also checked after each step, since a step whose table has no rows never
        // calls Tick.
        if (stop.stop_requested()) throw std::runtime_error("the import was stopped");
        if (progress.StepDone) progress.StepDone(++done);
      }
    }
    // Commit is reached only when every step of every part ran without an exception or a stop.
    transaction.Commit();
  } catch (const std::exception& e) {
    message("数据导入失败，请重试!");
    // Any exception, including a stop or a malformed number from ToInteger, returns kFailed with
    // its message.
    return {TAccessImportOutcome::kFailed, e.what()};
  }
  // These run after the commit and outside the try, so an exception from them is not turned into a
  // result.
  FixCustomerNames(db);
  message("所有数据导入成功!");
  TUserFiles(user_dir).FlagCustomerUpload(db);
  MarkImported(db);
  // A default-constructed result is returned once the follow-up calls are done.
  return {};
}

}  // namespace quillon
