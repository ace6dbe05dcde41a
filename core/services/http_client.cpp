#include "http_post.h"

#include "core/config/error_log.h"
#include "http_transport.h"
#include "platform/module.h"

namespace quillon {
namespace {

// The transport from its module, opened at the first call and kept for the
// rest of the process (ProgramModule): libcurl's process-wide state is
// never unloaded. A call that comes while another thread opens the module
// waits for that opening. Throws TModuleError.
const THttpTransport& OpenTransport() {
  return *platform::ProgramModule(kHttpModule).Entry<THttpTransportEntry>(kHttpEntry)();
}

// A module that cannot be opened fails the call as a transport failure,
// with the loader's reason in Error.Log; it is looked for again at the next
// call.
const THttpTransport& Transport() {
  try {
    return OpenTransport();
  } catch (const platform::TModuleError& e) {
    WriteErrorLog(std::string("HTTP传输组件: ") + e.what());
    throw TServiceError::NeverLeft(TServiceError::Kind::Transport,
                                   std::string("HTTP传输组件无法加载: ") + kHttpModule);
  }
}

[[noreturn]] void Raise(const THttpFailure& failure) {
  if (!failure.RequestLeft) throw TServiceError::NeverLeft(failure.Kind, failure.Message);
  throw TServiceError(failure.Kind, failure.Message, failure.HttpStatus);
}

}  // namespace

THttpReply HttpPost(const std::string& url, const std::vector<std::string>& headers, std::string_view body,
                    const TSoapTimeouts& timeouts) {
  THttpReply reply;
  THttpFailure failure;
  if (!Transport().Post(url, headers, body, timeouts, reply, failure)) Raise(failure);
  return reply;
}

int HttpGet(const std::string& url, const THttpSink& sink, const TSoapTimeouts& timeouts) {
  return HttpGet(url, sink, timeouts, THttpGetOptions{}).Status;
}

THttpGetResult HttpGet(const std::string& url, const THttpSink& sink, const TSoapTimeouts& timeouts,
                       const THttpGetOptions& options) {
  THttpGetResult result;
  THttpFailure failure;
  if (!Transport().Get(url, sink, timeouts, options, result, failure)) Raise(failure);
  return result;
}

THttpTransportPreload::THttpTransportPreload()
    : thread_([] {
        try {
          OpenTransport();
        } catch (const std::exception&) {
          // The first request says why, where it is made.
        }
      }) {}

THttpTransportPreload::~THttpTransportPreload() = default;

}  // namespace quillon
