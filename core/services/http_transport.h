// The HTTP transport over libcurl, kept in the module kHttpModule, which
// http_client.cpp opens at the first request (or earlier, on a thread of
// its own, THttpTransportPreload): libcurl and the two dozen libraries it
// pulls in (TLS, Kerberos, LDAP, SSH...) stay out of the programs' start.
// Both sides are built from this tree together, so the entry hands C++
// types across. A failure of the call comes back as a value, which the
// caller raises as its TServiceError; an exception from the caller's own
// sink or progress call passes through unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/services/http_client.h"
#include "core/services/service_error.h"

namespace quillon {

struct THttpFailure {
  TServiceError::Kind Kind = TServiceError::Kind::Transport;
  std::string Message;
  int HttpStatus = 0;
  bool RequestLeft = true;  // TServiceError::RequestLeft
};

struct THttpTransport {
  // HttpPost and HttpGet (http_client.h): true with the reply, or false
  // with `failure` filled in.
  bool (*Post)(const std::string& url, const std::vector<std::string>& headers, std::string_view body,
               const TSoapTimeouts& timeouts, THttpReply& reply, THttpFailure& failure);
  bool (*Get)(const std::string& url, const THttpSink& sink, const TSoapTimeouts& timeouts,
              const THttpGetOptions& options, THttpGetResult& result, THttpFailure& failure);
};

inline constexpr const char* kHttpModule = "libquillon_http.so";
// The transport, with libcurl's process-wide state set up at the first
// call.
inline constexpr const char* kHttpEntry = "quillon_http_transport";
using THttpTransportEntry = const THttpTransport*();

}  // namespace quillon
