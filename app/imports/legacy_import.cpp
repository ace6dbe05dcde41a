/*
 * Copies an older installation's SQLite user database, and then its "sms" folder, into the current
 * user database. CheckLegacyFolder vets the folder a user picks, ConnectLegacyDb opens the old
 * database read-only, and RunLegacyImport drives an Importer over both connections. The Importer
 * runs inside one transaction on the user connection: groups first, with ids moved past the
 * current ones, then customers, whose group ids are rewritten to match, then send records. OnStep
 * is called with 1, 2 and 3 after the steps. Any exception leaves the commit unreached and skips
 * the file copy, so files are copied only after the records are in.
 */
#include "app/imports/legacy_import.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <set>
#include <system_error>

#include "core/config/error_log.h"
#include "core/config/paths.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/db/customer_table.h"
#include "platform/encoding.h"

namespace quillon {
namespace fs = std::filesystem;

namespace {

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A–Z change; every byte of a multibyte GBK or UTF-8 character is 0x80 or above and
    // passes unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The folder as the file system resolves it (links followed as far as they
// exist), without a trailing separator.
fs::path Resolved(std::string_view folder) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(folder), ec);
  // When weakly_canonical fails, the absolute, lexically normalised path is used instead, so the
  // comparison still works on paths the file system cannot resolve.
  if (ec) p = fs::absolute(fs::path(folder), ec).lexically_normal();
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

bool IsSameOrInside(const fs::path& inner, const fs::path& outer) {
  // Compares whole path components, so "/a/bc" is not inside "/a/b", while "/a/b/c" and "/a/b"
  // itself are.
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

std::string WithSlash(std::string text) {
  // An empty text becomes "/"; CheckLegacyFolder returns before calling this with an empty folder.
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// ------------------------------------------------------------------ values

// A whole number held as an integer, as integer text or as an integral real.
std::optional<std::int64_t> WholeNumber(const db::Value& v) {
  switch (v.type()) {
    case db::Value::Type::Integer: return v.integer();
    case db::Value::Type::Real: {
      const double d = v.real();
      // The range check keeps the cast to int64 defined, and the round trip rejects fractions: 3.0
      // gives 3, 3.5 gives nullopt.
      if (d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<std::int64_t>(d))) {
        return static_cast<std::int64_t>(d);
      }
      return std::nullopt;
    }
    case db::Value::Type::Text: {
      const std::string_view text = Trim(*v.bytes());
      std::int64_t n = 0;
      // The whole trimmed text must parse: " 12 " gives 12, while "12a" and "" give nullopt. Blobs
      // and NULL fall to the default case.
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
      return n;
    }
    default: return std::nullopt;
  }
}

std::int64_t Shifted(std::int64_t id, int offset, std::string_view what) {
  std::int64_t out = 0;
  // An id near the int64 limit throws SQLITE_RANGE, which ends the whole import.
  if (__builtin_add_overflow(id, static_cast<std::int64_t>(offset), &out)) {
    throw db::Error(SQLITE_RANGE, std::string(what) + " " + std::to_string(id) + " cannot be moved past the current ids");
  }
  return out;
}

// Texts and blobs as UTF-8 text, whichever encoding the old program wrote;
// numbers and NULL as they are.
bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

db::Value Decoded(db::Value v) {
  // Most values (numbers, dates, texts already in UTF-8) stay as they are.
  if (v.type() == db::Value::Type::Text && (IsAscii(*v.bytes()) || platform::IsValidUtf8(*v.bytes()))) return v;
  if (v.type() == db::Value::Type::Text || v.type() == db::Value::Type::Blob) {
    return db::Value(platform::DecodeForeignText(*v.bytes()));
  }
  return v;
}

// ----------------------------------------------------------------- columns

enum class ColumnKind { kPlain, kGroupId, kBirthDate };

// Which old columns go where: the select on the old table and the insert
// into the current one, column for column.
struct TablePlan {
  // Select and Insert name the same columns in the same order. Kinds[i] says how the i-th selected
  // value is rewritten before it is bound to the i-th placeholder.
  std::string Select;
  std::string Insert;
  std::vector<ColumnKind> Kinds;
};

void RequireOrdinaryTable(db::Connection& old_db, std::string_view table) {
  db::Statement st =
      old_db.Prepare("SELECT sql FROM sqlite_master WHERE type='table' AND lower(name)=lower(?)");
  st.Bind(1, table);
  // A view or a virtual table could compute rows without end; the older
  // program only ever made plain tables.
  if (!st.Step() || LowerAscii(Trim(st.Text(0))).starts_with("create virtual")) {
    throw db::Error(SQLITE_ERROR, "the older database has no table " + std::string(table));
  }
}

// Columns are matched by name without regard to ASCII case; "id" is left to
// the current table, which gives each row a new one. `special` names the
// columns whose values are rewritten.
TablePlan PlanTable(db::Connection& old_db, db::Connection& user_db, std::string_view table,
                    const std::vector<std::pair<std::string_view, ColumnKind>>& special,
                    std::vector<std::string>& skipped) {
  RequireOrdinaryTable(old_db, table);
  // Old names are decoded before matching, since they may be GBK. The select keeps the raw old
  // name and the insert uses the current table's spelling.
  const std::vector<std::string> current = user_db.ColumnNames(table);
  std::set<std::string> used;
  std::string select_list, insert_list, placeholders;
  TablePlan plan;
  for (const std::string& raw : old_db.ColumnNames(table)) {
    const std::string name = platform::DecodeForeignText(raw);
    if (EqualsIgnoringAsciiCase(name, "id")) continue;
    auto match = std::find_if(current.begin(), current.end(),
                              [&](const std::string& c) { return EqualsIgnoringAsciiCase(c, name); });
    // `used` keeps two old columns that differ only in case from filling one current column; the
    // second is skipped and logged like an unmatched one. In the tests OldOnly is the one skipped
    // column of t_PhoneList.
    if (match == current.end() || !used.insert(LowerAscii(*match)).second) {
      skipped.push_back(std::string(table) + "." + name);
      WriteErrorLog("旧版数据导入: " + std::string(table) + " 表的列 " + name +
                    " 在当前的表中没有对应的列, 已略过");
      continue;
    }
    ColumnKind kind = ColumnKind::kPlain;
    for (const auto& [column, k] : special) {
      // The loop goes through the whole list, so a later matching entry wins.
      if (EqualsIgnoringAsciiCase(*match, column)) kind = k;
    }
    // `Kinds` grows by one per planned column, so it is empty exactly while the first column is
    // being added.
    const std::string sep = plan.Kinds.empty() ? "" : ", ";
    select_list += sep + db::QuoteForeignIdentifier(raw);
    insert_list += sep + db::QuoteForeignIdentifier(*match);
    placeholders += sep + "?";
    plan.Kinds.push_back(kind);
  }
  if (plan.Kinds.empty()) {
    throw db::Error(SQLITE_ERROR, "the older table " + std::string(table) + " shares no column with the current one");
  }
  const std::string quoted_table = db::QuoteIdentifier(table);
  plan.Select = "select " + select_list + " from " + quoted_table;
  plan.Insert = "insert into " + quoted_table + "(" + insert_list + ") values(" + placeholders + ")";
  return plan;
}

// ------------------------------------------------------------------ steps

class Importer {
 public:
  // The job's OldDb and UserDb must be non-null, and the job and result must outlive the Importer.
  Importer(const TLegacyImportJob& job, TLegacyImportResult& result)
      : old_db_(*job.OldDb), user_db_(*job.UserDb), job_(job), result_(result) {}

  void Run() {
    // Read before the transaction opens. With current group ids 3 and 7 the tests expect 8.
    result_.GroupOffset = NextTableID(user_db_, "t_PhoneListGroup", "id");
    db::Transaction transaction(user_db_);
    ImportGroups();
    Step(1);
    ImportCustomers();
    Step(2);
    ImportSendRecords();
    Step(3);
    transaction.Commit();
  }

 private:
  void Step(int step) {
    if (job_.OnStep) job_.OnStep(step);
  }

  // RequireOrdinaryTable runs before the first write, so a missing table fails with nothing
  // inserted yet.
  void ImportGroups() {
    RequireOrdinaryTable(old_db_, "t_PhoneListGroup");
    db::Statement rows = old_db_.Prepare("select ID, Parent_ID, Group_Name from t_PhoneListGroup");
    db::Statement insert =
        user_db_.Prepare("Insert into t_PhoneListGroup(ID, Parent_ID, Group_Name, Oper) values(?, ?, ?, ?)");
    while (rows.Step()) {
      const std::optional<std::int64_t> id = WholeNumber(rows.Get(0));
      if (!id) throw db::Error(SQLITE_MISMATCH, "a group of the older database has no usable id: " + rows.Text(0));
      std::int64_t parent = WholeNumber(rows.Get(1)).value_or(0);
      // Parent 0 means top level and stays 0. Other parents move by the same offset, so old group
      // 3 under 2 becomes 11 under 10 when the offset is 8.
      if (parent != 0) parent = Shifted(parent, result_.GroupOffset, "group parent");
      const std::string name = platform::DecodeForeignText(rows.Text(2));
      // The name and Oper come from UniqueGroupName. With "客户" already present, the old "客户"
      // arrives as "客户(1)" with Oper 1.
      const TUniqueGroupName unique = UniqueGroupName(user_db_, name);
      insert.BindAll({Shifted(*id, result_.GroupOffset, "group id"), parent, unique.NewName, unique.Oper});
      insert.Execute();
      // Keeps the old, unshifted ids so customers can tell which of their group ids the old table
      // really has.
      old_groups_.insert(*id);
      ++result_.Groups;
    }
  }

  // The group that takes customers without one, looked up (or made) the
  // first time one comes.
  std::int64_t UngroupedId() {
    // The result is cached, so the lookup runs at most once per import, and never when every
    // customer has a known group.
    if (ungrouped_) return *ungrouped_;
    std::string id = GroupIdByName(user_db_, kUngroupedName);
    // Several groups of that name: the oldest of them.
    if (id.empty()) id = QueryFirstValue(user_db_, "select min(ID) from t_PhoneListGroup where Group_Name = ?", {kUngroupedName});
    // An empty or non-numeric id throws, ending the import.
    const std::optional<std::int64_t> n = WholeNumber(db::Value(id));
    if (!n) throw db::Error(SQLITE_ERROR, std::string("the group ") + kUngroupedName + " could not be made");
    ungrouped_ = *n;
    return *n;
  }

  void ImportCustomers() {
    const TablePlan plan = PlanTable(old_db_, user_db_, "t_PhoneList",
                                     {{"GroupID", ColumnKind::kGroupId}, {"Cust_birth", ColumnKind::kBirthDate}},
                                     result_.SkippedColumns);
    db::Statement rows = old_db_.Prepare(plan.Select);
    db::Statement insert = user_db_.Prepare(plan.Insert);
    db::Values values(plan.Kinds.size());
    while (rows.Step()) {
      for (size_t i = 0; i < plan.Kinds.size(); ++i) {
        const int column = static_cast<int>(i);
        switch (plan.Kinds[i]) {
          case ColumnKind::kPlain: values[i] = Decoded(rows.Get(column)); break;
          case ColumnKind::kGroupId: {
            const std::optional<std::int64_t> group = WholeNumber(rows.Get(column));
            // Only a non-zero id that was seen among the old groups is shifted. 0, NULL, text that
            // is no number, or an unknown id such as 42 all go to the ungrouped group.
            const std::int64_t id = group && *group != 0 && old_groups_.contains(*group)
                                        ? Shifted(*group, result_.GroupOffset, "group id")
                                        : UngroupedId();
            values[i] = id;
            break;
          }
          case ColumnKind::kBirthDate: {
            // 1899-12-30 is the older program's empty date.
            const std::string text = platform::DecodeForeignText(rows.Get(column).text());
            // Any date text containing "1899" becomes "". Others go through NormalizeDateText,
            // which turns "1980/5/6" into "1980-05-06" in the tests.
            values[i] = text.find("1899") != std::string::npos ? std::string() : NormalizeDateText(text);
            break;
          }
        }
      }
      // An insert failing here is not caught, so one bad customer rolls back the groups as well.
      insert.BindAll(values);
      insert.Execute();
      ++result_.Customers;
    }
  }

  void ImportSendRecords() {
    const TablePlan plan = PlanTable(old_db_, user_db_, "v_SMS_Send", {}, result_.SkippedColumns);
    db::Statement rows = old_db_.Prepare(plan.Select);
    db::Statement insert = user_db_.Prepare(plan.Insert);
    db::Values values(plan.Kinds.size());
    // A 1-based row count, used only to name a skipped record in the log.
    std::int64_t row = 0;
    while (rows.Step()) {
      ++row;
      for (size_t i = 0; i < plan.Kinds.size(); ++i) values[i] = Decoded(rows.Get(static_cast<int>(i)));
      try {
        insert.BindAll(values);
        insert.Execute();
        ++result_.SendRecords;
      } catch (const db::Error& e) {
        // A statement that fails undoes itself only; one that took the
        // transaction with it ends the import.
        if (!user_db_.InTransaction()) throw;
        // A trigger's RAISE(ABORT) undoes just this insert. The record is logged with the insert
        // text and counted, and the loop goes on.
        WriteErrorLog("旧版发送记录第 " + std::to_string(row) + " 行未导入: " + e.what() + "\r\n" + plan.Insert);
        ++result_.SkippedSendRecords;
      }
    }
  }

  db::Connection& old_db_;
  db::Connection& user_db_;
  const TLegacyImportJob& job_;
  TLegacyImportResult& result_;
  std::set<std::int64_t> old_groups_;
  // Stays empty until a customer without a known group first needs it.
  std::optional<std::int64_t> ungrouped_;
};

}  // namespace

std::optional<fs::path> FindFolderIgnoringCase(const fs::path& parent, std::string_view name) {
  std::error_code ec;
  // A name that IsSafePathSegment refuses finds nothing.
  if (!IsSafePathSegment(name)) return std::nullopt;
  fs::path exact = parent / fs::path(std::string(name));
  // The exact spelling is tried first; the scan below runs only when it is missing.
  if (fs::is_directory(exact, ec)) return exact;
  const std::string wanted = LowerAscii(name);
  std::optional<fs::path> found;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (LowerAscii(p.filename().string()) != wanted || !fs::is_directory(p, ec)) continue;
    // When several entries match ignoring case (for example "DATA" and "data"), the smallest
    // filename wins, so the pick does not depend on iteration order. An iteration error ends the
    // scan with what was found so far.
    if (!found || p.filename() < found->filename()) found = p;
  }
  return found;
}

