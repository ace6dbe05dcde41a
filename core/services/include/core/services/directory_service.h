// The provider's directory service, interface IVestaZUr: declared as data
// (RPC style, SOAP encoding), its endpoint read from the service's WSDL,
// and a client that calls any of its operations. The address book stores
// and fetches the customer database through GetCustUserData and
// PutCustUserData.
#pragma once

#include <string>
#include <string_view>

#include "core/config/server_settings.h"
#include "core/services/rpc_soap.h"

namespace quillon {

// The 18 operations of IVestaZUr in slot order, and the types of
// "urn:dataMod" they pass. The operations' namespace is the caller's
// (TServerSettings::VestaZUrNamespace); this is its default.
const TRpcInterface& VestaZUrInterface();

// The address (soap:address location) of port `port` of service `service`
// in a WSDL document, both names compared exactly. Raises TServiceError
// (BadReply) when the document is not a WSDL, lacks that service or that
// port, or gives no http(s) address.
std::string FindWsdlEndpoint(std::string_view wsdl, std::string_view service, std::string_view port);

// Fetches the WSDL at `wsdl_url` by GET and reads the endpoint from it.
// Raises TServiceError.
std::string FetchWsdlEndpoint(const std::string& wsdl_url, std::string_view service, std::string_view port,
                              const TSoapTimeouts& timeouts);

// The data of a GetCustUserData reply: false when "return" is false;
// otherwise `data` holds the first "size" bytes of the array sent. A true
// reply without size or data, or with a size below 0 or beyond the array,
// raises TServiceError (BadReply).
bool CustUserDataFromReply(const TRpcMessage& reply, std::string& data);

class TVestaZUrClient {
 public:
  // `timeouts` bound every call (the WSDL fetch and the operation);
  // a zero deadline or reply bound takes the settings' ones.
  explicit TVestaZUrClient(TServerSettings settings, TSoapTimeouts timeouts = {});

  // Server + SOAP_Location.
  std::string WsdlUrl() const;
  // The endpoint as the WSDL gives it now.
  std::string ResolveEndpoint() const;

  // Calls any operation (its endpoint looked up again in the WSDL for each
  // call, since the service may move). By name, an overloaded operation
  // (GetAuthority, GetAuthorities) is its first slot; pass
  // VestaZUrInterface().Slot(n) for the other. Raises TServiceError.
  TRpcMessage Call(const TRpcOperation& op, std::span<const TRpcValue> args) const;
  TRpcMessage Call(std::string_view operation, std::span<const TRpcValue> args) const;

  // GetCustUserData(key, domain, UserID; out size; out data), read by
  // CustUserDataFromReply. Raises TServiceError.
  bool GetCustUserData(std::string_view key, std::string_view domain, std::string_view user_id, std::string& data) const;
  // PutCustUserData(key, domain, UserID, size, data) with size = the
  // length of `data`. Raises TServiceError.
  bool PutCustUserData(std::string_view key, std::string_view domain, std::string_view user_id,
                       std::string_view data) const;

 private:
  TServerSettings settings_;
  TSoapTimeouts timeouts_;
};

}  // namespace quillon
