// provider-sim: runs the provider simulator until interrupted, for the demo
// and for trying the client by hand.
#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "tools/provider_sim/simulator.h"

namespace {

using quillon::sim::TReplyRule;

// Prints to standard error; main calls it for a bad or unknown option, a missing option value or a
// rule it cannot parse, and for --help or -h.
void Usage() {
  std::cerr <<
      "usage: provider-sim [options]\n"
      "  --port N              port on 127.0.0.1 (default 8012; 0 = any free port)\n"
      "  --host H              address to listen on (default 127.0.0.1)\n"
      "  --login NAME          account login name (default demo)\n"
      "  --password PW         account password (default demo123)\n"
      "  --pid PID             account PID (default P1001)\n"
      "  --access-code CODE    client access code the service expects\n"
      "  --namespace URI       SMSWS target namespace\n"
      "  --any-timestamp       accept AuthInfo timestamps however old\n"
      "  --files DIR           serve the updater's files from DIR under /files/\n"
      "  --web DIR             serve web pages and MMS material from DIR under /web/\n"
      "  --empty-market        start with a data market that finds nothing\n"
      "                        (default: a demo catalogue of 360 contacts)\n"
      "  --tls-cert FILE       speak https only, with this certificate (PEM) ...\n"
      "  --tls-key FILE        ... and its private key\n"
      "  --rule [OP:]ACTION=ANSWER  misbehave for an action (OP: Ping, DoAction, DoActionEx,\n"
      "                      a file name under /files/ or /web/ with ACTION 0)\n"
      "        ANSWER: code:N | wait:MS | broken | broken-envelope | fault | http:STATUS | drop\n"
      "                (files and web only) redirect:URL | stall | truncated\n";
}

// Splits `text` at its first '=' into key and answer. A key "OP:ACTION" sets `op`; without a colon
// `op` is left as it came, which main passes empty, so the rule then covers every operation. For
// example "DoAction:100=code:5" gives op "DoAction", action 100 and AnswerCode(5). It returns
// false for text without '=', an unknown answer kind, or "redirect" without a URL.
bool ParseRule(const std::string& text, std::string& op, int& action, TReplyRule& rule) {
  std::size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  std::string key = text.substr(0, eq), answer = text.substr(eq + 1);
  if (std::size_t colon = key.find(':'); colon != std::string::npos) {
    op = key.substr(0, colon);
    key = key.substr(colon + 1);
  }
  // atoi gives 0 for a key that is not a number, and 0 is the action of Ping and of the file
  // rules.
  action = std::atoi(key.c_str());
  // The argument is whatever follows the answer's first colon, or empty without one; "http" then
  // falls back to status 500.
  std::string arg = answer.find(':') == std::string::npos ? "" : answer.substr(answer.find(':') + 1);
  std::string kind = answer.substr(0, answer.find(':'));
  if (kind == "code") rule = TReplyRule::AnswerCode(std::atoi(arg.c_str()));
  else if (kind == "wait") rule = TReplyRule::Wait(std::chrono::milliseconds(std::atoll(arg.c_str())));
  else if (kind == "broken") rule = TReplyRule::BrokenReply();
  else if (kind == "broken-envelope") rule = TReplyRule::BrokenEnvelope();
  else if (kind == "fault") rule = TReplyRule::Fault();
  else if (kind == "http") rule = TReplyRule::HttpError(arg.empty() ? 500 : std::atoi(arg.c_str()));
  else if (kind == "drop") rule = TReplyRule::DropConnection();
  else if (kind == "take-drop") rule = TReplyRule::TakeThenDrop();
  else if (kind == "redirect" && !arg.empty()) rule = TReplyRule::Redirect(arg);
  else if (kind == "stall") rule = TReplyRule::Stall();
  else if (kind == "truncated") rule = TReplyRule::Truncated();
  else return false;
  return true;
}

}  // namespace

