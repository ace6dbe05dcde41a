/*
 * Sends SOAP calls whose arguments and results are plain text. SoapInvoke first refuses any
 * parameter with a character XML cannot carry, then builds the envelope by string appends, posts
 * it with HttpPost, and hands the body and status to ReadSoapResult. ReadSoapResult parses the
 * reply with pugixml and checks, in this order, for a SOAP fault, then a non-200 status, then
 * whether the first Body element is the operation's Response. It then returns the text of its
 * Result child. Element lookups match local names only, so any namespace prefix is accepted.
 * EnclosingElement exists only to name the element in the Unsendable message.
 */
#include "core/services/soap_client.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/services/service_error.h"
#include "core/services/soap_xml.h"
#include "core/xml/xml_tree.h"
#include "http_post.h"
#include "platform/memory.h"

namespace quillon {
namespace {

// The element whose content holds `offset` of an XML document: the
// innermost one still open there, or the one in whose tag `offset` lies.
// Empty when there is none.
std::string EnclosingElement(std::string_view xml, std::size_t offset) {
  // A stack of names for the start tags still open before offset. For "<a><b>x\x01" with offset at
  // \x01 it holds a and b, so the result is "b".
  std::vector<std::string_view> open;
  std::size_t i = 0;
  while (i < offset) {
    const std::size_t lt = xml.find('<', i);
    if (lt == std::string_view::npos || lt >= offset) break;
    const std::string_view rest = xml.substr(lt);
    std::string_view end_marker = ">";
    if (rest.starts_with("<![CDATA[")) {
      end_marker = "]]>";
    } else if (rest.starts_with("<!--")) {
      end_marker = "-->";
    }
    const std::size_t end = xml.find(end_marker, lt + 1);
    // True only for start and end tags; comments, CDATA, DOCTYPE and processing instructions are
    // skipped.
    const bool tag = rest.size() > 1 && rest[1] != '!' && rest[1] != '?';
    if (end == std::string_view::npos || end >= offset) {
      // Inside this markup: a start tag names itself, a section its element.
      if (tag && rest[1] != '/') {
        const std::size_t name_end = xml.find_first_of(" \t\r\n/>", lt + 1);
        // If offset falls inside the name itself, the name is cut at offset. If no terminator
        // follows, the min also yields offset.
        return std::string(xml.substr(lt + 1, std::min(name_end, offset) - lt - 1));
      }
      break;
    }
    // End tags pop without comparing names.
    if (tag && rest[1] == '/') {
      if (!open.empty()) open.pop_back();
    } else if (tag && xml[end - 1] != '/') {
      const std::size_t name_end = xml.find_first_of(" \t\r\n/>", lt + 1);
      open.push_back(xml.substr(lt + 1, name_end - lt - 1));
    }
    i = end + end_marker.size();
  }
  return open.empty() ? std::string() : std::string(open.back());
}

}  // namespace

// A deadline of zero or less, or a reply limit of zero, means unset and takes the value from
// settings.
TSoapTimeouts WithServiceLimits(TSoapTimeouts timeouts, const TServerSettings& settings) {
  if (timeouts.Deadline.count() <= 0) timeouts.Deadline = settings.ServiceCallDeadline;
  if (timeouts.MaxReplyBytes == 0) timeouts.MaxReplyBytes = settings.ServiceReplyMaxBytes;
  return timeouts;
}

void CheckSendableXMLText(std::string_view field, std::string_view text) {
  const std::size_t at = FindNonXMLChar(text);
  if (at == std::string_view::npos) return;
  std::string name;
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // The enclosing element is looked up only when the text, after leading whitespace, starts with
  // '<', as an XML argument does. Otherwise the parameter name is reported.
  if (first != std::string_view::npos && text[first] == '<') name = EnclosingElement(text, at);
  if (name.empty()) name = std::string(field);
  throw TServiceError(TServiceError::Kind::Unsendable,
                      "the text of " + name + " holds " + DescribeNonXMLChar(text, at) +
                          ", which XML cannot carry; nothing was sent");
}

// "soap:Body" gives "Body"; a name without a colon is returned whole.
std::string_view SoapLocalName(const char* name) {
  std::string_view n(name);
  std::size_t colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Returns the first element child with that local name, or a null node, which later lookups and
// SoapText treat as empty.
pugi::xml_node SoapChild(pugi::xml_node parent, std::string_view local_name) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() == pugi::node_element && SoapLocalName(child.name()) == local_name) return child;
  }
  return {};
}

// Joins only direct text and CDATA children, so text inside nested elements is not included.
std::string SoapText(pugi::xml_node node) {
  std::string text;
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

pugi::xml_node SoapFirstElement(pugi::xml_node parent) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() == pugi::node_element) return child;
  }
  return {};
}

