/*
 * Writes and reads SOAP 1.1 RPC-encoded envelopes for the operations, structs and arrays a
 * TRpcInterface declares. Writer turns TRpcValue trees into xsi:type-tagged elements, checking
 * each scalar first; a bad value raises an Unsendable error before any envelope exists. Reader
 * maps the elements of a parsed Body back into TRpcValue trees, following href="#id" references
 * and returning nil elements as empty values; malformed content raises BadReply. BuildRpcRequest
 * and ReadRpcReply serve a client, ReadRpcRequest and BuildRpcResponse a server, and RpcInvoke
 * builds a request, posts it and reads the reply.
 */
#include "core/services/rpc_soap.h"

#include <pugixml.hpp>

#include <charconv>
#include <functional>
#include <limits>
#include <map>

#include "core/services/base64.h"
#include "core/services/service_error.h"
#include "core/services/soap_xml.h"
#include "http_post.h"

namespace quillon {
namespace {

// Only ReadRpcRequest compares against this; Envelope writes the same URI as literal text.
constexpr std::string_view kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
// The prefixes of the operation's namespace and of the types' namespace.
constexpr std::string_view kOpPrefix = "NS1";
// The operation element is written as NS1:<name> with NS1 bound to the target namespace. NS2 is
// declared only when the interface has a types namespace.
constexpr std::string_view kTypesPrefix = "NS2";
// Hops of href="#id" followed for one value; a longer chain is a loop.
constexpr int kMaxHrefHops = 4;

[[noreturn]] void Unsendable(const std::string& message) {
  // Raised only while an envelope is being built, before anything reaches HttpPost.
  throw TServiceError(TServiceError::Kind::Unsendable, message + "; nothing was sent");
}

[[noreturn]] void BadReply(const std::string& message) {
  throw TServiceError(TServiceError::Kind::BadReply, message);
}

// Double quotes, LF and tab become character references so the parser's attribute normalisation
// does not turn them into spaces. Each other character goes through AppendSoapText one at a time,
// which escapes &, <, > and CR.
void AppendAttribute(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '\n': out += "&#10;"; break;
      case '\t': out += "&#9;"; break;
      default: AppendSoapText(out, std::string_view(&c, 1));
    }
  }
}

// A string that is entirely whitespace gives an empty view.
std::string_view Trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// from_chars rejects a leading '+', so it is removed first. The value is parsed into 64 bits so
// that out-of-range input is detected, not wrapped: " +07 " gives 7, while "2147483648" fails.
bool ParseInt32(std::string_view text, std::int64_t& out) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
  out = v;
  return true;
}

// from_chars ignores the locale, so the decimal separator is always '.'.
bool ParseDouble(std::string_view text, double& out) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "true" or "false"; empty for anything else.
std::string_view ParseBoolean(std::string_view text) {
  // "1" and "0" are accepted and normalised to the words.
  text = Trim(text);
  if (text == "true" || text == "1") return "true";
  if (text == "false" || text == "0") return "false";
  return {};
}

std::string TypeName(const TRpcType& type) {
  switch (type.Kind) {
    case TRpcKind::String: return "xsd:string";
    case TRpcKind::Int: return "xsd:int";
    case TRpcKind::Double: return "xsd:double";
    case TRpcKind::Boolean: return "xsd:boolean";
    case TRpcKind::Bytes: return "xsd:base64Binary";
    case TRpcKind::Array: return "SOAP-ENC:Array";
    case TRpcKind::Struct: break;
  }
  // Struct types carry the NS2 prefix and their declared name.
  return std::string(kTypesPrefix) + ":" + std::string(type.Name);
}

// --- Writing

class Writer {
 public:
  explicit Writer(const TRpcInterface& iface) : iface_(iface) {}

