/*
 * Builds clients for the VDS3rd identity service and the UserData documents its calls carry.
 * IdentityClient sends each interface method as the SOAP operation of the same name. The
 * two-argument methods send _strAuth and _strInfo, while GetUserInfo and LoginLog send one part.
 * GetService_VDS3rdSoap fills the target, using the namespace with a trailing slash as the action
 * prefix.
 */
#include "core/services/identity_service.h"

#include "core/services/soap_xml.h"

namespace quillon {
namespace {

class IdentityClient final : public Service_VDS3rdSoap {
 public:
  explicit IdentityClient(TSoapTarget target) : target_(std::move(target)) {}

  std::string ModuleAuth(std::string_view _strAuth, std::string_view _strInfo) override {
    return Call("ModuleAuth", _strAuth, _strInfo);
  }
  std::string GetUserInfo(std::string_view _strAuth) override {
    const TSoapParam params[] = {{"_strAuth", std::string(_strAuth)}};
    return SoapInvoke(target_, "GetUserInfo", params);
  }
  std::string UpdateLoginName(std::string_view _strAuth, std::string_view _strInfo) override {
    return Call("UpdateLoginName", _strAuth, _strInfo);
  }
  std::string UpdatePassword(std::string_view _strAuth, std::string_view _strInfo) override {
    return Call("UpdatePassword", _strAuth, _strInfo);
  }
  std::string LoginLog(std::string_view ActionXML) override {
    const TSoapParam params[] = {{"ActionXML", std::string(ActionXML)}};
    return SoapInvoke(target_, "LoginLog", params);
  }
  std::string GetUserBalanceEx(std::string_view _strAuth, std::string_view _strInfo) override {
    return Call("GetUserBalanceEx", _strAuth, _strInfo);
  }

 private:
  // Shared by the methods that send both parts, in the order _strAuth then _strInfo.
  std::string Call(std::string_view operation, std::string_view auth, std::string_view info) {
    const TSoapParam params[] = {{"_strAuth", std::string(auth)}, {"_strInfo", std::string(info)}};
    return SoapInvoke(target_, operation, params);
  }

  TSoapTarget target_;
};

}  // namespace

std::string IdentityActionPrefix(std::string_view ns) {
  std::string prefix(ns);
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return prefix;
}

std::unique_ptr<Service_VDS3rdSoap> GetService_VDS3rdSoap(std::string_view address, std::string_view ns,
                                                          TSoapTimeouts timeouts) {
  TSoapTarget target;
  // An empty address falls back to the default VDS3rdURL of TServerSettings.
  target.Endpoint = address.empty() ? TServerSettings{}.VDS3rdURL : std::string(address);
  target.Namespace = std::string(ns);
  target.Timeouts = timeouts;
  target.ActionPrefix = IdentityActionPrefix(ns);
  return std::make_unique<IdentityClient>(std::move(target));
}

std::unique_ptr<Service_VDS3rdSoap> GetService_VDS3rdSoap(const TServerSettings& settings,
                                                          TSoapTimeouts timeouts) {
  return GetService_VDS3rdSoap(settings.VDS3rdURL, settings.VDS3rdNamespace, WithServiceLimits(timeouts, settings));
}

// Returns empty when the login name or password is empty. The clock is read once, so the Auth
// element carries the same timestamp that went into the LoginPwd digest.
std::string BuildIdentityAuthXML(const TActionAuth& auth) {
  if (auth.LoginName.empty() || auth.Password.empty()) return {};
  std::string timestamp = FormatTimestamp(auth.Clock());
  std::string digest = LoginPassHash(auth, timestamp);
  return BuildUserDataXML({{"LoginName", auth.LoginName}, {"LoginPwd", digest}, {"Auth", timestamp}});
}

std::string BuildUserDataXML(std::initializer_list<TUserDataField> fields) {
  std::string out = "<UserData>";
  for (const TUserDataField& field : fields) AppendSoapElement(out, field.Name, field.Text);
  out += "</UserData>";
  return out;
}

}  // namespace quillon
