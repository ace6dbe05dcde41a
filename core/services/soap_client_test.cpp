/*
 * Tests the SOAP helpers against exact strings. BuildSoapEnvelope must wrap named parameters in a
 * document/literal envelope and escape their text. CheckSendableXMLText must refuse text holding a
 * character XML cannot carry, naming the element that holds it, or the field itself when there is
 * no element. ReadSoapResult must return the decoded text of the action's Result element, or raise
 * a TServiceError whose kind tells a SOAP fault, an HTTP failure and an unreadable reply apart.
 */
#include "core/services/soap_client.h"

#include <gtest/gtest.h>

#include "core/services/service_error.h"

namespace quillon {
namespace {

TEST(SoapEnvelope, DocumentLiteralWithEscapedParameters) {
  // The second value exercises escaping: in element text < > & become entities and the carriage
  // return becomes &#13; so an XML reader cannot fold CR LF into LF, while the quote and the line
  // feed pass unchanged.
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

TEST(SoapEnvelope, TextXMLCannotCarryIsRefusedNamingItsField) {
  struct Case {
    std::string field;
    std::string text;
    const char* named;  // null: the text may be sent
    const char* character = "";
  };
  // Tab, LF, CR, CJK, emoji and DEL are all legal XML 1.0 text. Every other case holds one
  // forbidden C0 control, U+FFFE, or a lead byte 0xC3 followed by '(', which is no continuation
  // byte. The NUL case is built with an explicit length so the literal does not end at it. The
  // CDATA case splits "]]>" across two sections and still finds the control inside.
  const Case cases[] = {
      {"ActionXML", "<a>tab\tline\nreturn\r 中文 😀 \x7F</a>", nullptr},
      {"ActionXML", "<ActionInfo><AuthInfo><loginname>u</loginname></AuthInfo><Content>hi\x01</Content></ActionInfo>",
       "Content", "U+0001"},
      {"ActionXML", "<r><SMSInfo><Content>ok</Content><Header>\x1F</Header></SMSInfo></r>", "Header", "U+001F"},
      {"ActionXML", "<r><Content><![CDATA[ a]]]]><![CDATA[>\x0B ]]></Content></r>", "Content", "U+000B"},
      {"ActionXML", "<r><File name=\"a\x02.txt\">x</File></r>", "File", "U+0002"},
      {"ActionXML", "<r><Subject>\xEF\xBF\xBE</Subject></r>", "Subject", "U+FFFE"},
      {"ActionXML", "<r><Empty/><Content>\xC3(</Content></r>", "Content", "byte 0xC3 (not UTF-8)"},
      {"_strInfo", "<UserData><LoginName>x\x08</LoginName></UserData>", "LoginName", "U+0008"},
      {"ActionCode", std::string("1\0" "2", 3), "ActionCode", "U+0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.named) {
      EXPECT_NO_THROW(CheckSendableXMLText(c.field, c.text));
      continue;
    }
    // A try block rather than EXPECT_THROW, so the kind and the exact wording of the message can
    // be checked.
    try {
      CheckSendableXMLText(c.field, c.text);
      ADD_FAILURE() << "not refused";
    } catch (const TServiceError& e) {
      EXPECT_EQ(e.kind(), TServiceError::Kind::Unsendable);
      EXPECT_EQ(std::string(e.what()), std::string("the text of ") + c.named + " holds " + c.character +
                                           ", which XML cannot carry; nothing was sent");
    }
  }
}

// Uses the prefix "s" rather than "soap", so the reader is shown not to depend on a fixed prefix.
std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<s:Body>" + body + "</s:Body></s:Envelope>";
}

TEST(SoapReply, ResultTextDecoded) {
  EXPECT_EQ(ReadSoapResult(Envelope("<DoActionResponse xmlns=\"n\"><DoActionResult>&lt;R&gt;a&amp;b"
                                    "&#13;\n</DoActionResult></DoActionResponse>"),
                           "DoAction"),
            "<R>a&b\r\n");
  // Prefixed response and result elements are still found, so matching goes by local name.
  EXPECT_EQ(ReadSoapResult(Envelope("<p:PingResponse xmlns:p=\"n\"><p:PingResult>true</p:PingResult>"
                                    "</p:PingResponse>"),
                           "Ping"),
            "true");
  // An empty response element reads as an empty result, not as an error.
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
  // A fault outranks the status, even 200; a non-SOAP body with an error status is Http; a 200
  // reply that is not XML, answers another action, or lacks the envelope is BadReply.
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
      // A fault carries its faultcode and keeps the faultstring in the message.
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
