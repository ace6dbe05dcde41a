// A local stand-in for the provider: a real HTTP server on loopback that
// speaks the provider's SOAP services, for end-to-end tests and the demo.
//
// It checks what it receives as strictly as the provider would (SOAPAction,
// namespace, the AuthInfo digest and timestamp, packet magic and lengths),
// answers in the services' reply formats, remembers the messages it
// accepted (so that status queries and failed-number fetches answer from
// what was sent) and records every call for tests to inspect. Rules make it
// misbehave on purpose: another result code, a delay, a broken reply, a
// SOAP fault, an HTTP error, a dropped connection, or a reply dropped after
// the request was acted on.
//
// Services are mounted side by side on one server; each lives in its own
// source file (smsws_service.cpp for the SMS web service, update_files.cpp
// for the updater's static files).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/login_state.h"
#include "core/config/server_settings.h"
#include "core/config/status_names.h"

namespace quillon::sim {

// One module of an account at the identity service: "2" SMS, "22" MMS,
// "12" the right to use the client.
struct TSimModule {
  std::string ID;
  std::string Account = {};
  std::string Password = {};
  std::string BalanceType = "0";  // "0" available balance, "1" balance
  double Balance = 100;
  int CreditLine = 1000;  // messages ModuleAuth allows
  std::string Unit = "条";
  bool PasswordInCData = false;  // the identity service writes the password as a CDATA section
};

struct TSimAccount {
  std::string LoginName;
  std::string Password;
  std::string PID;
  // What the identity service tells about the account.
  std::string JID = {};
  std::string UserID = {};
  std::string AccountID = {};
  std::string UserName = {};
  std::vector<TSimModule> Modules = {{"2", "sms-account", "sms-secret"}, {"22", "mms-account", "mms-secret"}, {"12"}};
  bool Locked = false;
};

// What action 250 reports about the account.
struct TSimAccountInfo {
  int MaxSMS = 70;
  int MMSMax = 50;
  std::string ChinaMobile = "134,135,136,137,138,139,150,151,152,157,158,159,187,188";
  std::string ChinaUnicom = "130,131,132,155,156,185,186";
  std::string ChinaTelecom = "133,153,180,189";
  std::vector<TSMSStatusInfo> States = {{"0", "发送成功"}, {"1", "发送失败"}, {"2", "等待发送"}};
  int WapContentMax = 30;
  int WapURLMax = 21;
  bool SMSEnabled = true;
  bool MMSEnabled = true;
  bool WapPushEnabled = true;
};

// One row of the data market: field name and value in order (id, name,
// mobile, comp, ...).
using TSimMarketRow = std::vector<std::pair<std::string, std::string>>;

// The market a new simulator starts with: 360 business contacts of eight
// trades (餐饮, 服装, 教育, 房地产, 汽车, 医疗, 电子, 物流) in nine cities,
// five of each trade in each city, the same rows at every call. Each row has
// every field the market page asks for; "keys" lists its trade, province,
// city and product. A search keeps the rows that its text matches: "+word"
// and "+(trade)" must occur in a row's fields, "-word" must not, a quoted
// phrase must occur, and of the plain words at least one must.
std::vector<TSimMarketRow> DemoMarketRows();

struct TSimOptions {
  std::string SMSWSNamespace = quillon::TServerSettings{}.SMSWSNamespace;
  std::string AccessCode = quillon::TServerSettings{}.AccessCode;
  std::string VDS3rdNamespace = quillon::TServerSettings{}.VDS3rdNamespace;
  std::vector<TSimAccount> Accounts = {
      {"demo", "demo123", "P1001", "demo@quillon.example", "U1001", "A1001", "演示用户"}};
  // How far an AuthInfo timestamp may lie from the simulator's clock;
  // empty: any well-formed timestamp (for documents built with a fixed clock).
  std::optional<std::chrono::seconds> TimestampWindow = std::chrono::minutes(10);
  TSimAccountInfo AccountInfo;
  std::vector<std::string> IllegalWords = {"赌博", "发票"};
  std::vector<std::string> Blacklist = {"13900000000"};  // every account's at the start
  // Empty it for a market that finds nothing.
  std::vector<TSimMarketRow> MarketRows = DemoMarketRows();
  // The directory service's WSDL names this service and port, and its
  // operations this namespace.
  std::string DirectoryService = quillon::TServerSettings{}.SOAP_ServiceName;
  std::string DirectoryPort = quillon::TServerSettings{}.SOAP_Port;
  std::string VestaZUrNamespace = quillon::TServerSettings{}.VestaZUrNamespace;
  // With both set the simulator speaks https only, with this certificate
  // (PEM, the chain to present) and its private key (MakeTestCertificates
  // makes a pair and the CA that signs it).
  std::string TlsCertFile = {};
  std::string TlsKeyFile = {};
  // Whether the record of calls keeps what each carried (ActionXML,
  // ActionBytes and the packet's parts) for Calls() to show. Without it a
  // group send's megabytes are not kept twice, beside the messages.
  bool KeepCallBytes = true;
};

// A throw-away CA and a server certificate it signs, made by the openssl
// command in `folder`: for https tests.
struct TTestCertificates {
  std::string CAFile;    // the CA's certificate: what a client trusts
  std::string CertFile;  // the server's certificate
  std::string KeyFile;   // its private key
};
// `names` is the certificate's subjectAltName list, e.g.
// "IP:127.0.0.1,DNS:localhost". Throws std::runtime_error when openssl fails.
TTestCertificates MakeTestCertificates(const std::string& folder, const std::string& names = "IP:127.0.0.1,DNS:localhost");

// The client's login for an account the simulator knows: what requests
// are signed with. The demo account unless another is named.
inline quillon::T3GInfo LoginOf(const TSimAccount& account, std::string user_dir = {}) {
  quillon::T3GInfo login;
  login.LoginName = account.LoginName;
  login.Password = account.Password;
  login.PID = account.PID;
  login.UserDir = std::move(user_dir);
  return login;
}
inline quillon::T3GInfo DemoLogin(std::string user_dir = {}) {
  return LoginOf(TSimOptions{}.Accounts.front(), std::move(user_dir));
}

// How the simulator answers the calls a rule applies to.
struct TReplyRule {
  enum class Kind {
    Normal,          // as the service would; `Code` (when set) replaces the result code
    BrokenReply,     // a valid envelope whose result is not the action's format
    BrokenEnvelope,  // HTTP 200 with a body that is not a SOAP envelope
    SoapFault,       // a SOAP fault with HTTP 500
    HttpError,       // `HttpStatus` with an HTML body
    Drop,            // the connection is closed without any reply
    TakeThenDrop,    // acted on as usual (a message is taken), then closed without the reply
    // For update files only:
    Redirect,        // 302 to `Info`
    Stall,           // half the file, then silence until the simulator stops
    Truncated,       // announces the whole length, sends half and closes
  };
  Kind kind = Kind::Normal;
  std::optional<int> Code;
  std::string Info;                   // MsgInfo with `Code`; the fault text
  std::chrono::milliseconds Delay{0}; // waited before answering (ended early by Stop)
  int HttpStatus = 500;
  int Times = -1;  // calls it applies to before it lapses; -1: until replaced
  int Pass = 0;    // matching calls answered normally before it applies

