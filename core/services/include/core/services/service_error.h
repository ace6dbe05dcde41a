// The one exception type of the service clients: whatever goes wrong in a
// call (no connection, a time-out, an HTTP error, a SOAP fault, a reply that
// cannot be read or is too large, a stop request, a request that cannot be
// sent) reaches the caller as a TServiceError.
//
// RequestLeft tells a submission's caller whether the service may hold the
// request: false only when it is known that the request was never written
// whole (no connection was made, the stop or the time-out came before its
// last byte, it could not be built), since a server acts on a request only
// once it has all of it. Anything the client cannot tell counts as left.
#pragma once

#include <stdexcept>
#include <string>

namespace quillon {

class TServiceError : public std::runtime_error {
 public:
  enum class Kind {
    Transport,  // could not connect, connection dropped, TLS refused
    Timeout,    // no connection, no data within the time-out, or no whole reply by the deadline
    Http,       // an HTTP status other than 200 without a SOAP fault
    Fault,      // the service answered with a SOAP fault
    BadReply,   // the reply is not what the operation returns, or larger than allowed
    Cancelled,  // the caller asked to stop while the call was under way
    Unsendable, // the request holds text XML cannot carry; nothing was sent
  };

  TServiceError(Kind kind, const std::string& message, int http_status = 0,
                std::string fault_code = {})
      : std::runtime_error(message),
        kind_(kind),
        http_status_(http_status),
        fault_code_(std::move(fault_code)),
        request_left_(kind != Kind::Unsendable) {}

  // The same error, known never to have left (RequestLeft false).
  static TServiceError NeverLeft(Kind kind, const std::string& message) {
    TServiceError e(kind, message);
    e.request_left_ = false;
    return e;
  }

  Kind kind() const { return kind_; }
  bool RequestLeft() const { return request_left_; }
  int HttpStatus() const { return http_status_; }
  const std::string& FaultCode() const { return fault_code_; }

 private:
  Kind kind_;
  int http_status_;
  std::string fault_code_;
  bool request_left_;
};

}  // namespace quillon
