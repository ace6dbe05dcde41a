// The provider's SMS web service "SMSWS" (port SMSWSSoap): a liveness test
// and two action calls, one with an XML document and one with a byte block.
// The documents and blocks are in action_codec.h and action_bytes.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/config/server_settings.h"
#include "core/services/soap_client.h"

namespace quillon {

class SMSWSSoap {
 public:
  virtual ~SMSWSSoap() = default;
  virtual bool Ping() = 0;
  // Returns the reply document.
  virtual std::string DoAction(int ActionCode, std::string_view ActionXML) = 0;
  // Bytes travel as base64Binary both ways.
  virtual std::string DoActionEx(int ActionCode, std::string_view ActionBytes) = 0;
};

// Binds the service at `address` (the configured SMSWS; the default
// endpoint when empty) with its namespace. Every call of the binding raises
// TServiceError on any failure. Bind afresh for every call or thread.
std::unique_ptr<SMSWSSoap> GetSMSWSSoap(std::string_view address, std::string_view ns,
                                        TSoapTimeouts timeouts = {});
// The configured address and namespace.
std::unique_ptr<SMSWSSoap> GetSMSWSSoap(const TServerSettings& settings, TSoapTimeouts timeouts = {});

// Ping at the configured address; any failure gives false.
bool PingSMSWS(const TServerSettings& settings, TSoapTimeouts timeouts = {});

}  // namespace quillon