  // On a failed check the partial tag stays in out, but out is local to Envelope and is lost with
  // the throw.
  void Value(std::string& out, std::string_view name, const TRpcType& type, const TRpcValue& v) {
    out += '<';
    out += name;
    out += " xsi:type=\"";
    out += TypeName(type);
    out += '"';
    switch (type.Kind) {
      case TRpcKind::String:
        CheckSendableXMLText(name, v.Text);
        out += '>';
        AppendSoapText(out, v.Text);
        break;
      case TRpcKind::Int: {
        std::int64_t n = 0;
        if (!ParseInt32(v.Text, n)) Unsendable(std::string(name) + " is not a 32-bit integer");
        out += '>';
        // The integer is rewritten from its parsed value, so " +07 " is sent as 7.
        out += std::to_string(n);
        break;
      }
      case TRpcKind::Double: {
        double d = 0;
        if (!ParseDouble(v.Text, d)) Unsendable(std::string(name) + " is not a number");
        out += '>';
        // A double is sent as its trimmed original text, not reformatted, so its digits are kept
        // exactly.
        out += Trim(v.Text);
        break;
      }
      case TRpcKind::Boolean: {
        const std::string_view b = ParseBoolean(v.Text);
        if (b.empty()) Unsendable(std::string(name) + " is not a Boolean");
        out += '>';
        out += b;
        break;
      }
      case TRpcKind::Bytes:
        out += '>';
        // Text holds raw bytes here; Reader decodes them back into Text.
        out += Base64Encode(v.Text);
        break;
      case TRpcKind::Struct:
        out += '>';
        // Members follow the struct's declared order. Members missing from the value are left out,
        // and value fields not declared are ignored.
        Members(out, Struct(type.Name), v);
        break;
      case TRpcKind::Array: {
        const TRpcArray* array = iface_.FindArray(type.Name);
        if (!array) Unsendable("the array type " + std::string(type.Name) + " is not declared");
        out += " SOAP-ENC:arrayType=\"";
        out += kTypesPrefix;
        out += ':';
        AppendAttribute(out, array->ItemStruct);
        // arrayType reads "NS2:<item struct>[n]", where n is the number of fields. Every field is
        // then written as an "item" element of the item struct, whatever the field is named.
        out += '[' + std::to_string(v.Fields.size()) + "]\">";
        const TRpcType item{TRpcKind::Struct, array->ItemStruct};
        for (const TRpcValue& f : v.Fields) Value(out, "item", item, f);
        break;
      }
    }
    out += "</";
    out += name;
    out += '>';
  }

  // The parts of `op` in declared order whose direction is `direction`,
  // with "return" first when `with_result`.
  void Parts(std::string& out, const TRpcOperation& op, TRpcDirection direction, bool with_result,
             std::span<const TRpcValue> values) {
    // The first value with the name is used. A part with no value aborts the envelope, so every
    // part of the direction must be supplied, even when empty.
    auto find = [&](std::string_view name) -> const TRpcValue& {
      for (const TRpcValue& v : values) {
        if (v.Name == name) return v;
      }
      Unsendable("the part " + std::string(name) + " of " + std::string(op.Name) + " is missing");
    };
    // Only a response passes with_result, so the result appears only there, as "return".
    if (with_result && op.Result) Value(out, "return", *op.Result, find("return"));
    for (const TRpcPart& p : op.Parts) {
      if (p.Direction == direction) Value(out, p.Name, p.Type, find(p.Name));
    }
  }

 private:
  const TRpcStruct& Struct(std::string_view name) const {
    const TRpcStruct* s = iface_.FindStruct(name);
    if (!s) Unsendable("the type " + std::string(name) + " is not declared");
    return *s;
  }

  void Members(std::string& out, const TRpcStruct& s, const TRpcValue& v) {
    for (const TRpcMember& m : s.Members) {
      if (const TRpcValue* f = v.Field(m.Name)) Value(out, m.Name, m.Type, *f);
    }
  }

  const TRpcInterface& iface_;
};

