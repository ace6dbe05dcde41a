/*
 * Provides the SMSWSSoap client on top of SoapInvoke, where each method sends its arguments as
 * text parameters to one TSoapTarget and interprets the returned Result text. The factories build
 * that target from an explicit address and namespace, or from server settings with the service
 * limits filled in. PingSMSWS reduces any std::exception from building or calling the client to
 * false.
 */
#include "core/services/smsws.h"

#include "core/services/base64.h"
#include "core/services/service_error.h"

namespace quillon {
namespace {

class SMSWSClient final : public SMSWSSoap {
 public:
  explicit SMSWSClient(TSoapTarget target) : target_(std::move(target)) {}

  bool Ping() override {
    std::string result = SoapInvoke(target_, "Ping", {});
    // Only the text "true" or "1" counts as up; any other result, including an empty one, is
    // false.
    return result == "true" || result == "1";
  }

  std::string DoAction(int ActionCode, std::string_view ActionXML) override {
    const TSoapParam params[] = {{"ActionCode", std::to_string(ActionCode)},
                                 {"ActionXML", std::string(ActionXML)}};
    return SoapInvoke(target_, "DoAction", params);
  }

  std::string DoActionEx(int ActionCode, std::string_view ActionBytes) override {
    // Bytes travel as base64 in both directions, and a reply that does not decode is a BadReply
    // rather than raw text.
    const TSoapParam params[] = {{"ActionCode", std::to_string(ActionCode)},
                                 {"ActionBytes", Base64Encode(ActionBytes)}};
    std::string bytes;
    if (!Base64Decode(SoapInvoke(target_, "DoActionEx", params), bytes)) {
      throw TServiceError(TServiceError::Kind::BadReply, "DoActionExResult is not base64Binary");
    }
    return bytes;
  }

 private:
  TSoapTarget target_;
};

}  // namespace

std::unique_ptr<SMSWSSoap> GetSMSWSSoap(std::string_view address, std::string_view ns,
                                        TSoapTimeouts timeouts) {
  std::string endpoint(address);
  // An empty address falls back to the SMSWS value of default-constructed settings.
  if (endpoint.empty()) endpoint = TServerSettings{}.SMSWS;
  return std::make_unique<SMSWSClient>(TSoapTarget{endpoint, std::string(ns), timeouts});
}

std::unique_ptr<SMSWSSoap> GetSMSWSSoap(const TServerSettings& settings, TSoapTimeouts timeouts) {
  // WithServiceLimits fills a zero deadline or reply limit from settings and keeps the caller's
  // nonzero values.
  return GetSMSWSSoap(settings.SMSWS, settings.SMSWSNamespace, WithServiceLimits(timeouts, settings));
}

bool PingSMSWS(const TServerSettings& settings, TSoapTimeouts timeouts) {
  try {
    return GetSMSWSSoap(settings, timeouts)->Ping();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace quillon
