/*
 * Serves SOAP 1.1 operations on the simulator's HTTP server. MountSoapService registers a POST
 * handler that runs ServeSoap. ServeSoap parses and checks the envelope, copies ActionCode,
 * ActionXML and ActionBytes into a TReceivedCall, and takes a reply rule from the core.
 * AnswerByRule handles the rules that replace the real answer. For the other rules, the dispatch
 * callback builds the answer, which may still be dropped or cut short before it is wrapped as an
 * opResponse envelope. Each return from ServeSoap records the call first.
 */
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "core/services/base64.h"
#include "core/services/soap_client.h"
#include "core/services/soap_xml.h"
#include "sim_core.h"

namespace quillon::sim {
namespace {

// Turns the request body into an operation name, its namespace and its parameters keyed by local
// name; a repeated parameter name keeps its last value. Any failure is thrown as TClientFault.
TSoapRequest ParseRequest(const std::string& body) {
  pugi::xml_document doc;
  if (!doc.load_buffer(body.data(), body.size())) throw TClientFault("request is not XML");
  pugi::xml_node envelope = doc.document_element();
  std::string_view name = envelope.name();
  std::size_t colon = name.find(':');
  // The envelope's namespace must be declared on the element itself, under its own prefix:
  // "soap:Envelope" is checked against xmlns:soap, and an unprefixed Envelope against xmlns.
  std::string ns_attribute =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  if (SoapLocalName(envelope.name()) != "Envelope" ||
      std::string_view(envelope.attribute(ns_attribute.c_str()).value()) !=
          "http://schemas.xmlsoap.org/soap/envelope/") {
    throw TClientFault("not a SOAP 1.1 envelope");
  }
  pugi::xml_node body_node = SoapChild(envelope, "Body");
  pugi::xml_node op = body_node.first_child();
  while (op && op.type() != pugi::node_element) op = op.next_sibling();
  if (!op) throw TClientFault("empty SOAP body");
  TSoapRequest request;
  request.Operation = std::string(SoapLocalName(op.name()));
  // Only a plain xmlns attribute on the operation element is read; a prefixed operation declared
  // elsewhere yields an empty namespace and fails the check in ServeSoap.
  request.Namespace = op.attribute("xmlns").value();
  for (pugi::xml_node param : op.children()) {
    if (param.type() != pugi::node_element) continue;
    request.Params[std::string(SoapLocalName(param.name()))] = SoapText(param);
  }
  return request;
}

// Inserts inner markup as is, so callers must escape any text they put in it.
std::string Envelope(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>" +
         inner + "</soap:Body></soap:Envelope>";
}

std::string Escape(std::string_view text) {
  std::string out;
  AppendSoapText(out, text);
  return out;
}

// Sends a SOAP 1.1 fault with HTTP 500; code gets the soap prefix, so "Client" becomes
// soap:Client.
void AnswerFault(httplib::Response& res, const std::string& code, const std::string& text) {
  res.status = 500;
  res.set_content(Envelope("<soap:Fault><faultcode>soap:" + code + "</faultcode><faultstring>" +
                           Escape(text) + "</faultstring></soap:Fault>"),
                  "text/xml; charset=utf-8");
}

// Strips one pair of surrounding quotes only: "\"a\"" becomes "a", "\"\"" becomes empty, and a
// lone quote is kept.
std::string Unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

// Trims spaces, tabs, CR and LF at both ends; text that is all whitespace gives an empty string.
std::string XmlText(const pugi::xml_node& node) {
  std::string text = SoapText(node);
  std::size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

// Writes the document with no indentation and no XML declaration.
std::string SaveRaw(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

pugi::xml_node AppendTextChild(pugi::xml_node parent, const char* name, const std::string& text) {
  pugi::xml_node node = parent.append_child(name);
  node.text().set(text.c_str());
  return node;
}

void DropConnection(const httplib::Request& req) {
  // The server's socket for this request is the one whose own port is the
  // listening port and whose peer is the client's port; pointing that
  // descriptor at /dev/null closes the connection, and the server's
  // attempt to answer then fails quietly.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    // Descriptors 0 to 2 and the one reading the directory are never the request's socket.
    if (fd <= 2 || fd == dirfd(dir)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    auto port_of = [](const sockaddr_storage& a) -> int {
      if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
      if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
      return -1;
    };
    // Only ports are compared, not addresses.
    if (port_of(local) != req.local_port || port_of(peer) != req.remote_port) continue;
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0) {
      // dup2 swaps the socket out under the same descriptor number, so the server still holds a
      // valid descriptor; the loop stops at the first match.
      dup2(null_fd, fd);
      close(null_fd);
    }
    break;
  }
  closedir(dir);
}

bool AnswerByRule(ProviderSimulator::Core& core, const TReplyRule& rule, const TReceivedCall& call,
                  const httplib::Request& req, httplib::Response& res,
                  const std::function<void(httplib::Response&, const std::string& text)>& fault) {
  // The delay applies before any rule kind; if Wait returns false, the call is recorded and the
  // connection dropped instead of answered.
  if (rule.Delay.count() > 0 && !core.Wait(rule.Delay, &call)) {
    core.Record(call);
    DropConnection(req);
    return true;
  }
  switch (rule.kind) {
    case TReplyRule::Kind::Drop:
      core.Record(call);
      DropConnection(req);
      return true;
    case TReplyRule::Kind::SoapFault:
      core.Record(call);
      // An empty Info falls back to a generic server message.
      fault(res, rule.Info.empty() ? "Server was unable to process request." : rule.Info);
      return true;
    case TReplyRule::Kind::HttpError:
      core.Record(call);
      res.status = rule.HttpStatus;
      res.set_content("<html><body><h1>Server Error</h1></body></html>", "text/html");
      return true;
    case TReplyRule::Kind::BrokenEnvelope:
      core.Record(call);
      // The body is unterminated HTML sent as XML, with the status left at its default.
      res.set_content("<html><body>Service Unavailable", "text/xml; charset=utf-8");
      return true;
    // These kinds return false so ServeSoap goes on to the dispatch callback.
    case TReplyRule::Kind::Normal:
    case TReplyRule::Kind::TakeThenDrop:
    case TReplyRule::Kind::BrokenReply:
    // The file answers mean nothing to a SOAP service: it answers as usual.
    case TReplyRule::Kind::Redirect:
    case TReplyRule::Kind::Stall:
    case TReplyRule::Kind::Truncated:
      break;
  }
  return false;
}

void ServeSoap(ProviderSimulator::Core& core, const std::string& service, const std::string& ns,
               const httplib::Request& req, httplib::Response& res, const TSoapDispatch& dispatch,
               const std::string& action_prefix) {
  TReceivedCall call;
  call.Service = service;
  call.SoapAction = req.get_header_value("SOAPAction");
  TSoapRequest request;
  try {
    request = ParseRequest(req.body);
    call.Operation = request.Operation;
    if (request.Namespace != ns) throw TClientFault("namespace " + request.Namespace + " is not " + ns);
    // The expected action is action_prefix, or ns when the prefix is empty, followed by the
    // operation. For example, ns "urn:x/" and operation DoActionEx require "urn:x/DoActionEx",
    // with or without quotes.
    if (Unquote(call.SoapAction) != (action_prefix.empty() ? ns : action_prefix) + request.Operation) {
      throw TClientFault("SOAPAction " + call.SoapAction + " does not name " + request.Operation);
    }
    if (auto it = request.Params.find("ActionCode"); it != request.Params.end()) {
      // atoi gives 0 for a value that is not a number.
      call.ActionCode = std::atoi(it->second.c_str());
    }
    if (auto it = request.Params.find("ActionXML"); it != request.Params.end()) call.ActionXML = it->second;
    if (auto it = request.Params.find("ActionBytes"); it != request.Params.end()) {
      if (!Base64Decode(it->second, call.ActionBytes)) throw TClientFault("ActionBytes is not base64Binary");
    }
  } catch (const TClientFault& e) {
    core.Record(call);
    AnswerFault(res, "Client", e.what());
    return;
  }

  // The rule is taken only after the request passes every check, so requests that fault never use
  // one up.
  TReplyRule rule = core.TakeRule(request.Operation, call.ActionCode);
  if (AnswerByRule(core, rule, call, req, res,
                   [](httplib::Response& r, const std::string& text) { AnswerFault(r, "Server", text); })) {
    return;
  }

  TSoapAnswer answer;
  try {
    answer = dispatch(request, call, rule);
  } catch (const TClientFault& e) {
    core.Record(call);
    AnswerFault(res, "Client", e.what());
    return;
  }
  if (rule.kind == TReplyRule::Kind::TakeThenDrop) {
    // The service has acted on the request (a submission is taken); the
    // caller never learns it.
    core.Record(std::move(call));
    DropConnection(req);
    return;
  }
  if (rule.kind == TReplyRule::Kind::BrokenReply) {
    // Half of what the service meant to say: XML cut off inside, bytes
    // shorter than any header.
    answer.Result = answer.Result.substr(0, std::min<std::size_t>(answer.Result.size() / 2, 6));
    // An empty text answer becomes "<" so it is still unreadable XML; a bytes answer may stay
    // empty.
    if (!answer.Bytes && answer.Result.empty()) answer.Result = "<";
  }
  core.Record(std::move(call));
  // A response envelope is written like a request: <opResponse> holding
  // <opResult>.
  const TSoapParam result[] = {{request.Operation + "Result",
                                answer.Bytes ? Base64Encode(answer.Result) : answer.Result}};
  res.set_content(BuildSoapEnvelope(ns, request.Operation + "Response", result),
                  "text/xml; charset=utf-8");
}

void MountSoapService(ProviderSimulator::Core& core, const std::string& path, const std::string& service,
                      const std::string& ns, TSoapDispatch dispatch, const std::string& action_prefix) {
  // core is captured by reference and must outlive the server; the other values are copied into
  // the handler.
  core.server.Post(path, [&core, service, ns, dispatch = std::move(dispatch), action_prefix](
                             const httplib::Request& req, httplib::Response& res) {
    ServeSoap(core, service, ns, req, res, dispatch, action_prefix);
  });
}

}  // namespace quillon::sim
