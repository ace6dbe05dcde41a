#include "core/services/soap_client.h"

#include <gtest/gtest.h>

#include "core/services/service_error.h"

namespace quillon {
namespace {

TEST(SoapEnvelope, DocumentLiteralWithEscapedParameters) {
  const TSoapParam params[] = {{"ActionCode", "620"}, {"ActionXML", "<a b=\"1\">x & y\r\n</a>"}};
  EXPECT_EQ(BuildSoapEnvelope("http://ws.example/SMSWS/", "DoAction", params),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
            "<DoAction xmlns=\"http://ws.example/SMSWS/\"><ActionCode>620</ActionCode>"
            "<ActionXML>&lt;a b=\"1\"&gt;x &amp; y&#13;\n&lt;/a&gt;</ActionXML>"
            "</DoAction></soap:Body></soap:Envelope>");
}

std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<s:Body>" + body + "</s:Body></s:Envelope>";
}

TEST(SoapReply, ResultTextDecoded) {
  EXPECT_EQ(ReadSoapResult(Envelope("<DoActionResponse xmlns=\"n\"><DoActionResult>&lt;R&gt;a&amp;b"
                                    "&#13;\n</DoActionResult></DoActionResponse>"),
                           "DoAction"),
            "<R>a&b\r\n");
  EXPECT_EQ(ReadSoapResult(Envelope("<p:PingResponse xmlns:p=\"n\"><p:PingResult>true</p:PingResult>"
                                    "</p:PingResponse>"),
                           "Ping"),
            "true");
  EXPECT_EQ(ReadSoapResult(Envelope("<DoActionResponse/>"), "DoAction"), "");  // null result
}

TEST(SoapReply, FailuresRaiseByKind) {
  using Kind = TServiceError::Kind;
  struct Case {
    std::string body;
    int status;
    Kind kind;
  };
  const std::string fault = Envelope(
      "<s:Fault><faultcode>s:Server</faultcode><faultstring>Action refused</faultstring></s:Fault>");
  const Case cases[] = {
      {fault, 500, Kind::Fault},
      {fault, 200, Kind::Fault},
      {"<html>Internal Server Error</html>", 500, Kind::Http},
      {"", 404, Kind::Http},
      {"not xml", 200, Kind::BadReply},
      {Envelope("<PingResponse><PingResult>true</PingResult></PingResponse>"), 200, Kind::BadReply},
      {"<DoActionResponse><DoActionResult>x</DoActionResult></DoActionResponse>", 200, Kind::BadReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      ReadSoapResult(c.body, "DoAction", c.status);
      ADD_FAILURE() << "no error";
    } catch (const TServiceError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      if (c.kind == Kind::Fault) {
        EXPECT_EQ(e.FaultCode(), "s:Server");
        EXPECT_NE(std::string(e.what()).find("Action refused"), std::string::npos);
      }
      if (c.kind == Kind::Http) {
        EXPECT_EQ(e.HttpStatus(), c.status);
      }
    }
  }
}

}  // namespace
}  // namespace quillon
