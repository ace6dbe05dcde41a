/*
 * Runs a background thread for one program folder that reads NewQuillonURL from QuillonUpdate.ini
 * and downloads the updater archive from the same folder on the server. The download goes into a
 * fresh staging folder, and the bytes are counted and hashed as they arrive. Only if both the
 * count and the digest equal MeridelSize and MeridelSHA256 is the archive unpacked and moved into
 * the program folder, with the updater file last. Failures end the run with an error-log line,
 * except a cancelled download. StartUpdateChecker and StopUpdateChecker keep at most one checker
 * under a mutex.
 */
#include "core/services/update_checker.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/archive/archive.h"
#include "core/config/error_log.h"
#include "core/config/fast_ini_file.h"
#include "core/services/digest.h"
#include "core/services/service_error.h"
#include "core/services/update_journal.h"
#include "http_post.h"
#include "platform/file_io.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIniName = "QuillonUpdate.ini";
constexpr const char* kSection = "ServerURL";
// The whole download, however slow the line; the idle time-out catches a
// server that stops sending long before.
const TSoapTimeouts kDownloadTimeouts{std::chrono::seconds(15), std::chrono::seconds(30), {},
                                      std::chrono::minutes(10)};

void Log(const std::string& why) { WriteErrorLog("升级程序更新: " + why); }

// A string of blanks only gives an empty string; " 42\r\n" gives "42".
std::string Trim(std::string s) {
  const char* blanks = " \t\r\n";
  const auto b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// Fifteen digits at most keeps n below 10^15, far from uint64 overflow. Signs, spaces and zero are
// refused; "2048" gives 2048.
std::optional<std::uint64_t> ParseSize(const std::string& text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n == 0) return std::nullopt;
  return n;
}

