#include "web/material_download.h"

#include <atomic>
#include <exception>
#include <filesystem>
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
    WriteErrorLog("Material download of \"" + url + "\" as \"" + name + "\": " + why);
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

struct TMaterialDownloader::Job {
  std::atomic<bool> finished{false};
  std::jthread thread;
};

TMaterialDownloader::TMaterialDownloader(Dispatcher& dispatcher, TDownloadLimits limits)
    : dispatcher_(dispatcher), limits_(limits) {}

// The jthreads are asked to stop (which ends a transfer at once) and joined
// as the jobs go.
TMaterialDownloader::~TMaterialDownloader() { alive_.reset(); }

void TMaterialDownloader::Start(const std::string& url, const std::string& name, TDownloadDone done) {
  jobs_.remove_if([](const std::unique_ptr<Job>& job) { return job->finished.load(); });
  auto job = std::make_unique<Job>();
  Job* raw = job.get();
  std::weak_ptr<int> alive = alive_;
  raw->thread = std::jthread([this, raw, alive, url, name, done = std::move(done)](std::stop_token stop) mutable {
    std::optional<std::string> path = DownloadMaterial(url, name, HttpMaterialFetch(limits_, stop));
    if (!stop.stop_requested()) {
      dispatcher_.Post([alive, done = std::move(done), path = std::move(path)]() mutable {
        if (!alive.expired()) done(std::move(path));
      });
    }
    raw->finished = true;
  });
  jobs_.push_back(std::move(job));
}

}  // namespace quillon
