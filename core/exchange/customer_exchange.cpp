/*
 * Moves the user's customer database between this computer, the directory service and a local
 * backup file. Upload and backup take a consistent in-memory image of the open connection. Upload
 * compresses that image and sends it under the date key. Download and restore both pass their
 * bytes through WriteCheckedDatabase, which writes them to a fresh file beside the user database
 * and checks it before InstallCustomerDb swaps it in. TempFile ties each new file to its scope, so
 * an early return removes it and its log files; only Release keeps it. Failures are reported
 * through an optional error text, not exceptions.
 */
#include "core/exchange/customer_exchange.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/config/text_routines.h"
#include "core/services/directory_service.h"
#include "core/services/service_error.h"
#include "kzcommon/stream.h"

namespace quillon {
namespace {

// The sixteen bytes every SQLite file begins with; the explicit length keeps the trailing NUL
// inside the view, so it is compared too.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// A file of ours beside the user database, removed (with the log files a
// connection may have left beside it) unless released.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    // An empty path means the file was released or never created, so nothing is removed;
    // std::remove on a companion that does not exist simply fails and is ignored.
    if (path_.empty()) return;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path_ + suffix).c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

// Copies the caller's time-outs and overrides their reply limit, so the limit always comes from
// options.MaxReplyBytes whatever Timeouts holds.
TVestaZUrClient Client(const TServerSettings& settings, const TExchangeOptions& options) {
  TSoapTimeouts timeouts = options.Timeouts;
  timeouts.MaxReplyBytes = options.MaxReplyBytes;
  return TVestaZUrClient(settings, timeouts);
}

// Why the file is no customer database we can use; empty when it is one.
std::string DatabaseProblem(const std::string& path) {
  try {
    db::Connection db = db::Connection::Open(path, db::OpenMode::ReadOnly);
    db::Statement check = db.Prepare("PRAGMA quick_check");
    if (!check.Step() || check.Text(0) != "ok") return "the database is damaged";
    if (!db.TableExists("t_PhoneList")) return "the database holds no customers table";
    return {};
  } catch (const db::Error& e) {
    return std::string("the database cannot be read: ") + e.what();
  }
}

// A new empty file in `dir` named after `name` with a random ending; empty
// text (and `error` set) when none can be made.
std::string NewFileIn(const std::string& dir, const std::string& name, std::string* error) {
  // `dir` is concatenated as is, so it must end with a separator. mkstemp replaces the six X's and
  // creates the file exclusively, so two callers never share a name. The descriptor is closed at
  // once; the writer reopens the file by its path.
  std::string pattern = dir + name + ".new-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    SetError(error, "cannot write in " + dir);
    return {};
  }
  ::close(fd);
  return pattern;
}

// Writes `image` to a new file beside "quillon.db" and checks that it is a
// customer database; its path, or empty text with nothing left behind.
std::string WriteCheckedDatabase(const std::string& user_dir, std::string_view image, const TFileWriter& writer,
                                 std::string* error) {
  // When NewFileIn fails, TempFile holds empty text and its destructor does nothing.
  TempFile temp(NewFileIn(user_dir, TDataM::kUserDbName, error));
  if (temp.Path().empty()) return {};
  if (!writer(temp.Path(), image)) {
    SetError(error, "cannot write " + temp.Path());
    return {};
  }
  if (std::string problem = DatabaseProblem(temp.Path()); !problem.empty()) {
    SetError(error, problem);
    return {};
  }
  // The check's connection may leave its log files; they are empty and
  // must not follow the file.
  for (const char* suffix : {"-wal", "-shm"}) std::remove((temp.Path() + suffix).c_str());
  // The path is copied before Release clears it; returning temp.Path() afterwards would give empty
  // text.
  const std::string path = temp.Path();
  temp.Release();
  return path;
}

}  // namespace

