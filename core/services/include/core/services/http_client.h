// One HTTP POST or GET over libcurl with a connect time-out, an idle
// receive time-out, an overall deadline, a bound on the reply's size and a
// stop token that ends the transfer at once. https certificates and host
// names are always verified. A proxy comes from the environment
// (http_proxy, https_proxy, no_proxy), as libcurl reads it.
//
// libcurl lives in the module libquillon_http.so beside the program,
// opened at the first request: a program that cannot open it fails each
// request as a transport failure (TServiceError::Kind::Transport, naming
// the module, with the loader's reason in Error.Log).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/services/soap_client.h"

namespace quillon {

struct THttpReply {
  int Status = 0;
  std::string Body;
};

// Raises TServiceError (Transport, Timeout or Cancelled) when no whole HTTP
// reply arrives by the deadline, and BadReply for a body larger than the
// bound. Zero in the deadline or the bound means the built-in default.
THttpReply HttpPost(const std::string& url, const std::vector<std::string>& headers,
                    std::string_view body, const TSoapTimeouts& timeouts);

// Receives a GET's body as it arrives; false refuses the rest, and the call
// then raises TServiceError (BadReply).
using THttpSink = std::function<bool(std::string_view chunk)>;

// One GET; redirects are followed (to http and https only, at most 5). The
// body goes to `sink` piece by piece; a body larger than the bound is cut
// off (BadReply). Returns the final HTTP status; an HTTP error status
// raises TServiceError (Http, with the status) before any of its body
// reaches the sink. Other failures as HttpPost.
int HttpGet(const std::string& url, const THttpSink& sink, const TSoapTimeouts& timeouts);

// What a download asks of a GET beyond the common time-outs.
struct THttpGetOptions {
  std::string UserAgent;  // empty: none is sent
  // PEM certificates trusted beside the system's (a private server's CA);
  // empty: the system's alone.
  std::string ExtraCAFile;
  // Ends the transfer (TServiceError::Kind::Timeout) when fewer than
  // LowSpeedLimit bytes a second arrive for LowSpeedTime; 0: never.
  long LowSpeedLimit = 0;
  std::chrono::seconds LowSpeedTime{0};
  // Asks caches on the way for a fresh copy.
  bool NoCache = false;
  // Called on the calling thread as bytes arrive: received so far and the
  // announced total (0 when unknown).
  std::function<void(std::uint64_t received, std::uint64_t total)> Progress;
  // The receive buffer, and so the largest piece the sink gets at a time;
  // 0: libcurl's (16 kB). A large body comes in fewer, larger pieces.
  long BufferBytes = 0;
};

struct THttpGetResult {
  int Status = 0;
  std::string FinalUrl;  // after redirects
};

// HttpGet with the options above.
THttpGetResult HttpGet(const std::string& url, const THttpSink& sink, const TSoapTimeouts& timeouts,
                       const THttpGetOptions& options);

// Opens the HTTP module on a thread of its own while the program goes on
// with its start, so that the first request finds it open (or waits for
// the opening under way); going, the object waits for that thread. A
// failure is left for the first request to report.
class THttpTransportPreload {
 public:
  THttpTransportPreload();
  ~THttpTransportPreload();
  THttpTransportPreload(const THttpTransportPreload&) = delete;
  THttpTransportPreload& operator=(const THttpTransportPreload&) = delete;

 private:
  std::jthread thread_;
};

}  // namespace quillon
