// Downloads of MMS material (pictures, ring tones) that a provider page
// names: fetched over http or https with time-outs and a size bound, saved
// into the program folder's "tmp/" under a name that must be one plain
// file name. A download runs on a worker and never holds the window thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "web/script_object.h"

namespace quillon {

class Dispatcher;

// The user agent the provider's material site expects.
inline constexpr const char* kMaterialUserAgent = "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)";

struct TDownloadLimits {
  std::chrono::milliseconds Connect{std::chrono::seconds(15)};
  // Longest silence of a connected server.
  std::chrono::milliseconds Idle{std::chrono::seconds(30)};
  std::chrono::milliseconds Deadline{std::chrono::minutes(2)};
  // An MMS as a whole stays under a few hundred KB; a material file larger
  // than this is no MMS part.
  std::size_t MaxBytes = std::size_t{4} << 20;
};

// The body at `url`; throws on any failure (HTTP error, time-out, too
// large, stop).
using TMaterialFetch = std::function<std::string(const std::string& url)>;

// HttpGet with the material user agent, `limits` and `stop`.
TMaterialFetch HttpMaterialFetch(TDownloadLimits limits, std::stop_token stop = {});

// ProgramDir() + "tmp/".
std::string MaterialFolder();

// Checks that `url` is http or https and `name` one safe file name, fetches
// the body and writes it (replacing a file of that name) into
// MaterialFolder(), which is made when missing. The saved path, or nothing;
// every refusal and failure is written to Error.Log.
std::optional<std::string> DownloadMaterial(const std::string& url, const std::string& name,
                                            const TMaterialFetch& fetch);

// Runs DownloadMaterial over HTTP on worker threads; `done` runs on the
// window thread through the dispatcher. Freeing the downloader stops its
// downloads and waits for them; their `done` then never runs.
class TMaterialDownloader {
 public:
  explicit TMaterialDownloader(Dispatcher& dispatcher, TDownloadLimits limits = {});
  ~TMaterialDownloader();
  TMaterialDownloader(const TMaterialDownloader&) = delete;
  TMaterialDownloader& operator=(const TMaterialDownloader&) = delete;

  void Start(const std::string& url, const std::string& name, TDownloadDone done);

 private:
  struct Job;
  Dispatcher& dispatcher_;
  TDownloadLimits limits_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::list<std::unique_ptr<Job>> jobs_;
};

}  // namespace quillon