std::string Envelope(const TRpcInterface& iface, std::string_view ns, std::string_view element,
                     const std::function<void(std::string&)>& content) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
      "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><";
  const std::string tag = std::string(kOpPrefix) + ":" + std::string(element);
  out += tag;
  out += " xmlns:";
  out += kOpPrefix;
  out += "=\"";
  AppendAttribute(out, ns);
  out += '"';
  if (!iface.TypesNamespace.empty()) {
    out += " xmlns:";
    out += kTypesPrefix;
    out += "=\"";
    AppendAttribute(out, iface.TypesNamespace);
    out += '"';
  }
  out += '>';
  content(out);
  out += "</" + tag + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return out;
}

// --- Reading

class Reader {
 public:
  // Indexes each direct child element of Body that has a non-empty id, for multi-reference
  // encoding. With duplicate ids, emplace keeps the first.
  Reader(const TRpcInterface& iface, pugi::xml_node body) : iface_(iface) {
    for (pugi::xml_node child : body.children()) {
      if (child.type() != pugi::node_element) continue;
      if (const char* id = child.attribute("id").value(); *id) ids_.emplace(id, child);
    }
  }

  TRpcValue Value(pugi::xml_node node, std::string_view name, const TRpcType& type) {
    // References are resolved before the nil check, so nil is read on the element referred to.
    node = Resolve(node, name);
    TRpcValue v;
    v.Name = std::string(name);
    // A nil value comes back named but with empty Text and no Fields, the same as an empty string.
    if (Nil(node)) return v;
    switch (type.Kind) {
      case TRpcKind::String: v.Text = SoapText(node); break;
      case TRpcKind::Int: {
        std::int64_t n = 0;
        if (!ParseInt32(SoapText(node), n)) BadReply(v.Name + " is not a 32-bit integer");
        v.Text = std::to_string(n);
        break;
      }
      case TRpcKind::Double: {
        double d = 0;
        const std::string text = SoapText(node);
        if (!ParseDouble(text, d)) BadReply(v.Name + " is not a number");
        // The trimmed original text is stored, as the writer sends it.
        v.Text = std::string(Trim(text));
        break;
      }
      case TRpcKind::Boolean: {
        const std::string_view b = ParseBoolean(SoapText(node));
        if (b.empty()) BadReply(v.Name + " is not a Boolean");
        v.Text = std::string(b);
        break;
      }
      case TRpcKind::Bytes:
        if (!Base64Decode(SoapText(node), v.Text)) BadReply(v.Name + " is not base64Binary");
        break;
      case TRpcKind::Struct: {
        const TRpcStruct* s = iface_.FindStruct(type.Name);
        if (!s) BadReply("the type " + std::string(type.Name) + " is not declared");
        for (const TRpcMember& m : s->Members) {
          // Members are matched by local name and kept in declared order; a member absent from the
          // reply is absent from Fields.
          if (pugi::xml_node child = SoapChild(node, m.Name)) v.Fields.push_back(Value(child, m.Name, m.Type));
        }
        break;
      }
      case TRpcKind::Array: {
        const TRpcArray* array = iface_.FindArray(type.Name);
        if (!array) BadReply("the array type " + std::string(type.Name) + " is not declared");
        const TRpcType item{TRpcKind::Struct, array->ItemStruct};
        for (pugi::xml_node child : node.children()) {
          // Every child element becomes an item, whatever its name; the arrayType attribute is not
          // read.
          if (child.type() == pugi::node_element) v.Fields.push_back(Value(child, "item", item));
        }
        break;
      }
    }
    return v;
  }

 private:
  pugi::xml_node Resolve(pugi::xml_node node, std::string_view name) const {
    for (int hop = 0;; ++hop) {
      std::string_view href = node.attribute("href").value();
      if (href.empty()) return node;
      // Only same-document "#id" references to children of Body resolve.
      if (hop == kMaxHrefHops || !href.starts_with('#')) BadReply(std::string(name) + " refers to nothing");
      auto it = ids_.find(std::string(href.substr(1)));
      if (it == ids_.end()) BadReply(std::string(name) + " refers to nothing");
      node = it->second;
    }
  }