bool WriteFileSynced(const std::string& path, std::string_view bytes) {
  // mkstemp has already created the file, so 0600 matters only for a path that does not exist yet;
  // O_TRUNC drops any earlier content.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  // write may take fewer bytes than asked, so the loop advances past what was written. EINTR is
  // retried, while a zero or failed write stops with false.
  while (ok && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // fsync runs only after every byte was written; close is always called, and a failing close also
  // gives false.
  ok = ok && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

std::string DirectoryKey(const TLocalTime& now) {
  char date[16];
  // Each field is zero-padded, giving eight digits for in-range dates; snprintf truncates rather
  // than overruns the 16-byte buffer.
  std::snprintf(date, sizeof date, "%04d%02d%02d", now.Year, now.Month, now.Day);
  return MD5Hex(date);
}

std::string DatabaseImage(db::Connection& connection) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The unique_ptr closes the in-memory database on every throw below, including a failed open,
  // since sqlite3_close accepts the handle such an open may return.
  std::unique_ptr<sqlite3, SqliteCloser> memory(raw);
  if (rc != SQLITE_OK) throw db::Error(rc, "cannot open a database in memory");
  sqlite3_backup* backup = sqlite3_backup_init(memory.get(), "main", connection.Handle(), "main");
  if (!backup) throw db::Error(sqlite3_errcode(memory.get()), sqlite3_errmsg(memory.get()));
  // One step copies every page under one read lock: a consistent image.
  rc = sqlite3_backup_step(backup, -1);
  // finish runs before rc is checked, so the backup object is freed on success and on failure
  // alike.
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) throw db::Error(rc, std::string("backup of the database failed: ") + sqlite3_errstr(rc));
  sqlite3_int64 size = 0;
  // With flags 0 SQLite allocates a fresh copy, which is copied into the string and then freed
  // with sqlite3_free.
  unsigned char* bytes = sqlite3_serialize(memory.get(), "main", &size, 0);
  if (!bytes) throw db::Error(SQLITE_NOMEM, "cannot serialise the database");
  std::string image(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  sqlite3_free(bytes);
  return image;
}

std::string CustomerDbImage(TDataM& data) {
  db::Connection& db = data.ASQLite3DB();
  // ASQLite3DB() is opened on demand; a failed open becomes a db::Error with code 0.
  if (!db.IsOpen() && !data.OpenDatabase(db, TDataM::kUserDbName, false)) {
    throw db::Error(0, "the customer database cannot be opened");
  }
  return DatabaseImage(db);
}

bool SendCustomerDbImage(std::string_view image, const TServerSettings& settings, std::string_view domain,
                         std::string_view user_id, const TExchangeOptions& options, std::string* error) {
  try {
    const std::string compressed = kz::Compress(image);
    // A false answer and a TServiceError both give false; other exceptions, such as one from
    // compression, pass to the caller.
    if (Client(settings, options).PutCustUserData(DirectoryKey(options.Clock()), domain, user_id, compressed)) {
      return true;
    }
    SetError(error, "the directory service refused the database");
  } catch (const TServiceError& e) {
    SetError(error, e.what());
  }
  return false;
}

bool UploadCustomerDb(TDataM& data, const TServerSettings& settings, std::string_view domain,
                      std::string_view user_id, const TExchangeOptions& options, std::string* error) {
  std::string image;
  try {
    image = CustomerDbImage(data);
  } catch (const db::Error& e) {
    SetError(error, e.what());
    return false;
  }
  return SendCustomerDbImage(image, settings, domain, user_id, options, error);
}

std::string FetchCustomerDb(const std::string& user_dir, const TServerSettings& settings, std::string_view domain,
                            std::string_view user_id, const TExchangeOptions& options, std::string* error) {
  std::string compressed;
  try {
    if (!Client(settings, options).GetCustUserData(DirectoryKey(options.Clock()), domain, user_id, compressed)) {
      SetError(error, "the directory service holds no database for this user");
      return {};
    }
  } catch (const TServiceError& e) {
    SetError(error, e.what());
    return {};
  }

  std::string image;
  // Decompression stops at MaxDatabaseBytes, so an oversized stream is refused before it fills
  // memory.
  switch (kz::DecompressAtMost(compressed, options.MaxDatabaseBytes, image)) {
    case kz::InflateResult::kOk: break;
    case kz::InflateResult::kCorrupt: SetError(error, "the data is not a zlib stream"); return {};
    case kz::InflateResult::kTooLarge: SetError(error, "the database is larger than allowed"); return {};
  }
  // Freeing the compressed copy before the write and check lowers peak memory.
  compressed.clear();
  compressed.shrink_to_fit();
  // Data that is not SQLite is refused before any file is created.
  if (!image.starts_with(kSqliteHeader)) {
    SetError(error, "the data is not an SQLite database");
    return {};
  }
  return WriteCheckedDatabase(user_dir, image, options.Writer, error);
}

bool InstallCustomerDb(TDataM& data, const std::string& checked_file, std::string* error) {
  // TempFile takes charge of checked_file: a failed replacement removes it, and Release keeps it
  // only on success.
  TempFile temp(checked_file);
  const DbResult replaced = data.ReplaceUserDatabase(temp.Path());
  if (!replaced) {
    SetError(error, replaced.error);
    return false;
  }
  temp.Release();
  return true;
}

// The temporary's destructor removes the file and its log files when this statement ends.
void DiscardCustomerDb(const std::string& checked_file) { TempFile temp(checked_file); }

bool DownloadCustomerDb(TDataM& data, const TServerSettings& settings, std::string_view domain,
                        std::string_view user_id, const TExchangeOptions& options, std::string* error) {
  const std::string checked = FetchCustomerDb(data.UserDir(), settings, domain, user_id, options, error);
  // An empty path means Fetch has already set the error, and && skips the install.
  return !checked.empty() && InstallCustomerDb(data, checked, error);
}

bool BackupCustomerDb(TDataM& data, std::string* error) {
  std::string image;
  try {
    image = CustomerDbImage(data);
  } catch (const db::Error& e) {
    SetError(error, e.what());
    return false;
  }
  // The image goes to a randomly named file that is renamed only after a synced write, so any
  // earlier failure leaves the previous backup untouched.
  TempFile temp(NewFileIn(data.UserDir(), kCustomerBackupName, error));
  if (temp.Path().empty()) return false;
  if (!WriteFileSynced(temp.Path(), image)) {
    SetError(error, "cannot write " + temp.Path());
    return false;
  }
  if (std::rename(temp.Path().c_str(), (data.UserDir() + kCustomerBackupName).c_str()) != 0) {
    SetError(error, "cannot rename " + temp.Path() + ": " + std::strerror(errno));
    return false;
  }
  // After the rename the temporary name no longer exists; Release keeps the destructor from
  // removing anything under it.
  temp.Release();
  return true;
}

bool RestoreCustomerDb(TDataM& data, std::string* error) {
  const std::string backup = data.UserDir() + kCustomerBackupName;
  std::error_code ec;
  // The error_code overload does not throw, and a missing file or a failed query both count as no
  // file.
  if (!std::filesystem::is_regular_file(backup, ec)) {
    SetError(error, backup + " is no file");
    return false;
  }
  std::string bytes;
  {
    std::ifstream in(backup, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      SetError(error, "cannot read " + backup);
      return false;
    }
  }
  if (!bytes.starts_with(kSqliteHeader)) {
    SetError(error, backup + " is not an SQLite database");
    return false;
  }
  // The backup is copied rather than installed, so "quillon.tmp" remains for a later restore.
  const std::string checked = WriteCheckedDatabase(data.UserDir(), bytes, WriteFileSynced, error);
  return !checked.empty() && InstallCustomerDb(data, checked, error);
}

}  // namespace quillon
