// One HTTP POST or GET over libcurl with a connect time-out, an idle
// receive time-out, an overall deadline, a bound on the reply's size and a
// stop token that ends the transfer at once. https certificates are
// verified. Private to the services layer.
#pragma once

#include <functional>
#include <string>
#include <string_view>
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

}  // namespace quillon