  static bool Nil(pugi::xml_node node) {
    for (pugi::xml_attribute a : node.attributes()) {
      // nil is matched by local name, so any prefix bound to it counts; "true" and "1" mean nil.
      if (SoapLocalName(a.name()) == "nil" && (std::string_view(a.value()) == "true" || std::string_view(a.value()) == "1")) {
        return true;
      }
    }
    return false;
  }

  const TRpcInterface& iface_;
  std::map<std::string, pugi::xml_node> ids_;
};

// The Body of an envelope; empty when the text is not one.
pugi::xml_node EnvelopeBody(pugi::xml_document& doc, std::string_view envelope) {
  // A parse failure, a root not named Envelope, or a missing Body each give an empty node.
  if (!doc.load_buffer(envelope.data(), envelope.size(), pugi::parse_default, pugi::encoding_utf8)) return {};
  pugi::xml_node root = doc.document_element();
  if (SoapLocalName(root.name()) != "Envelope") return {};
  return SoapChild(root, "Body");
}

// The namespace URI the element's prefix stands for.
std::string NamespaceOf(pugi::xml_node node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  const std::string attribute =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node n = node; n; n = n.parent()) {
    if (pugi::xml_attribute a = n.attribute(attribute.c_str())) return a.value();
  }
  return {};
}

}  // namespace

// These lookups scan in declaration order, and the first match wins.
const TRpcOperation* TRpcInterface::Slot(int slot) const {
  for (const TRpcOperation& op : Operations) {
    if (op.Slot == slot) return &op;
  }
  return nullptr;
}

const TRpcOperation* TRpcInterface::Find(std::string_view name) const {
  for (const TRpcOperation& op : Operations) {
    if (op.Name == name) return &op;
  }
  return nullptr;
}

const TRpcStruct* TRpcInterface::FindStruct(std::string_view name) const {
  for (const TRpcStruct& s : Structs) {
    if (s.Name == name) return &s;
  }
  return nullptr;
}

const TRpcArray* TRpcInterface::FindArray(std::string_view name) const {
  for (const TRpcArray& a : Arrays) {
    if (a.Name == name) return &a;
  }
  return nullptr;
}

TRpcValue TRpcValue::Str(std::string name, std::string text) { return {std::move(name), std::move(text), {}}; }
TRpcValue TRpcValue::Int(std::string name, std::int64_t value) { return {std::move(name), std::to_string(value), {}}; }
// Stored as the same words ParseBoolean produces, so a Bool value passes the writer's check.
TRpcValue TRpcValue::Bool(std::string name, bool value) { return {std::move(name), value ? "true" : "false", {}}; }
TRpcValue TRpcValue::Bytes(std::string name, std::string bytes) { return {std::move(name), std::move(bytes), {}}; }

const TRpcValue* TRpcValue::Field(std::string_view name) const {
  for (const TRpcValue& f : Fields) {
    if (f.Name == name) return &f;
  }
  return nullptr;
}

const TRpcValue* TRpcMessage::Part(std::string_view name) const {
  for (const TRpcValue& p : Parts) {
    if (p.Name == name) return &p;
  }
  return nullptr;
}

std::string BuildRpcRequest(const TRpcInterface& iface, std::string_view ns, const TRpcOperation& op,
                            std::span<const TRpcValue> args) {
  Writer writer(iface);
  // The request element is named after the operation and carries only In parts, with no return.
  return Envelope(iface, ns, op.Name,
                  [&](std::string& out) { writer.Parts(out, op, TRpcDirection::In, false, args); });
}

std::string BuildRpcResponse(const TRpcInterface& iface, std::string_view ns, const TRpcOperation& op,
                             std::span<const TRpcValue> parts) {
  Writer writer(iface);
  // The response element is the operation name plus "Response", with return first and then the Out
  // parts.
  return Envelope(iface, ns, std::string(op.Name) + "Response",
                  [&](std::string& out) { writer.Parts(out, op, TRpcDirection::Out, true, parts); });
}

