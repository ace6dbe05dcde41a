// The updater's downloads: a file into memory and then to disk (the
// version file and the file list), a package straight to disk with its
// size, CRC-32 and SHA-256 checked as it arrives, and the probe that asks
// a server whether it holds a file. Every request runs on the calling
// thread (the update worker) over the services' HTTP client.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/config/server_settings.h"

namespace quillon::updater {

inline constexpr const char* kDownloadUserAgent = "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)";

struct TDownloadLimits {
  std::chrono::seconds Connect{30};
  // Below LowSpeedLimit bytes a second for LowSpeedTime, a download ends.
  long LowSpeedLimit = 1;
  std::chrono::seconds LowSpeedTime{60};
  // PEM certificates trusted beside the system's; empty: the system's.
  std::string CAFile;
  // The largest body a download to memory accepts (a version file or a
  // file list), and a package without a known size.
  std::uint64_t MaxMemoryBytes = std::uint64_t{16} << 20;
  std::uint64_t MaxFileBytes = std::uint64_t{4} << 30;
};

TDownloadLimits DownloadLimitsFrom(const TServerSettings& settings);

// What a package must be; an empty member is not checked.
struct TExpectedFile {
  std::optional<std::uint64_t> Size;
  std::optional<std::int32_t> Crc;      // signed, as the file list writes it
  std::optional<std::string> Sha256;    // 64 hex digits
};

// A body kept in memory with the address it finally came from.
struct TFetched {
  std::string Body;
  std::string FinalUrl;  // after redirects
};

class TVexDownloader {
 public:
  explicit TVexDownloader(TDownloadLimits limits = {}, std::stop_token stop = {});

  // Progress hooks of the download to file (called on the calling thread).
  std::function<void(const std::string& url)> OnWorkBegin;
  std::function<void(const std::string& url, std::uint64_t position)> OnWork;
  std::function<void(const std::string& url)> OnWorkEnd;

  // The whole body; nullopt (LastError says why) on any failure, an HTTP
  // error status included.
  std::optional<TFetched> Fetch(const std::string& url);
  // Fetch, then the body replaces `path` in one step.
  bool DownloadToMemory(const std::string& url, const std::string& path);
  // Writes the body to a temporary file beside `path`, checks it against
  // `expect` and renames it over `path` only when whole and correct; on any
  // failure nothing is left behind and `path` is as it was.
  bool DownloadToFile(const std::string& url, const std::string& path, const TExpectedFile& expect = {});
  // True when the server answers the file with a 2xx status after
  // redirects. An address without a scheme gets "http://" in front.
  bool Probe(const std::string& url, std::chrono::milliseconds connect_timeout);

  const std::string& Url() const { return url_; }
  const std::string& LastError() const { return error_; }

 private:
  TDownloadLimits limits_;
  std::stop_token stop_;
  std::string url_;
  std::string error_;
};

// "http://" in front of an address that names no scheme.
std::string WithScheme(const std::string& url);

}  // namespace quillon::updater