  static TReplyRule AnswerCode(int code, std::string info = {});
  static TReplyRule Wait(std::chrono::milliseconds delay);
  static TReplyRule BrokenReply();
  static TReplyRule BrokenEnvelope();
  static TReplyRule Fault(std::string text = "Server was unable to process request.");
  static TReplyRule HttpError(int status = 500);
  static TReplyRule DropConnection();
  static TReplyRule TakeThenDrop();
  static TReplyRule Redirect(std::string location);
  static TReplyRule Stall();
  static TReplyRule Truncated();
};

// One call as the simulator received it.
struct TReceivedCall {
  std::string Service;     // "SMSWS", "Service_VDS3rd", "files", "web"
  std::string Operation;   // "Ping", "DoAction", "DoActionEx"; for "files" the file name
  int ActionCode = 0;
  std::string SoapAction;  // the header as sent
  std::string ActionXML;   // DoAction's document
  std::string ActionBytes; // DoActionEx's bytes, decoded from base64
  std::string PacketHeader;   // action 100 by DoActionEx: the decoded packet
  std::string PacketNumbers;
  std::string FailFile;       // action 701: the requested file name
  std::string AuthProblem;    // why AuthInfo was refused; empty when it passed
  // The identity service's parameters by name (_strAuth, _strInfo, ...).
  std::map<std::string, std::string> Params;
  std::optional<int> AnsweredCode;  // the result code sent back, if any
};

// One byte each: a message keeps one per number.
enum class TSimOutcome : std::uint8_t { Delivered, Failed, Pending };

// A message the simulator accepted, with one outcome per number.
struct TSimMessage {
  std::string MsgID;
  std::string Content;
  std::string SendURL;
  std::string ScheduleDate;
  bool Market = false;
  std::vector<std::string> Numbers;
  std::vector<TSimOutcome> Outcomes;
};

// What the simulator keeps of accepted messages; safe from any thread.
class TSimTaskStore {
 public:
  TSimTaskStore();
  ~TSimTaskStore();
  // Adds the message, or appends its numbers to the one with the same MsgID;
  // new numbers get the default outcome.
  void Add(TSimMessage message);
  // Adds each of `pages` (their Numbers left empty) as Add does, all to the
  // numbers of `number_text`: numbers separated by CR LF, a CR LF after the
  // last one allowed. The pages of a packet share one copy of its numbers.
  void AddPages(std::vector<TSimMessage> pages, std::string_view number_text);
  std::optional<TSimMessage> Find(const std::string& msg_id) const;
  std::vector<TSimMessage> All() const;
  bool SetOutcome(const std::string& msg_id, const std::string& number, TSimOutcome outcome);
  void SetDefaultOutcome(TSimOutcome outcome);
  void Clear();
  // The service-side failed-number file of a message: "<MsgID>.fail".
  static std::string FailFileName(const std::string& msg_id);
  // The failed numbers behind a file name, one per line (CR LF); empty
  // when no message owns that name.
  std::optional<std::string> FailedNumbers(const std::string& fail_file) const;

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

class ProviderSimulator {
 public:
  explicit ProviderSimulator(TSimOptions options = {});
  ~ProviderSimulator();  // stops
  ProviderSimulator(const ProviderSimulator&) = delete;
  ProviderSimulator& operator=(const ProviderSimulator&) = delete;

