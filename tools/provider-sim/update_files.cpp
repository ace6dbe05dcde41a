// Static files served by GET from folders a test names: the updater's files
// ("Meridel.rar", the version file, the file list and the packages they
// name) under /files/<name>, as bytes; the provider's web pages and MMS
// material under /web/<name>, with the content type of the extension; and
// the demo's own pages and material, built in, under /demo/<name>.
// Every request is recorded (service "files", "web" or "demo", operation
// the file name), and the rules for (file name, 0) answer per path: a delay, a
// dropped connection, an HTTP status, a redirect, half the file for a
// broken reply, a truncated body (the whole length announced, half sent) or
// a stall (half sent, then silence).
#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>

#include "core/config/paths.h"
#include "platform/file_io.h"
#include "sim_core.h"

namespace quillon::sim {

namespace {

// The content type a browser needs to show a page or use a file, by the
// name's extension.
std::string WebContentType(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "mid" || ext == "midi") return "audio/midi";
  return "application/octet-stream";
}

// The bytes of a file by its name, or nothing.
using FileSource = std::function<std::optional<std::string>(const std::string& name)>;

// A file of the folder `folder_of` names.
FileSource FolderFiles(ProviderSimulator::Core& core, std::string ProviderSimulator::Core::*folder_of) {
  return [&core, folder_of](const std::string& name) -> std::optional<std::string> {
    std::string folder;
    {
      std::lock_guard lock(core.mutex);
      folder = core.*folder_of;
    }
    if (folder.empty() || !IsSafePathSegment(name)) return std::nullopt;
    return platform::ReadFileBytes(std::filesystem::path(folder) / name);
  };
}

// Serves one GET of a file that `source` gives, recorded as `service` with
// the file name as the operation; the rules for (file name, 0) apply. The
// query, when any, is kept in the call's Params["query"].
void ServeFile(ProviderSimulator::Core& core, const std::string& service, const FileSource& source,
               const std::function<std::string(const std::string&)>& content_type, const httplib::Request& req,
               httplib::Response& res) {
  TReceivedCall call;
  call.Service = service;
  call.Operation = req.matches[1];
  if (const std::size_t q = req.target.find('?'); q != std::string::npos) {
    call.Params["query"] = req.target.substr(q + 1);
  }
  const TReplyRule rule = core.TakeRule(call.Operation, 0);
  if (rule.Delay.count() > 0 && !core.Wait(rule.Delay, &call)) {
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
  std::optional<std::string> bytes = source(call.Operation);
  if (!bytes) {
    res.status = 404;
    res.set_content("<html><body><h1>Not Found</h1></body></html>", "text/html");
    return;
  }
  if (rule.kind == TReplyRule::Kind::BrokenReply || rule.kind == TReplyRule::Kind::BrokenEnvelope) {
    bytes->resize(bytes->size() / 2);
  }
  const std::string type = content_type(call.Operation);
  const bool stall = rule.kind == TReplyRule::Kind::Stall;
  if (stall || rule.kind == TReplyRule::Kind::Truncated) {
    auto body = std::make_shared<std::string>(std::move(*bytes));
    const std::size_t half = body->size() / 2;
    res.set_content_provider(
        body->size(), type,
        [&core, body, half, stall](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (offset < half) return sink.write(body->data() + offset, std::min(length, half - offset));
          if (stall) core.Wait(std::chrono::hours(1));  // until the simulator stops
          return false;                                 // closes with the rest unsent
        });
    return;
  }
  // Large files go out in pieces rather than as one copy per request.
  auto body = std::make_shared<std::string>(std::move(*bytes));
  res.set_content_provider(body->size(), type,
                           [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset, std::min<std::size_t>(length, 1u << 20));
                           });
}

}  // namespace

void MountUpdateFiles(ProviderSimulator::Core& core) {
  core.server.Get(R"(/files/([^/]+))", [&core](const httplib::Request& req, httplib::Response& res) {
    ServeFile(
        core, "files", FolderFiles(core, &ProviderSimulator::Core::update_files_dir),
        [](const std::string&) { return std::string("application/octet-stream"); }, req, res);
  });
}

void MountWebFiles(ProviderSimulator::Core& core) {
  core.server.Get(R"(/web/([^/]+))", [&core](const httplib::Request& req, httplib::Response& res) {
    ServeFile(core, "web", FolderFiles(core, &ProviderSimulator::Core::web_dir), WebContentType, req, res);
  });
}

void MountDemoPages(ProviderSimulator::Core& core) {
  core.server.Get(R"(/demo/([^/]+))", [&core](const httplib::Request& req, httplib::Response& res) {
    ServeFile(core, "demo", DemoFile, WebContentType, req, res);
  });
}

}  // namespace quillon::sim
