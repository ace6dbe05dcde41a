// Storing the user's customer database ("quillon.db") on the provider's
// directory service and fetching it back, for a second computer or after a
// reinstallation. The file travels as one zlib stream; the service checks
// the key, the MD5 of the local date.
//
// Both run on the thread that owns the TDataM. A download replaces the
// file under ASQLite3DB(): start one only while no worker has a connection
// of its own to the user database (no send, import or batch running).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/config/server_settings.h"
#include "core/db/data_module.h"
#include "core/services/local_time.h"
#include "core/services/soap_client.h"

namespace quillon {

// Writes `bytes` to the new file `path` and syncs it to disk; false on any
// failure (the caller removes what was written).
using TFileWriter = std::function<bool(const std::string& path, std::string_view bytes)>;
bool WriteFileSynced(const std::string& path, std::string_view bytes);

struct TExchangeOptions {
  TLocalClock Clock = LocalNow;
  // Time-outs of the calls; a zero deadline takes the settings' one.
  TSoapTimeouts Timeouts = {};
  // The largest database a download unpacks, and the largest reply it
  // accepts (the compressed bytes as base64 inside the envelope).
  std::size_t MaxDatabaseBytes = std::size_t{1} << 30;
  std::size_t MaxReplyBytes = std::size_t{512} << 20;
  TFileWriter Writer = WriteFileSynced;
};

// The key every call passes: the lower-case hex MD5 of "yyyymmdd".
std::string DirectoryKey(const TLocalTime& now);

// The database as one consistent image (every committed change, the
// write-ahead log's included), taken with SQLite's online backup while the
// connection stays open. Throws db::Error.
std::string DatabaseImage(db::Connection& connection);

// Sends a consistent copy of the user database, compressed, with
// PutCustUserData. True when the service answers true; every failure gives
// false, with the reason in `error` when given.
bool UploadCustomerDb(TDataM& data, const TServerSettings& settings, std::string_view domain,
                      std::string_view user_id, const TExchangeOptions& options = {}, std::string* error = nullptr);

// Fetches the database with GetCustUserData and, when the service answers
// true and the bytes unpack to an SQLite database that passes its quick
// check, puts it in the place of "quillon.db" (TDataM::ReplaceUserDatabase)
// and reopens ASQLite3DB() on it. Every failure gives false and leaves
// "quillon.db" and ASQLite3DB() as they were.
bool DownloadCustomerDb(TDataM& data, const TServerSettings& settings, std::string_view domain,
                        std::string_view user_id, const TExchangeOptions& options = {}, std::string* error = nullptr);

// The two halves of UploadCustomerDb, for a caller that sends off the
// window thread: the image of ASQLite3DB() (the owning thread; throws
// db::Error), and its sending (any thread).
std::string CustomerDbImage(TDataM& data);
bool SendCustomerDbImage(std::string_view image, const TServerSettings& settings, std::string_view domain,
                         std::string_view user_id, const TExchangeOptions& options = {},
                         std::string* error = nullptr);

// The two halves of DownloadCustomerDb. FetchCustomerDb (any thread) gets
// the database and writes it, checked, to a new file in `user_dir`; it
// returns that file's path, or empty text on any failure (nothing left
// behind). InstallCustomerDb (the owning thread) puts the checked file in
// the place of "quillon.db"; on failure the file is removed and
// "quillon.db" stays as it was.
std::string FetchCustomerDb(const std::string& user_dir, const TServerSettings& settings, std::string_view domain,
                            std::string_view user_id, const TExchangeOptions& options = {},
                            std::string* error = nullptr);
bool InstallCustomerDb(TDataM& data, const std::string& checked_file, std::string* error = nullptr);
// Removes a file that FetchCustomerDb wrote and nobody will install.
void DiscardCustomerDb(const std::string& checked_file);

// The local backup of the user database in the user folder.
inline constexpr const char* kCustomerBackupName = "quillon.tmp";
// Writes a consistent image of ASQLite3DB() to a new file in the user
// folder, synced, and renames it to "quillon.tmp": a failure leaves the
// previous backup as it was.
bool BackupCustomerDb(TDataM& data, std::string* error = nullptr);
// Copies "quillon.tmp" to a new file beside "quillon.db", checks it as a
// download is checked, and puts it in place of "quillon.db". A failure
// (no backup, one that is no customer database) leaves "quillon.db" as it
// was.
bool RestoreCustomerDb(TDataM& data, std::string* error = nullptr);

}  // namespace quillon