  // Listens on `host`; port 0 takes a free one. Returns the port; throws
  // std::runtime_error when it cannot listen.
  int Start(int port = 0, const std::string& host = "127.0.0.1");
  // Ends waiting rules at once and joins every server thread.
  void Stop();

  int Port() const;
  std::string BaseUrl() const;   // "http://127.0.0.1:<port>" ("https://" with TLS)
  std::string SMSWSUrl() const;  // BaseUrl() + "/SMSWS.asmx"
  std::string VDS3rdUrl() const; // BaseUrl() + "/Service_VDS3rd.asmx"
  // BaseUrl() + "/files/": the updater's files, served by GET from the
  // folder set here (none until then: every file is 404). Requests are
  // recorded as service "files" with the file name as the operation; the
  // rules for (file name, 0) apply to them.
  std::string UpdateFilesUrl() const;
  void SetUpdateFilesDir(std::string folder);
  // BaseUrl() + "/web/": the provider's web pages and MMS material, served
  // by GET from the folder set here with the content type of the name's
  // extension (text/html with charset=utf-8, image/jpeg, image/gif,
  // audio/midi, else application/octet-stream). Recorded as service "web"
  // with the file name as the operation and the query in Params["query"];
  // the rules for (file name, 0) apply as under /files/.
  std::string WebUrl() const;
  void SetWebDir(std::string folder);
  // BaseUrl() + "/demo/": the demo's own provider pages and MMS material,
  // built into the simulator (DemoWebAddresses names them). Recorded as
  // service "demo" with the file name as the operation, the rest as under
  // /web/.
  std::string DemoUrl() const;
  // The directory service's stored database of a domain and user id
  // (compressed, as PutCustUserData sent it), and a way to plant one.
  // Calls are recorded as service "IVestaZUr" with their parts in Params;
  // the rules for (operation, 0) apply.
  std::optional<std::string> DirectoryData(const std::string& domain, const std::string& user_id) const;
  void SetDirectoryData(const std::string& domain, const std::string& user_id, std::string bytes);
  // Default settings pointed at this simulator (SMSWS and identity service
  // addresses and namespaces, access code; Server, SOAP_Location and the
  // directory service's names).
  quillon::TServerSettings Settings() const;
  // The options it was made with (accounts as they were at the start).
  const TSimOptions& Options() const;

  // The accounts as they are now: SetAccount adds one or replaces the one
  // with the same login name; the identity service's changes show here.
  void SetAccount(TSimAccount account);
  std::optional<TSimAccount> Account(std::string_view login_name) const;

  // A rule for one operation ("Ping", "DoAction", "DoActionEx") and action
  // code (0 for Ping); an empty operation applies to every operation with
  // that code. The exact key wins.
  void SetRule(std::string_view operation, int action, TReplyRule rule);
  void SetRule(int action, TReplyRule rule) { SetRule({}, action, std::move(rule)); }
  void ClearRules();

  // The calls answered so far: a call is recorded once it is answered.
  std::vector<TReceivedCall> Calls() const;
  // The calls a rule's delay holds now: they have arrived, and are neither
  // answered nor recorded yet. A test waits on this, not on a guess of how
  // long a request takes to arrive.
  std::vector<TReceivedCall> HeldCalls() const;
  // Ends the delay of every call held now: each is answered at once, as
  // its rule says. A test holds a call with a long Wait and lets it go
  // when it has done what it does meanwhile.
  void ReleaseHeldCalls();
  // Whether a call of `operation` with `action` is held now.
  bool Holds(std::string_view operation, int action) const;
  void ClearCalls();
  TSimTaskStore& Tasks();
  // The enterprise blacklist of an account (action 410 edits the one its
  // AuthInfo names; action 400 checks against it).
  std::vector<std::string> Blacklist(std::string_view login_name = "demo") const;

  struct Core;  // shared with the service sources

 private:
  std::unique_ptr<Core> core_;
};

// Points every address of a provider page in `settings` at the demo pages
// of the simulator at `base_url` ("http://host:port"): the account page
// and the assistant (QuillonAccount), the offers page (FavorableURL), the
// status links (WebHistory), the customer service (OnlineURL), the
// registration and the password help of the login dialog.
void PointWebAddressesAtDemo(const std::string& base_url, quillon::TServerSettings& settings);
// The text of a program folder's "web.ini" that opens the demo's profession
// chooser and MMS material page of the simulator at `base_url`.
std::string DemoWebIni(const std::string& base_url);

}  // namespace quillon::sim
