// Downloads of MMS material (pictures, ring tones) that a provider page
// names: fetched over http or https with time-outs and a size bound, saved
// into the program folder's "tmp/" under a name that must be one plain
// file name. A download runs on a worker and never holds the window thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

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
  // Downloads run on at most this many workers; later ones wait, at most
  // MaxWaiting of them, and one more is refused: a page cannot make the
  // program start threads without bound.
  std::size_t Workers = 2;
  std::size_t MaxWaiting = 16;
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

// The files the downloads of this program saved. One that no frame took is
// removed at once; one a frame took stays while the program runs (a ring
// tone is played and sent from its file) and is removed when the program
// ends.
// A saved file a frame took: it goes at the program's end.
void KeepMaterialDownload(const std::string& path);
// A saved file nothing took: removed now, unless a frame took a download
// of the same name before.
void DiscardMaterialDownload(const std::string& path);
// Removes every saved file now, as the program's end does.
void RemoveMaterialDownloads();

// Runs DownloadMaterial over HTTP on a few workers (TDownloadLimits);
// `done` runs on the window thread through the dispatcher, and a file it
// does not take is removed. Freeing the downloader stops its downloads and
// waits for them; their `done` then never runs, and what they saved goes.
class TMaterialDownloader {
 public:
  explicit TMaterialDownloader(Dispatcher& dispatcher, TDownloadLimits limits = {});
  ~TMaterialDownloader();
  TMaterialDownloader(const TMaterialDownloader&) = delete;
  TMaterialDownloader& operator=(const TMaterialDownloader&) = delete;

  // Empty when the download is queued; otherwise why it was refused (the
  // queue is full, no worker could be started), and `done` never runs.
  std::string Start(const std::string& url, const std::string& name, TDownloadDone done);

  // Workers started so far (at most TDownloadLimits::Workers).
  std::size_t Workers() const;

 private:
  struct Request {
    std::string url, name;
    TDownloadDone done;
  };
  void Work(std::stop_token stop);
  void Finish(Request request, std::optional<std::string> path, bool stopped);

  Dispatcher& dispatcher_;
  TDownloadLimits limits_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  mutable std::mutex lock_;
  std::condition_variable_any wake_;
  std::deque<Request> waiting_;
  std::size_t idle_ = 0;
  // Requests a worker has taken and not finished.
  std::size_t in_hand_ = 0;
  // Last: the workers are stopped and joined before what they use goes.
  std::vector<std::jthread> workers_;
};

}  // namespace quillon
