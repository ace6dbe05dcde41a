#include "updater/downloader.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/services/digest.h"
#include "core/services/http_client.h"
#include "core/services/service_error.h"
#include "platform/file_io.h"
#include "updater/crc32.h"

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;

// A slow line may take long for a large package; the low-speed abort, not
// this, is what ends a stalled one.
constexpr std::chrono::hours kWholeDownloadDeadline{12};
constexpr long kDownloadBufferBytes = 512 * 1024;

// The temporary file of a download; removed unless it was renamed into
// place.
class PartFile {
 public:
  explicit PartFile(const fs::path& target) {
    const std::string prefix = "." + target.filename().string() + ".part-";
    // What a download of the same file left when its run was ended.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(target.parent_path(), ec)) {
      if (entry.path().filename().string().starts_with(prefix)) fs::remove(entry.path(), ec);
    }
    std::string pattern = (target.parent_path() / (prefix + "XXXXXX")).string();
    fd_ = platform::UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd_) path_ = pattern;
  }
  ~PartFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  bool Open() const { return static_cast<bool>(fd_); }
  int Fd() const { return fd_.get(); }
  const std::string& Path() const { return path_; }
  // Closes and renames over `target`; false leaves the target. Not forced
  // to disk: a package is checked against its sums each time before it is
  // used, so one that a crash left damaged is fetched again.
  bool CommitTo(const fs::path& target, std::string& error) {
    if (::fchmod(fd_.get(), 0644) != 0 || fd_.reset() != 0) {
      error = std::string("cannot write the download: ") + std::strerror(errno);
      return false;
    }
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      error = "cannot put the download in place: " + std::string(std::strerror(errno));
      return false;
    }
    path_.clear();
    return true;
  }

 private:
  platform::UniqueFd fd_;
  std::string path_;
};

}  // namespace

TDownloadLimits DownloadLimitsFrom(const TServerSettings& settings) {
  TDownloadLimits limits;
  limits.Connect = std::chrono::seconds(settings.UpdateConnectTimeout);
  limits.LowSpeedLimit = settings.UpdateLowSpeedLimit;
  limits.LowSpeedTime = std::chrono::seconds(settings.UpdateLowSpeedTime);
  limits.CAFile = settings.UpdateCAFile;
  return limits;
}

std::string WithScheme(const std::string& url) {
  // A scheme is letters, digits, "+", "-" and "." from a letter up to "://".
  const auto colon = url.find("://");
  if (colon != std::string::npos && colon > 0) {
    bool scheme = (url[0] >= 'a' && url[0] <= 'z') || (url[0] >= 'A' && url[0] <= 'Z');
    for (std::size_t i = 1; scheme && i < colon; ++i) {
      const char c = url[i];
      scheme = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '-' || c == '.';
    }
    if (scheme) return url;
  }
  return "http://" + url;
}

TVexDownloader::TVexDownloader(TDownloadLimits limits, std::stop_token stop)
    : limits_(std::move(limits)), stop_(std::move(stop)) {}

namespace {

TSoapTimeouts TimeoutsOf(const TDownloadLimits& limits, std::stop_token stop, std::uint64_t max_bytes) {
  TSoapTimeouts t;
  t.Connect = limits.Connect;
  // Silence as long as the low-speed window ends a transfer too.
  t.Receive = limits.LowSpeedTime;
  t.Stop = std::move(stop);
  t.Deadline = kWholeDownloadDeadline;
  t.MaxReplyBytes = static_cast<std::size_t>(max_bytes);
  return t;
}

THttpGetOptions OptionsOf(const TDownloadLimits& limits) {
  THttpGetOptions o;
  o.UserAgent = kDownloadUserAgent;
  o.ExtraCAFile = limits.CAFile;
  o.LowSpeedLimit = limits.LowSpeedLimit;
  o.LowSpeedTime = limits.LowSpeedTime;
  return o;
}

}  // namespace

std::optional<TFetched> TVexDownloader::Fetch(const std::string& url) {
  url_ = url;
  error_.clear();
  TFetched fetched;
  try {
    const THttpSink sink = [&fetched](std::string_view chunk) {
      fetched.Body.append(chunk);
      return true;
    };
    fetched.FinalUrl =
        HttpGet(url, sink, TimeoutsOf(limits_, stop_, limits_.MaxMemoryBytes), OptionsOf(limits_)).FinalUrl;
  } catch (const std::exception& e) {
    error_ = url + ": " + e.what();
    return std::nullopt;
  }
  return fetched;
}