// The folder and everything in it go when the object does.
class StagingFolder {
 public:
  // program_dir is joined without a separator, so it ends in '/'. mkdtemp replaces the six X's and
  // creates the folder; if it fails, path_ stays empty, and callers test Path().empty().
  explicit StagingFolder(const std::string& program_dir) {
    std::string pattern = program_dir + ".Meridel-staging-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~StagingFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    // The error_code form keeps the destructor from throwing.
    fs::remove_all(path_, ec);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

TCheckUpdateExe::TCheckUpdateExe(std::string program_dir)
    : program_dir_(std::move(program_dir)), thread_([this](std::stop_token stop) { Execute(stop); }) {}

// The stop request reaches HttpGet through the token, so a download in progress ends as Cancelled
// before the join.
TCheckUpdateExe::~TCheckUpdateExe() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void TCheckUpdateExe::Execute(std::stop_token stop) {
  // Sets finished_ on every return or exception, which lets StartUpdateChecker replace this
  // checker.
  struct MarkFinished {
    std::atomic<bool>& finished;
    ~MarkFinished() { finished.store(true); }
  } mark{finished_};
  try {
    std::error_code ec;
    // Any updater already present, even a dangling link, means there is nothing to fetch.
    if (fs::exists(fs::symlink_status(program_dir_ + kUpdaterFileName, ec))) return;
    const std::string ini_path = program_dir_ + kIniName;
    if (!fs::exists(ini_path, ec)) return;
    TFastIniFile ini(ini_path);
    const std::string address = Trim(ini.ReadString(kSection, "NewQuillonURL", ""));
    if (address.empty()) return;

    const auto slash = address.rfind('/');
    if (slash == std::string::npos) return Log("NewQuillonURL \"" + address + "\" 不是地址");
    const std::string url = address.substr(0, slash + 1) + kUpdaterArchiveName;
    const std::string size_text = Trim(ini.ReadString(kSection, "MeridelSize", ""));
    const std::string digest_text = Trim(ini.ReadString(kSection, "MeridelSHA256", ""));
    const std::optional<std::uint64_t> size = ParseSize(size_text);
    if (!size) {
      return Log(std::string(kIniName) + " 中的 MeridelSize (\"" + size_text + "\") 无效, 不下载 " +
                 url);
    }
    const std::optional<std::string> digest = ParseSha256Hex(digest_text);
    if (!digest) {
      return Log(std::string(kIniName) + " 中的 MeridelSHA256 (\"" + digest_text + "\") 无效, 不下载 " +
                 url);
    }

    StagingFolder staging(program_dir_);
    if (staging.Path().empty()) {
      return Log("无法在 " + program_dir_ + " 中建立临时文件夹: " + std::strerror(errno));
    }
    const fs::path archive = staging.Path() / kUpdaterArchiveName;
    // O_EXCL with O_NOFOLLOW only creates a new file, readable by its owner alone.
    platform::UniqueFd fd(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return Log("无法建立 " + archive.string() + ": " + std::strerror(errno));

    TSha256 sha;
    std::string write_error;
    // Returning false aborts HttpGet. The reason is kept in write_error and logged in place of the
    // download error. The loop handles short writes and retries after EINTR.
    const THttpSink sink = [&](std::string_view chunk) {
      try {
        sha.Update(chunk);
      } catch (const std::exception& e) {
        write_error = e.what();
        return false;
      }
      while (!chunk.empty()) {
        const ssize_t n = ::write(fd.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          write_error = std::string("无法写入下载的文件: ") + std::strerror(errno);
          return false;
        }
        chunk.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    };
    TSoapTimeouts timeouts = kDownloadTimeouts;
    timeouts.Stop = stop;
    // A body longer than MeridelSize is cut off and reported as BadReply, which the handler below
    // logs as oversize.
    timeouts.MaxReplyBytes = static_cast<std::size_t>(*size);
    std::uint64_t received = 0;
    try {
      // Counts what arrives, so a body shorter than MeridelSize is caught after the download.
      const THttpSink counting = [&](std::string_view chunk) {
        received += chunk.size();
        return sink(chunk);
      };
      HttpGet(url, counting, timeouts);
    } catch (const TServiceError& e) {
      if (e.kind() == TServiceError::Kind::Cancelled) return;  // the program is closing
      if (!write_error.empty()) return Log(write_error);
      if (e.kind() == TServiceError::Kind::BadReply) {
        return Log(url + " 超过 MeridelSize 的 " + std::to_string(*size) + " 字节, 不解压");
      }
      return Log("无法下载 " + url + ": " + e.what());
    }
    // The file is closed, and close errors are checked, before the size and digest checks and
    // before extraction.
    if (fd.reset() != 0) return Log("无法写入下载的文件: " + std::string(std::strerror(errno)));
    // For example, MeridelSize 2048 with 2000 bytes received is refused.
    if (received != *size) {
      return Log(url + " 有 " + std::to_string(received) + " 字节, MeridelSize 为 " + std::to_string(*size) +
                 ", 不解压");
    }
    const std::string got = sha.HexDigest();
    if (got != *digest) {
      return Log(url + " 的 SHA-256 为 " + got + ", MeridelSHA256 为 " + *digest + ", 不解压");
    }

    const fs::path unpacked = staging.Path() / "files";
    if (!ExtractArchive(archive.string(), unpacked.string())) {
      const std::string module_error = ArchiveModuleError();
      return Log("无法解压 " + url + (module_error.empty() ? "" : " (" + module_error + ")") +
                 ", 程序文件夹未改动");
    }
    // The last point to stop before the program folder is changed.
    if (stop.stop_requested()) return;
    // The updater goes last, runnable: while anything else fails to move
    // it stays missing, and the next attempt fetches everything again.
    const fs::path updater = unpacked / kUpdaterFileName;
    std::string move_error;
    for (const auto& entry : fs::directory_iterator(unpacked, ec)) {
      if (entry.path().filename() == kUpdaterFileName) continue;
      // MoveInto merges folders entry by entry, so existing subfolders are filled, not replaced.
      if (!MoveInto(entry.path().string(), program_dir_ + entry.path().filename().string(), move_error)) {
        return Log(move_error);
      }
    }
    if (ec) return Log("无法读取解压的文件: " + ec.message());
    // Only a regular file is made executable and moved; a link or folder of that name is left in
    // staging.
    if (fs::is_regular_file(fs::symlink_status(updater, ec))) {
      if (::chmod(updater.c_str(), 0755) != 0) return Log("无法使升级程序可执行");
      if (!MoveInto(updater.string(), program_dir_ + kUpdaterFileName, move_error)) return Log(move_error);
    }
  } catch (const std::exception& e) {
    Log(e.what());
  }
}

namespace {

std::mutex checker_lock;
std::unique_ptr<TCheckUpdateExe> checker;

}  // namespace

bool StartUpdateChecker(const std::string& program_dir) {
  std::lock_guard guard(checker_lock);
  // A running check is left alone. A finished one is destroyed (joined) before the new one starts.
  if (checker && !checker->Finished()) return false;
  checker.reset();
  checker = std::make_unique<TCheckUpdateExe>(program_dir);
  return true;
}

void StopUpdateChecker() {
  std::unique_ptr<TCheckUpdateExe> running;
  {
    std::lock_guard guard(checker_lock);
    // Taken out under the lock, so the join below does not hold it.
    running = std::move(checker);
  }
  running.reset();  // stops and joins outside the lock
}

}  // namespace quillon
