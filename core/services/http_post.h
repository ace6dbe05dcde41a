// One HTTP POST over libcurl with a connect time-out, an idle receive
// time-out, an overall deadline and a bound on the reply's size. Private to
// the services layer.
#pragma once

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

}  // namespace quillon