TRpcMessage ReadRpcReply(const TRpcInterface& iface, std::string_view envelope, const TRpcOperation& op,
                         int http_status) {
  pugi::xml_document doc;
  pugi::xml_node body = EnvelopeBody(doc, envelope);
  pugi::xml_node first = body ? SoapFirstElement(body) : pugi::xml_node();
  // A Fault is checked before the status, so a 500 reply that carries a fault raises a Fault error
  // with its faultcode. Any other non-200 reply raises an Http error with a snippet of the body.
  if (first && SoapLocalName(first.name()) == "Fault") {
    std::string code = SoapText(SoapChild(first, "faultcode"));
    std::string text = SoapText(SoapChild(first, "faultstring"));
    throw TServiceError(TServiceError::Kind::Fault, "SOAP fault " + code + ": " + text, http_status, code);
  }
  if (http_status != 200) {
    throw TServiceError(TServiceError::Kind::Http,
                        "HTTP " + std::to_string(http_status) + ": " + SoapSnippet(envelope), http_status);
  }
  const std::string response_name = std::string(op.Name) + "Response";
  // Only the local name is checked; the prefix and namespace of the response element are not.
  if (!first || SoapLocalName(first.name()) != response_name) {
    BadReply("reply is not a " + response_name + " envelope: " + SoapSnippet(envelope));
  }
  Reader reader(iface, body);
  TRpcMessage message;
  if (op.Result) {
    pugi::xml_node result = SoapChild(first, "return");
    // return is required when the operation declares a result; Out parts are optional and, when
    // missing, are absent from the message.
    if (!result) BadReply(response_name + " holds no return");
    message.Parts.push_back(reader.Value(result, "return", *op.Result));
  }
  for (const TRpcPart& p : op.Parts) {
    if (p.Direction != TRpcDirection::Out) continue;
    if (pugi::xml_node node = SoapChild(first, p.Name)) message.Parts.push_back(reader.Value(node, p.Name, p.Type));
  }
  return message;
}

TRpcRequest ReadRpcRequest(const TRpcInterface& iface, std::string_view envelope) {
  pugi::xml_document doc;
  pugi::xml_node body = EnvelopeBody(doc, envelope);
  // Unlike the reply side, a request's envelope must be in the SOAP 1.1 envelope namespace.
  if (!body || NamespaceOf(body.parent()) != kEnvelopeNs) BadReply("not a SOAP 1.1 envelope");
  pugi::xml_node first = SoapFirstElement(body);
  if (!first) BadReply("empty SOAP body");
  TRpcRequest request;
  // The operation is found by local name. Its namespace is recorded for the caller but not
  // compared.
  request.Operation = iface.Find(SoapLocalName(first.name()));
  if (!request.Operation) BadReply("unknown operation " + std::string(SoapLocalName(first.name())));
  request.Namespace = NamespaceOf(first);
  Reader reader(iface, body);
  for (const TRpcPart& p : request.Operation->Parts) {
    if (p.Direction != TRpcDirection::In) continue;
    if (pugi::xml_node node = SoapChild(first, p.Name)) {
      request.Message.Parts.push_back(reader.Value(node, p.Name, p.Type));
    }
  }
  return request;
}

TRpcMessage RpcInvoke(const TRpcInterface& iface, const TRpcTarget& target, const TRpcOperation& op,
                      std::span<const TRpcValue> args) {
  const std::string envelope = BuildRpcRequest(iface, target.Namespace, op, args);
  // SOAPAction is the quoted namespace and operation name joined by "#".
  const std::vector<std::string> headers = {
      "Content-Type: text/xml; charset=utf-8",
      "SOAPAction: \"" + target.Namespace + "#" + std::string(op.Name) + "\"",
      "Expect:",
  };
  const THttpReply reply = HttpPost(target.Endpoint, headers, envelope, target.Timeouts);
  // The status goes along with the body so that ReadRpcReply can report a fault sent with an error
  // status as a fault.
  return ReadRpcReply(iface, reply.Body, op, reply.Status);
}

}  // namespace quillon