// Exits 0 after --help or a normal stop, 2 for usage errors, and 1 when the simulator cannot be
// made or cannot listen.
int main(int argc, char** argv) {
  // Each packet passes through buffers of a few MB. Kept by the allocator
  // rather than handed back to the system after each request, they are
  // not faulted in afresh for the next one, which on a virtual machine
  // costs more than the work done in them.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  // Free memory at the top of the heap is handed back only past 1 GiB, so the buffers freed after
  // one request stay mapped for the next.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // One arena for every thread: each request is served by whichever
  // thread of the server's pool is free, and memory kept in the arena of
  // another would not serve it.
  mallopt(M_ARENA_MAX, 1);
  quillon::sim::TSimOptions options;
  // Nobody reads the calls of this program but their count.
  options.KeepCallBytes = false;
  // 8012 unless --port is given; --port 0 lets Start pick a free port.
  int port = 8012;
  std::string host = "127.0.0.1";
  // Rules are collected first and given to the simulator only after it has been made.
  struct Rule {
    std::string op;
    int action;
    TReplyRule rule;
  };
  std::vector<Rule> rules;
  std::string files;
  std::string web;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the next argument as this option's value by advancing `i`; an option that is the
    // last argument prints the usage and exits with 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--port") port = std::atoi(value().c_str());
    else if (a == "--host") host = value();
    else if (a == "--login") options.Accounts[0].LoginName = value();
    else if (a == "--password") options.Accounts[0].Password = value();
    else if (a == "--pid") options.Accounts[0].PID = value();
    else if (a == "--access-code") options.AccessCode = value();
    else if (a == "--namespace") options.SMSWSNamespace = value();
    else if (a == "--any-timestamp") options.TimestampWindow.reset();
    else if (a == "--files") files = value();
    else if (a == "--web") web = value();
    else if (a == "--empty-market") options.MarketRows.clear();
    else if (a == "--tls-cert") options.TlsCertFile = value();
    else if (a == "--tls-key") options.TlsKeyFile = value();
    else if (a == "--rule") {
      // `op` starts empty, so a --rule without "OP:" applies to every operation with its action
      // code.
      Rule r;
      if (!ParseRule(value(), r.op, r.action, r.rule)) {
        Usage();
        return 2;
      }
      rules.push_back(std::move(r));
    } else {
      Usage();
      // Anything unknown ends here, including --help and -h, which are the only ones that exit
      // with 0.
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }

  // Wait for the end signals on this thread alone.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Blocked before the simulator exists, so the server threads it starts inherit the mask, and
  // SIGINT and SIGTERM reach only the sigwait below.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // A certificate without its key, or a key without its certificate, is refused; with both empty
  // the simulator speaks http.
  if (options.TlsCertFile.empty() != options.TlsKeyFile.empty()) {
    std::cerr << "provider-sim: --tls-cert and --tls-key go together\n";
    return 2;
  }
  // The simulator cannot be copied or moved, so it is built in place inside the try, where a
  // throwing constructor can be reported, and is used after it.
  std::optional<quillon::sim::ProviderSimulator> made;
  try {
    made.emplace(options);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  quillon::sim::ProviderSimulator& simulator = *made;
  // Each rule is moved out of the list, which is not used again.
  for (Rule& r : rules) simulator.SetRule(r.op, r.action, std::move(r.rule));
  if (!files.empty()) simulator.SetUpdateFilesDir(files);
  if (!web.empty()) simulator.SetWebDir(web);
  try {
    // The printed addresses below use Port() rather than `port`, since a port of 0 becomes
    // whatever port Start chose.
    simulator.Start(port, host);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  const std::string scheme = options.TlsCertFile.empty() ? "http://" : "https://";
  std::cout << "provider-sim: SMSWS at " << scheme << host << ":" << simulator.Port() << "/SMSWS.asmx"
            << " (login " << options.Accounts[0].LoginName << ")" << std::endl;
  std::cout << "provider-sim: identity service at " << scheme << host << ":" << simulator.Port()
            << "/Service_VDS3rd.asmx (namespace " << options.VDS3rdNamespace << ")" << std::endl;
  // The WSDL address is the Server and SOAP_Location of the settings the simulator points at
  // itself.
  std::cout << "provider-sim: directory service WSDL at " << simulator.Settings().Server
            << simulator.Settings().SOAP_Location << std::endl;
  int signal = 0;
  // Blocks until SIGINT or SIGTERM arrives; which one does not change what follows.
  sigwait(&stop, &signal);
  // Stop joins the server threads first, so no call can still be recorded when they are counted.
  simulator.Stop();
  std::cout << "provider-sim: stopped after " << simulator.Calls().size() << " calls" << std::endl;
  return 0;
}
