// One HTTP POST over libcurl with a connect time-out and an idle receive
// time-out. Private to the services layer.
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

// Raises TServiceError (Transport, Timeout or Cancelled) when no HTTP reply
// arrives.
THttpReply HttpPost(const std::string& url, const std::vector<std::string>& headers,
                    std::string_view body, const TSoapTimeouts& timeouts);

}  // namespace quillon