TLegacyFolder CheckLegacyFolder(std::string_view program_dir, std::string_view folder, std::string_view account) {
  TLegacyFolder out;
  if (folder.empty()) return out;
  out.Folder = WithSlash(std::string(folder));
  // Resolved paths catch a link, a "../", or a folder nested inside the program folder.
  if (IsSameOrInside(Resolved(folder), Resolved(program_dir))) {
    out.Check = TLegacyFolderCheck::kOwnFolder;
    return out;
  }
  // The account names a folder: nothing but one plain name may reach a path.
  std::optional<fs::path> data = FindFolderIgnoringCase(fs::path(out.Folder), "Data");
  std::error_code ec;
  // "Data" is looked up ignoring case, but the account folder must match exactly.
  if (!IsSafePathSegment(account) || !data || !fs::is_directory(*data / std::string(account), ec)) {
    out.Check = TLegacyFolderCheck::kNoAccountData;
    return out;
  }
  const fs::path account_dir = *data / std::string(account);
  if (!fs::is_regular_file(account_dir / kLegacyDbName, ec)) {
    out.Check = TLegacyFolderCheck::kNoDatabase;
    return out;
  }
  out.Check = TLegacyFolderCheck::kOk;
  out.AccountDir = WithSlash(account_dir.string());
  // SmsDir stays empty without an "sms" folder; RunLegacyImport then copies nothing.
  if (std::optional<fs::path> sms = FindFolderIgnoringCase(account_dir, "sms")) out.SmsDir = WithSlash(sms->string());
  return out;
}