bool TVexDownloader::DownloadToMemory(const std::string& url, const std::string& path) {
  auto fetched = Fetch(url);
  if (!fetched) return false;
  if (!platform::WriteFileAtomically(path, fetched->Body, &error_)) {
    error_ = "cannot save " + path + ": " + error_;
    return false;
  }
  return true;
}

bool TVexDownloader::DownloadToFile(const std::string& url, const std::string& path, const TExpectedFile& expect) {
  url_ = url;
  error_.clear();
  std::optional<std::string> want_sha;
  if (expect.Sha256) {
    want_sha = ParseSha256Hex(*expect.Sha256);
    if (!want_sha) {
      error_ = "\"" + *expect.Sha256 + "\" is no SHA-256";
      return false;
    }
  }
  const fs::path target(path);
  PartFile part(target);
  if (!part.Open()) {
    error_ = "cannot create a file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  std::uint64_t received = 0;
  std::uint32_t crc = 0;
  TSha256 sha;
  std::string write_error;
  const THttpSink sink = [&](std::string_view chunk) {
    crc = Crc32(chunk, crc);
    try {
      sha.Update(chunk);
    } catch (const std::exception& e) {
      write_error = e.what();
      return false;
    }
    received += chunk.size();
    while (!chunk.empty()) {
      const ssize_t n = ::write(part.Fd(), chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        write_error = std::string("cannot write the download: ") + std::strerror(errno);
        return false;
      }
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
    if (OnWork) OnWork(url, received);
    return true;
  };
  // One byte more than the list says is enough to know the file is wrong.
  const std::uint64_t bound = expect.Size ? *expect.Size + 1 : limits_.MaxFileBytes;
  if (OnWorkBegin) OnWorkBegin(url);
  struct EndNotice {
    const TVexDownloader& d;
    const std::string& url;
    ~EndNotice() {
      if (d.OnWorkEnd) d.OnWorkEnd(url);
    }
  } end_notice{*this, url};
  THttpGetOptions options = OptionsOf(limits_);
  // A package may be large: its pieces, each summed and written, come a
  // few hundred kilobytes at a time rather than 16 kB.
  options.BufferBytes = kDownloadBufferBytes;
  try {
    HttpGet(url, sink, TimeoutsOf(limits_, stop_, std::max<std::uint64_t>(bound, 1)), options);
  } catch (const TServiceError& e) {
    error_ = url + ": " + (write_error.empty() ? std::string(e.what()) : write_error);
    if (expect.Size && e.kind() == TServiceError::Kind::BadReply && write_error.empty()) {
      error_ = url + " is longer than the " + std::to_string(*expect.Size) + " bytes the list gives";
    }
    return false;
  } catch (const std::exception& e) {
    error_ = url + ": " + e.what();
    return false;
  }
  if (expect.Size && received != *expect.Size) {
    error_ = url + " has " + std::to_string(received) + " bytes, the list gives " + std::to_string(*expect.Size);
    return false;
  }
  if (expect.Crc && SignedCrc(crc) != *expect.Crc) {
    error_ = url + " has CRC " + std::to_string(SignedCrc(crc)) + ", the list gives " + std::to_string(*expect.Crc);
    return false;
  }
  if (want_sha) {
    const std::string got = sha.HexDigest();
    if (got != *want_sha) {
      error_ = url + " has SHA-256 " + got + ", the list gives " + *want_sha;
      return false;
    }
  }
  return part.CommitTo(target, error_);
}

bool TVexDownloader::Probe(const std::string& url, std::chrono::milliseconds connect_timeout) {
  const std::string full = WithScheme(url);
  url_ = full;
  error_.clear();
  TSoapTimeouts timeouts = TimeoutsOf(limits_, stop_, limits_.MaxFileBytes);
  timeouts.Connect = connect_timeout;
  THttpGetOptions options = OptionsOf(limits_);
  options.NoCache = true;
  bool body_started = false;
  // The first bytes of the body prove the file is served; the rest is not
  // needed.
  const THttpSink sink = [&body_started](std::string_view) {
    body_started = true;
    return false;
  };
  try {
    const THttpGetResult r = HttpGet(full, sink, timeouts, options);
    return r.Status >= 200 && r.Status < 300;
  } catch (const std::exception& e) {
    if (body_started) return true;  // an error status never reaches the sink
    error_ = full + ": " + e.what();
    return false;
  }
}

}  // namespace quillon::updater
