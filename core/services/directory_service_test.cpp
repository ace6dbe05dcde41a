/*
 * Tests the WSDL lookup against a table of cases, and the client's failure when the WSDL server
 * cannot be reached. FindWsdlEndpoint must return the https address of the requested port in the
 * second service. It must refuse with BadReply a port in the wrong case, a missing port or
 * service, a non-http address, a port without an address, a page that is not a WSDL and truncated
 * XML.
 */
#include "core/services/directory_service.h"

#include <gtest/gtest.h>

#include "core/services/service_error.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// A WSDL as the directory service publishes it: two services, the one we
// want with two ports.
constexpr const char* kWsdl = R"(<?xml version="1.0"?>
<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
    name="IVestaZUrservice" targetNamespace="http://tempuri.org/">
  <portType name="IVestaZUr"/>
  <service name="IVestaZUrservice">
    <port name="IVestaZUrPort" binding="tns:IVestaZUrbinding">
      <soap:address location="http://wrong.example/soap/IVestaZUr"/>
    </port>
  </service>
  <service name="IVestaIDsservice">
    <port name="IVestaZUrPortOld" binding="tns:IVestaZUrbinding">
      <soap:address location="http://old.example/soap/IVestaZUr"/>
    </port>
    <port name="IVestaZUrPort" binding="tns:IVestaZUrbinding">
      <soap:address location="https://dir.example:8443/PVestaZUr.dll/soap/IVestaZUr"/>
    </port>
  </service>
</definitions>)";

// A null endpoint expects a BadReply error. The first service also holds a port named
// IVestaZUrPort, so a match must respect the service as well as the port.
TEST(WsdlEndpoint, ThePortOfTheServiceOrAnError) {
  struct Case {
    const char* service;
    const char* port;
    const char* wsdl;
    const char* endpoint;  // null: refused
  };
  const Case cases[] = {
      {"IVestaIDsservice", "IVestaZUrPort", kWsdl, "https://dir.example:8443/PVestaZUr.dll/soap/IVestaZUr"},
      {"IVestaIDsservice", "IVestaZUrport", kWsdl, nullptr},    // port names compare exactly
      {"IVestaIDsservice", "IVestaSMSPort", kWsdl, nullptr},    // port missing
      {"IVestaZURservice", "IVestaZUrPort", kWsdl, nullptr},    // service missing
      {"IVestaIDsservice", "IVestaZUrPort",
       "<definitions><service name=\"IVestaIDsservice\"><port name=\"IVestaZUrPort\">"
       "<soap:address location=\"file:///etc/passwd\"/></port></service></definitions>",
       nullptr},  // no web address
      {"IVestaIDsservice", "IVestaZUrPort",
       "<definitions><service name=\"IVestaIDsservice\"><port name=\"IVestaZUrPort\"/></service></definitions>",
       nullptr},  // no address at all
      {"IVestaIDsservice", "IVestaZUrPort", "<html><body>Not Found</body></html>", nullptr},
      {"IVestaIDsservice", "IVestaZUrPort", "<definitions><service name=", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + "/" + c.port);
    try {
      const std::string endpoint = FindWsdlEndpoint(c.wsdl, c.service, c.port);
      // Placed inside the try so that a lookup which should have failed reports the address it
      // found.
      ASSERT_NE(c.endpoint, nullptr) << "found " << endpoint;
      EXPECT_EQ(endpoint, c.endpoint);
    } catch (const TServiceError& e) {
      EXPECT_EQ(c.endpoint, nullptr) << e.what();
      EXPECT_EQ(e.kind(), TServiceError::Kind::BadReply);
    }
  }
}

// With only the server set, the WSDL URL uses the default location. The call must then fail while
// fetching the WSDL, as a Transport error, before any SOAP request.
TEST(WsdlEndpoint, AnUnreachableWsdlFailsTheCall) {
  TServerSettings settings;
  settings.Server = "http://127.0.0.1:1";  // nothing listens on port 1
  const TVestaZUrClient client(settings, TSoapTimeouts{2000ms, 2000ms});
  EXPECT_EQ(client.WsdlUrl(), "http://127.0.0.1:1/PVestaZUr.dll/wsdl/IVestaZUr");
  try {
    std::string data;
    client.GetCustUserData("k", "d", "u", data);
    // Reached only when GetCustUserData returned instead of throwing.
    ADD_FAILURE() << "the call went through";
  } catch (const TServiceError& e) {
    EXPECT_EQ(e.kind(), TServiceError::Kind::Transport) << e.what();
  }
}

}  // namespace
}  // namespace quillon
