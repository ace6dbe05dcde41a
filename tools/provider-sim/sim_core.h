// What the simulator's services share: options, rules, the call record, the
// message store and the stop signal; plus the SOAP plumbing every service
// uses. Private to the simulator.
#pragma once

#include <httplib.h>
#include <pugixml.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "tools/provider_sim/simulator.h"

namespace quillon::sim {

struct ProviderSimulator::Core {
  explicit Core(TSimOptions o);

  // The rule for a call; counts it against the rule's Times.
  TReplyRule TakeRule(const std::string& operation, int action);
  void Record(TReceivedCall call);
  // Waits; false when the simulator stops meanwhile. A rule's delay names
  // the call it holds: HeldCalls() lists it while it waits.
  bool Wait(std::chrono::milliseconds delay, const TReceivedCall* held = nullptr);
  std::string NewId();
  // Copies of the account as it is now; accounts change while serving.
  std::optional<TSimAccount> FindAccount(std::string_view login_name) const;
  std::optional<TSimAccount> FindAccountByPID(std::string_view pid) const;
  // Runs fn(account) under the lock; false when there is no such account.
  bool UpdateAccount(std::string_view login_name, const std::function<void(TSimAccount&)>& fn);
  // Why a "yyyymmddhhnnss" authentication time stamp is refused; empty
  // when it is well-formed and within the window of the options.
  std::string TimestampProblem(const std::string& stamp) const;

  TSimOptions options;
  std::unique_ptr<httplib::Server> server_owner;  // an SSLServer with TLS
  httplib::Server& server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable stop_cv;
  bool stopping = false;
  std::map<std::pair<std::string, int>, TReplyRule> rules;
  std::vector<TReceivedCall> calls;
  // The calls a delay holds now; each lives in its waiting handler's frame.
  std::vector<const TReceivedCall*> held;
  // Raised by ReleaseHeldCalls: every delay waiting then ends at once.
  unsigned releases = 0;
  std::vector<TSimAccount> accounts;
  // The enterprise blacklist of each account by login name; an account
  // starts with TSimOptions::Blacklist. Guarded by `mutex`.
  std::map<std::string, std::vector<std::string>, std::less<>> blacklists;
  std::vector<std::string>& BlacklistOf(std::string_view login_name);
  TSimTaskStore tasks;
  std::string update_files_dir;  // served under /files/; empty: none
  std::string web_dir;           // served under /web/; empty: none
  // The directory service's stored databases by (domain, user id).
  std::map<std::pair<std::string, std::string>, std::string> directory_data;
  std::atomic<unsigned> next_id{1};
};

// Whether a market row matches a search text (DemoMarketRows says how);
// an empty text matches every row (market_catalogue.cpp).
bool MarketRowMatches(const TSimMarketRow& row, std::string_view keyword);

// --- SOAP plumbing (soap_endpoint.cpp) ---

struct TSoapRequest {
  std::string Operation;
  std::string Namespace;
  std::map<std::string, std::string> Params;  // by local name
};

// The answer of one operation: its Result text, or bytes sent as base64.
struct TSoapAnswer {
  std::string Result;
  bool Bytes = false;
};

// A request the service refuses as malformed: answered as a Client fault.
struct TClientFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using TSoapDispatch =
    std::function<TSoapAnswer(const TSoapRequest&, TReceivedCall&, const TReplyRule&)>;

// Serves one POST to a SOAP service: checks envelope, namespace and
// SOAPAction (`action_prefix` + operation; the namespace when empty),
// applies the rule for (operation, ActionCode), lets `dispatch` answer and
// records the call.
void ServeSoap(ProviderSimulator::Core& core, const std::string& service, const std::string& ns,
               const httplib::Request& req, httplib::Response& res, const TSoapDispatch& dispatch,
               const std::string& action_prefix = {});

// Serves the SOAP service `service` at `path` with ServeSoap; `dispatch`
// must stay valid as long as the server runs.
void MountSoapService(ProviderSimulator::Core& core, const std::string& path, const std::string& service,
                      const std::string& ns, TSoapDispatch dispatch, const std::string& action_prefix = {});

// A page or material file of the demo built into the simulator, by its
// name; nothing for any other name (demo_pages.cpp).
std::optional<std::string> DemoFile(const std::string& name);

// Closes the server side of the request's connection without a reply.
void DropConnection(const httplib::Request& req);

// Carries out what `rule` asks of a SOAP service (a delay, then a dropped
// connection, a fault written by `fault`, an HTTP error or a broken
// envelope) and records the call: true when that answered the request,
// false when the service is to answer as usual.
bool AnswerByRule(ProviderSimulator::Core& core, const TReplyRule& rule, const TReceivedCall& call,
                  const httplib::Request& req, httplib::Response& res,
                  const std::function<void(httplib::Response&, const std::string& text)>& fault);

// pugixml helpers shared by the services.
std::string XmlText(const pugi::xml_node& node);  // all character data, trimmed
std::string SaveRaw(const pugi::xml_document& doc);  // no declaration, no whitespace
// A new last child element of `parent` holding the text.
pugi::xml_node AppendTextChild(pugi::xml_node parent, const char* name, const std::string& text);

}  // namespace quillon::sim
