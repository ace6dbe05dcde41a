// A small SOAP 1.1 client, document/literal style as ASP.NET web services
// speak it: the request envelope is written as text, posted over HTTP(S)
// with libcurl, and the reply is read with pugixml. Each call is bound
// afresh; nothing is shared between calls or threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/config/server_settings.h"

namespace quillon {

struct TSoapTimeouts {
  // Time to establish the connection (TLS included).
  std::chrono::milliseconds Connect{120000};
  // Longest wait for the next bytes once connected; a server that accepts
  // and never answers fails the call after this long.
  std::chrono::milliseconds Receive{120000};
  // A stop request ends the call at once (TServiceError::Kind::Cancelled):
  // a worker that is asked to stop does not sit out the time-outs first.
  std::stop_token Stop = {};
  // The whole call, request and reply, ends by this deadline
  // (TServiceError::Kind::Timeout) even while bytes still trickle in.
  // Zero: the configured one (WithServiceLimits), else the default.
  std::chrono::milliseconds Deadline{0};
  // A reply body larger than this is refused (TServiceError::Kind::BadReply)
  // as soon as it grows past it. Zero: the configured bound, else the default.
  std::size_t MaxReplyBytes = 0;
};

// The time-outs with the configured deadline and reply bound filled in
// where the caller left them at zero.
TSoapTimeouts WithServiceLimits(TSoapTimeouts timeouts, const TServerSettings& settings);

struct TSoapTarget {
  std::string Endpoint;   // http:// or https:// URL; https certificates are verified
  std::string Namespace;  // target namespace; SOAPAction = Namespace + operation
  TSoapTimeouts Timeouts;
  // For a service whose SOAPAction is not its namespace followed by the
  // operation: SOAPAction = ActionPrefix + operation. Empty: the namespace.
  std::string ActionPrefix = {};
};

struct TSoapParam {
  std::string Name;
  std::string Text;  // plain text; escaped when written
};

// The request envelope of `operation` with its parameters in order. A
// character XML cannot carry is written as it is: SoapInvoke refuses such a
// parameter before it gets here.
std::string BuildSoapEnvelope(std::string_view ns, std::string_view operation,
                              std::span<const TSoapParam> params);

// Raises TServiceError (Kind::Unsendable) when `text` holds a character that
// XML 1.0 cannot carry (see FindNonXMLChar); the message names `field`, or,
// when the text is an XML document, the element whose text holds it.
void CheckSendableXMLText(std::string_view field, std::string_view text);

// Calls `operation` and returns the text of its "<operation>Result" element
// (empty when the service returns none). Raises TServiceError; a parameter
// that XML cannot carry is refused before anything is sent.
std::string SoapInvoke(const TSoapTarget& target, std::string_view operation,
                       std::span<const TSoapParam> params);

// Reads a reply envelope: the Result text, or TServiceError for a fault or
// a reply that is not an envelope of that operation.
std::string ReadSoapResult(std::string_view envelope, std::string_view operation,
                           int http_status = 200);

}  // namespace quillon