std::string LegacyFolderMessage(TLegacyFolderCheck check, std::string_view account) {
  switch (check) {
    case TLegacyFolderCheck::kOk: return "导入账户: " + std::string(account);
    case TLegacyFolderCheck::kOwnFolder: return "您选择目录是当前程序的目录，请选择其他的Corvel或者Quillon的目录！";
    case TLegacyFolderCheck::kNoAccountData: return "当前目录无导入账户信息！";
    case TLegacyFolderCheck::kNoDatabase: return "数据文件不存在!";
  }
  return {};
}

bool ConnectLegacyDb(db::Connection& connection, std::string_view file_name, std::string_view folder) {
  std::string name(file_name);
  // "quillon" becomes "quillon.db". A name that has an extension is kept as given.
  if (fs::path(name).extension().empty()) name += ".db";
  const std::string path = JoinPath(folder, name);
  // An open connection to the same file is reused. Any other is closed first, so a failed open
  // leaves the connection closed.
  if (connection.IsOpen() && connection.Path() == path) return true;
  connection.Close();
  try {
    db::Connection opened = db::Connection::Open(path, db::OpenMode::ReadOnly);
    // Opening reads nothing; a file that is no database shows here.
    opened.Prepare("select count(*) from sqlite_master").Step();
    connection = std::move(opened);
    return true;
  } catch (const db::Error& e) {
    WriteErrorLog("旧版数据导入: " + std::string(e.what()));
    return false;
  }
}

TLegacyImportResult RunLegacyImport(const TLegacyImportJob& job) {
  TLegacyImportResult result;
  try {
    Importer(job, result).Run();
    result.Ok = true;
  } catch (const std::exception& e) {
    result.Ok = false;
    result.Error = e.what();
    // The early return skips the sms copy, so a failed import copies no file.
    return result;
  }
  if (!job.OldSmsDir.empty()) {
    std::vector<std::string> failed;
    // The copy comes after the commit and its outcome does not change Ok. In the tests an existing
    // file such as "a.txt" is kept.
    result.SmsCopied = CopyFolder(job.OldSmsDir, job.TargetSmsDir, &failed);
    for (const std::string& path : failed) {
      const fs::path relative = fs::path(path).lexically_relative(job.OldSmsDir);
      // "<OldSmsDir>/sub/c.txt" is reported as "sub/c.txt"; a path that yields no relative form is
      // reported whole.
      result.SmsNotCopied.push_back(relative.empty() || relative == "." ? path : relative.string());
    }
  }
  return result;
}

}  // namespace quillon
