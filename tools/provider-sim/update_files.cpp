// Static files for the updater ("Meridel.rar" and the packages it fetches),
// served by GET from the folder a test names, under /files/<name>. Every
// request is recorded (service "files", operation the file name), and the
// rules for (file name, 0) apply: a delay, a dropped connection, an HTTP
// error, or half the file for a broken reply.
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
    res.set_content(std::move(*bytes), "application/octet-stream");
  });
}

}  // namespace quillon::sim
