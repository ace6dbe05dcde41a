#include "web/material_download.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <system_error>

#include "core/config/error_log.h"
#include "core/config/paths.h"
#include "core/services/http_client.h"
#include "core/ui/dispatcher.h"
#include "platform/file_io.h"

namespace quillon {

TMaterialFetch HttpMaterialFetch(TDownloadLimits limits, std::stop_token stop) {
  return [limits, stop](const std::string& url) {
    TSoapTimeouts timeouts;
    timeouts.Connect = limits.Connect;
    timeouts.Receive = limits.Idle;
    timeouts.Deadline = limits.Deadline;
    timeouts.MaxReplyBytes = limits.MaxBytes;
    timeouts.Stop = stop;
    THttpGetOptions options;
    options.UserAgent = kMaterialUserAgent;
    std::string body;
    HttpGet(
        url,
        [&body](std::string_view chunk) {
          body.append(chunk);
          return true;
        },
        timeouts, options);
    return body;
  };
}

std::string MaterialFolder() { return ProgramDir() + "tmp/"; }

std::optional<std::string> DownloadMaterial(const std::string& url, const std::string& name,
                                            const TMaterialFetch& fetch) {
  auto fail = [&](const std::string& why) {
    WriteErrorLog("素材下载 \"" + url + "\" (存为 \"" + name + "\"): " + why);
    return std::nullopt;
  };
  if (!IsWebAddress(url)) return fail("no http or https address; nothing was fetched.");
  // The name comes from the page: one plain file name, so that nothing
  // lands outside the folder.
  if (!IsSafePathSegment(name)) return fail("no plain file name; nothing was fetched.");
  std::string body;
  try {
    body = fetch(url);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  const std::filesystem::path folder = MaterialFolder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("cannot make " + folder.string() + ": " + ec.message());
  const std::filesystem::path file = folder / name;
  std::string error;
  if (!platform::WriteFileAtomically(file, body, &error)) return fail(error);
  return file.string();
}

namespace {

// The files saved by downloads, and whether a frame took each.
class TSavedMaterial {
 public:
  ~TSavedMaterial() { RemoveAll(); }
  void Saved(const std::string& path) {
    std::lock_guard guard(lock_);
    files_.emplace(path, false);
  }
  void Taken(const std::string& path) {
    std::lock_guard guard(lock_);
    files_[path] = true;
  }
  void Discard(const std::string& path) {
    std::lock_guard guard(lock_);
    const auto it = files_.find(path);
    if (it != files_.end() && it->second) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (it != files_.end()) files_.erase(it);
  }
  void RemoveAll() {
    std::lock_guard guard(lock_);
    for (const auto& [path, taken] : files_) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
    files_.clear();
  }

 private:
  std::mutex lock_;
  std::map<std::string, bool> files_;
};

// Made before the first download and so gone after every downloader: the
// program's end removes what is left.
TSavedMaterial& SavedMaterial() {
  static TSavedMaterial saved;
  return saved;
}

}  // namespace

void KeepMaterialDownload(const std::string& path) { SavedMaterial().Taken(path); }
void DiscardMaterialDownload(const std::string& path) { SavedMaterial().Discard(path); }
void RemoveMaterialDownloads() { SavedMaterial().RemoveAll(); }

TMaterialDownloader::TMaterialDownloader(Dispatcher& dispatcher, TDownloadLimits limits)
    : dispatcher_(dispatcher), limits_(limits) {
  // The saved files' list lives longer than any downloader.
  SavedMaterial();
}

// The workers are asked to stop (which ends a transfer at once) and joined;
// requests still waiting are dropped.
TMaterialDownloader::~TMaterialDownloader() {
  alive_.reset();
  for (std::jthread& worker : workers_) worker.request_stop();
  workers_.clear();
}

std::size_t TMaterialDownloader::Workers() const {
  std::lock_guard guard(lock_);
  return workers_.size();
}

std::string TMaterialDownloader::Start(const std::string& url, const std::string& name, TDownloadDone done) {
  std::lock_guard guard(lock_);
  const std::size_t most_workers = std::max<std::size_t>(limits_.Workers, 1);
  if (in_hand_ + waiting_.size() >= most_workers + limits_.MaxWaiting) return "素材下载请求过多，请稍后再试";
  waiting_.push_back({url, name, std::move(done)});
  if (idle_ < waiting_.size() && workers_.size() < most_workers) {
    try {
      workers_.emplace_back([this](std::stop_token stop) { Work(stop); });
    } catch (const std::exception& e) {
      // Without a worker of its own the request waits for those there are;
      // with none at all it cannot run.
      if (workers_.empty()) {
        waiting_.pop_back();
        WriteErrorLog(std::string("素材下载: 无法启动下载线程: ") + e.what());
        return "素材下载无法开始";
      }
    }
  }
  wake_.notify_one();
  return {};
}

void TMaterialDownloader::Work(std::stop_token stop) {
  for (;;) {
    Request request;
    {
      std::unique_lock guard(lock_);
      ++idle_;
      const bool woken = wake_.wait(guard, stop, [this] { return !waiting_.empty(); });
      --idle_;
      if (!woken) return;
      request = std::move(waiting_.front());
      waiting_.pop_front();
      ++in_hand_;
    }
    // Nothing a download meets ends the program from its worker.
    try {
      std::optional<std::string> path = DownloadMaterial(request.url, request.name, HttpMaterialFetch(limits_, stop));
      Finish(std::move(request), std::move(path), stop.stop_requested());
    } catch (const std::exception& e) {
      WriteErrorLog(std::string("素材下载失败: ") + e.what());
    }
    std::lock_guard guard(lock_);
    --in_hand_;
  }
}

void TMaterialDownloader::Finish(Request request, std::optional<std::string> path, bool stopped) {
  // Noted at once: should the program end before `done` runs, the file
  // goes all the same.
  if (path) SavedMaterial().Saved(*path);
  if (stopped) {
    if (path) DiscardMaterialDownload(*path);
    return;
  }
  std::weak_ptr<int> alive = alive_;
  dispatcher_.Post([alive, done = std::move(request.done), path = std::move(path)]() mutable {
    const bool taken = !alive.expired() && done(path);
    if (!path) return;
    if (taken) KeepMaterialDownload(*path);
    else DiscardMaterialDownload(*path);
  });
}

}  // namespace quillon