// Cuts to the first 200 bytes and flattens line breaks so the snippet fits in a one-line error
// message.
std::string SoapSnippet(std::string_view body) {
  std::string s(body.substr(0, 200));
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return s;
}

void AppendSoapText(std::string& out, std::string_view text) {
  // Runs without markup go in whole: a packet's base64 is one run.
  for (std::size_t at = 0; at < text.size();) {
    // A carriage return is written as &#13; because a parser normalizes a literal \r\n to \n,
    // which would change the text the service receives.
    const std::size_t special = std::min(text.find_first_of("&<>\r", at), text.size());
    out.append(text.substr(at, special - at));
    if (special == text.size()) break;
    switch (text[special]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += "&#13;"; break;
    }
    at = special + 1;
  }
}

// Neither the name nor an attribute is escaped; only the text is.
void AppendSoapElement(std::string& out, std::string_view name, std::string_view text) {
  out += '<';
  out += name;
  out += '>';
  AppendSoapText(out, text);
  out += "</";
  out += name;
  out += '>';
}

std::string BuildSoapEnvelope(std::string_view ns, std::string_view operation,
                              std::span<const TSoapParam> params) {
  // Sized once for the usual case (no markup to escape): a packet's
  // envelope is most of a megabyte.
  std::size_t size = 512 + 2 * operation.size() + ns.size();
  for (const TSoapParam& p : params) size += 2 * p.Name.size() + 5 + p.Text.size();
  std::string out;
  out.reserve(size);
  platform::PrefaultForWriting(out.data(), out.capacity());
  out +=
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><";
  out.append(operation);
  // A default namespace on the operation element applies to the unprefixed parameter elements as
  // well.
  out += " xmlns=\"";
  AppendSoapText(out, ns);
  out += "\">";
  for (const TSoapParam& p : params) AppendSoapElement(out, p.Name, p.Text);
  out += "</";
  out.append(operation);
  out += "></soap:Body></soap:Envelope>";
  return out;
}

std::string ReadSoapResult(std::string_view envelope, std::string_view operation, int http_status) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed =
      doc.load_buffer(envelope.data(), envelope.size(), pugi::parse_default, pugi::encoding_utf8);
  pugi::xml_node body;
  // A parse failure or a root other than Envelope leaves body and first null, so the call ends as
  // Http or BadReply.
  if (parsed) {
    pugi::xml_node root = doc.document_element();
    if (SoapLocalName(root.name()) == "Envelope") body = SoapChild(root, "Body");
  }
  pugi::xml_node first = body ? SoapFirstElement(body) : pugi::xml_node();
  // A fault is checked before the status, so a 500 carrying a fault reports Fault, with both the
  // status and the faultcode attached.
  if (first && SoapLocalName(first.name()) == "Fault") {
    std::string code = SoapText(SoapChild(first, "faultcode"));
    std::string text = SoapText(SoapChild(first, "faultstring"));
    throw TServiceError(TServiceError::Kind::Fault, "SOAP fault " + code + ": " + text, http_status,
                        code);
  }
  if (http_status != 200) {
    throw TServiceError(TServiceError::Kind::Http,
                        "HTTP " + std::to_string(http_status) + ": " + SoapSnippet(envelope), http_status);
  }
  // For "DoAction", the expected elements are DoActionResponse and DoActionResult.
  std::string response_name = std::string(operation) + "Response";
  if (!first || SoapLocalName(first.name()) != response_name) {
    throw TServiceError(TServiceError::Kind::BadReply,
                        "reply is not a " + response_name + " envelope: " + SoapSnippet(envelope));
  }
  // A Response without a Result child yields an empty string instead of an error.
  return SoapText(SoapChild(first, std::string(operation) + "Result"));
}

std::string SoapInvoke(const TSoapTarget& target, std::string_view operation,
                       std::span<const TSoapParam> params) {
  // Such a character would make the envelope ill-formed: the service would
  // answer with a fault that tells the user nothing, or read something else.
  for (const TSoapParam& p : params) CheckSendableXMLText(p.Name, p.Text);
  std::string envelope = BuildSoapEnvelope(target.Namespace, operation, params);
  std::vector<std::string> headers = {
      "Content-Type: text/xml; charset=utf-8",
      "SOAPAction: \"" + (target.ActionPrefix.empty() ? target.Namespace : target.ActionPrefix) +
          std::string(operation) + "\"",
      "Expect:",  // send the body at once; no 100-continue round trip
  };
  // The body and status are passed on whatever the status is, so ReadSoapResult can still report a
  // fault sent with an error status.
  THttpReply reply = HttpPost(target.Endpoint, headers, envelope, target.Timeouts);
  return ReadSoapResult(reply.Body, operation, reply.Status);
}

}  // namespace quillon
