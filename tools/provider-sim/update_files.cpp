// Static files for the updater ("Meridel.rar", the version file, the file
// list and the packages they name), served by GET from the folder a test
// names, under /files/<name>. Every request is recorded (service "files",
// operation the file name), and the rules for (file name, 0) answer per
// path: a delay, a dropped connection, an HTTP status, a redirect, half the
// file for a broken reply, a truncated body (the whole length announced,
// half sent) or a stall (half sent, then silence).
#include <algorithm>
#include <memory>

#include "core/config/paths.h"
#include "platform/file_io.h"
#include "sim_core.h"

namespace quillon::sim {

void MountUpdateFiles(ProviderSimulator::Core& core) {
  core.server.Get(R"(/files/([^/]+))", [&core](const httplib::Request& req, httplib::Response& res) {
    TReceivedCall call;
    call.Service = "files";
    call.Operation = req.matches[1];
    const TReplyRule rule = core.TakeRule(call.Operation, 0);
    if (rule.Delay.count() > 0 && !core.Wait(rule.Delay)) {
      core.Record(call);
      DropConnection(req);
      return;
    }
    core.Record(call);
    switch (rule.kind) {
      case TReplyRule::Kind::Drop:
        DropConnection(req);
        return;
      case TReplyRule::Kind::HttpError:
      case TReplyRule::Kind::SoapFault:
        res.status = rule.HttpStatus;
        res.set_content("<html><body><h1>Server Error</h1></body></html>", "text/html");
        return;
      case TReplyRule::Kind::Redirect:
        res.set_redirect(rule.Info, 302);
        return;
      default:
        break;
    }
    std::string folder;
    {
      std::lock_guard lock(core.mutex);
      folder = core.update_files_dir;
    }
    std::optional<std::string> bytes;
    if (!folder.empty() && IsSafePathSegment(call.Operation)) {
      bytes = platform::ReadFileBytes(std::filesystem::path(folder) / call.Operation);
    }
    if (!bytes) {
      res.status = 404;
      res.set_content("<html><body><h1>Not Found</h1></body></html>", "text/html");
      return;
    }
    if (rule.kind == TReplyRule::Kind::BrokenReply || rule.kind == TReplyRule::Kind::BrokenEnvelope) {
      bytes->resize(bytes->size() / 2);
    }
    const bool stall = rule.kind == TReplyRule::Kind::Stall;
    if (stall || rule.kind == TReplyRule::Kind::Truncated) {
      auto body = std::make_shared<std::string>(std::move(*bytes));
      const std::size_t half = body->size() / 2;
      res.set_content_provider(
          body->size(), "application/octet-stream",
          [&core, body, half, stall](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (offset < half) return sink.write(body->data() + offset, std::min(length, half - offset));
            if (stall) core.Wait(std::chrono::hours(1));  // until the simulator stops
            return false;                                 // closes with the rest unsent
          });
      return;
    }
    // Large files go out in pieces rather than as one copy per request.
    auto body = std::make_shared<std::string>(std::move(*bytes));
    res.set_content_provider(body->size(), "application/octet-stream",
                             [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(body->data() + offset, std::min<std::size_t>(length, 1u << 20));
                             });
  });
}

}  // namespace quillon::sim
