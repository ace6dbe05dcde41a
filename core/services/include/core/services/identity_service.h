// The provider's identity service "Service_VDS3rd" (port Service_VDS3rdSoap):
// the account behind a login, its module rights and balances, the login
// log. Every parameter and result is a text; the small XML documents that
// travel inside them are built and read by web_auth.h and
// account_queries.h.
#pragma once

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "core/config/server_settings.h"
#include "core/services/action_codec.h"
#include "core/services/soap_client.h"

namespace quillon {

// A login waits on this service with the user watching: a silent server
// fails the call within these limits rather than the transport's defaults.
inline const TSoapTimeouts kIdentityTimeouts{std::chrono::seconds(15), std::chrono::seconds(30)};

// The operations this client calls; each returns the operation's result
// text and raises TServiceError on any failure.
class Service_VDS3rdSoap {
 public:
  virtual ~Service_VDS3rdSoap() = default;
  virtual std::string ModuleAuth(std::string_view _strAuth, std::string_view _strInfo) = 0;
  virtual std::string GetUserInfo(std::string_view _strAuth) = 0;
  virtual std::string UpdateLoginName(std::string_view _strAuth, std::string_view _strInfo) = 0;
  virtual std::string UpdatePassword(std::string_view _strAuth, std::string_view _strInfo) = 0;
  virtual std::string LoginLog(std::string_view ActionXML) = 0;
  virtual std::string GetUserBalanceEx(std::string_view _strAuth, std::string_view _strInfo) = 0;
};

// The service's SOAPAction of an operation is the namespace, "/" and the
// operation name ("VDS3rd" gives "VDS3rd/GetUserInfo"); a namespace that
// already ends in "/" is not given a second one.
std::string IdentityActionPrefix(std::string_view ns);

// Binds the service at `address` (the default endpoint when empty) in
// namespace `ns`. Bind afresh for every call or thread.
std::unique_ptr<Service_VDS3rdSoap> GetService_VDS3rdSoap(std::string_view address, std::string_view ns,
                                                          TSoapTimeouts timeouts = kIdentityTimeouts);
// The configured address (VDS3rdURL) and namespace.
std::unique_ptr<Service_VDS3rdSoap> GetService_VDS3rdSoap(const TServerSettings& settings,
                                                          TSoapTimeouts timeouts = kIdentityTimeouts);

// The authentication part of a request:
// <UserData><LoginName/><LoginPwd/><Auth/></UserData> with the login name,
// the digest of login name + password + time stamp (see LoginPassHash) and
// the local time stamp "yyyymmddhhnnss". Empty when the login name or the
// password is empty. Texts are escaped.
std::string BuildIdentityAuthXML(const TActionAuth& auth);

// "<UserData><name>text</name>...</UserData>" with every text escaped: the
// documents the service receives.
struct TUserDataField {
  std::string_view Name;
  std::string_view Text;
};
std::string BuildUserDataXML(std::initializer_list<TUserDataField> fields);

}  // namespace quillon
