/*
 * Holds the simulator's shared core and the public ProviderSimulator methods: the reply-rule
 * factories, rule lookup and counting, call recording, the delays that tests can hold and release,
 * account lookup, the timestamp window check, and the in-memory message store. The constructor
 * builds a plain or TLS server from the options and mounts each service on it. Start binds and
 * listens on a thread of its own; Stop wakes every waiting delay, stops the server and joins that
 * thread. Rules, calls, held calls, accounts, blacklists and directory data are read and written
 * under Core::mutex, while the task store has a mutex of its own. A packet's numbers sit in one
 * shared, read-only block that each of its pages points to.
 */
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <stdexcept>

#include "core/services/local_time.h"

#include "platform/memory.h"
#include "sim_core.h"

namespace quillon::sim {

// Each of these registers its routes on core.server; the constructor calls them once, before Start
// binds.
void MountSMSWS(ProviderSimulator::Core& core);     // smsws_service.cpp
void MountIdentity(ProviderSimulator::Core& core);  // identity_service.cpp
void MountUpdateFiles(ProviderSimulator::Core& core);  // update_files.cpp
void MountWebFiles(ProviderSimulator::Core& core);     // update_files.cpp
void MountDemoPages(ProviderSimulator::Core& core);    // update_files.cpp
void MountDirectory(ProviderSimulator::Core& core);    // directory_service.cpp
std::string DirectoryWsdlPath();                       // directory_service.cpp

// --- TReplyRule ---

TReplyRule TReplyRule::AnswerCode(int code, std::string info) {
  // Only Code and Info are set, so the service still answers in its usual form, but with the
  // forced code; see Apply in the SMSWS service.
  TReplyRule r;
  r.Code = code;
  r.Info = std::move(info);
  return r;
}

TReplyRule TReplyRule::Wait(std::chrono::milliseconds delay) {
  // Code stays unset: after the delay the service answers with the code it decides on itself.
  TReplyRule r;
  r.Delay = delay;
  return r;
}

namespace {

// Shared by the factories below, which need a kind and at most one more field.
TReplyRule OfKind(TReplyRule::Kind kind) {
  TReplyRule r;
  r.kind = kind;
  return r;
}

}  // namespace

TReplyRule TReplyRule::BrokenReply() { return OfKind(Kind::BrokenReply); }

TReplyRule TReplyRule::BrokenEnvelope() { return OfKind(Kind::BrokenEnvelope); }

TReplyRule TReplyRule::Fault(std::string text) {
  // Info carries the fault text here, as it carries the location for Redirect.
  TReplyRule r = OfKind(Kind::SoapFault);
  r.Info = std::move(text);
  return r;
}

TReplyRule TReplyRule::HttpError(int status) {
  TReplyRule r = OfKind(Kind::HttpError);
  r.HttpStatus = status;
  return r;
}

TReplyRule TReplyRule::DropConnection() { return OfKind(Kind::Drop); }

TReplyRule TReplyRule::TakeThenDrop() { return OfKind(Kind::TakeThenDrop); }

TReplyRule TReplyRule::Redirect(std::string location) {
  TReplyRule r = OfKind(Kind::Redirect);
  r.Info = std::move(location);
  return r;
}

TReplyRule TReplyRule::Stall() { return OfKind(Kind::Stall); }

TReplyRule TReplyRule::Truncated() { return OfKind(Kind::Truncated); }

// --- Core ---

namespace {

std::unique_ptr<httplib::Server> MakeServer(const TSimOptions& o) {
  // Plain HTTP only when neither a certificate nor a key file is named; naming either makes a TLS
  // server, and one that cannot load them throws instead of starting.
  if (o.TlsCertFile.empty() && o.TlsKeyFile.empty()) return std::make_unique<httplib::Server>();
  auto tls = std::make_unique<httplib::SSLServer>(o.TlsCertFile.c_str(), o.TlsKeyFile.c_str());
  if (!tls->is_valid()) {
    throw std::runtime_error("provider simulator: cannot use the certificate " + o.TlsCertFile + " and key " +
                             o.TlsKeyFile);
  }
  return tls;
}

}  // namespace

// server refers into server_owner, and MakeServer reads the member options, so options,
// server_owner and server must stay declared in that order.
ProviderSimulator::Core::Core(TSimOptions o)
    : options(std::move(o)), server_owner(MakeServer(options)), server(*server_owner), accounts(options.Accounts) {}

// Makes an account's list on first use as a copy of options.Blacklist, so edits stay per login and
// a login not seen before still gets the default list. Takes no lock itself: every caller holds
// mutex. The std::less<> map finds a string_view without building a string.
std::vector<std::string>& ProviderSimulator::Core::BlacklistOf(std::string_view login_name) {
  auto it = blacklists.find(login_name);
  if (it == blacklists.end()) it = blacklists.emplace(std::string(login_name), options.Blacklist).first;
  return it->second;
}

// The exact (operation, action) rule wins; if there is none, a rule with an empty operation
// applies to that action under any operation. With Pass 2, the first two matching calls get a
// default rule and only lower Pass. Times counts uses: Times 1 returns the rule once and erases
// it, while Times 0 or below keeps it for every call.
TReplyRule ProviderSimulator::Core::TakeRule(const std::string& operation, int action) {
  std::lock_guard lock(mutex);
  auto it = rules.find({operation, action});
  if (it == rules.end()) it = rules.find({std::string(), action});
  if (it == rules.end()) return {};
  if (it->second.Pass > 0) {
    --it->second.Pass;
    return {};
  }
  TReplyRule rule = it->second;
  if (it->second.Times > 0 && --it->second.Times == 0) rules.erase(it);
  return rule;
}

void ProviderSimulator::Core::Record(TReceivedCall call) {
  // Assigning a new empty string releases each buffer, which clear() would keep; this is done
  // before taking the lock.
  if (!options.KeepCallBytes) {
    // Freed here, a packet's buffers serve the next one.
    call.ActionXML = std::string();
    call.ActionBytes = std::string();
    call.PacketHeader = std::string();
    call.PacketNumbers = std::string();
  }
  std::lock_guard lock(mutex);
  calls.push_back(std::move(call));
}

// wait_for with a predicate returns the predicate's value, so the && stopping tells a stop apart
// from a release. Only a stop returns false. A timeout, or a ReleaseHeldCalls after entry, returns
// true. For example, with a delay of 5 s and a release at 1 s, releases goes from 3 to 4 and the
// call returns true after 1 s. When stopping is already set on entry, it returns false at once.
bool ProviderSimulator::Core::Wait(std::chrono::milliseconds delay, const TReceivedCall* call) {
  std::unique_lock lock(mutex);
  // The pointer is added and removed under the lock, so HeldCalls only copies calls whose handler
  // frames are still alive.
  if (call) held.push_back(call);
  const unsigned released = releases;
  const bool stopped = stop_cv.wait_for(lock, delay, [&] { return stopping || releases != released; }) && stopping;
  if (call) std::erase(held, call);
  return !stopped;
}

std::string ProviderSimulator::Core::NewId() {
  char buf[40];
  // The port and then the counter, each as eight hex digits. Port 8080 with counter 26 gives
  // sim00001f900000001a. next_id is atomic, so concurrent handlers get distinct ids without the
  // mutex.
  std::snprintf(buf, sizeof buf, "sim%08x%08x", static_cast<unsigned>(port), next_id++);
  return buf;
}

std::optional<TSimAccount> ProviderSimulator::Core::FindAccount(std::string_view login_name) const {
  std::lock_guard lock(mutex);
  for (const TSimAccount& a : accounts) {
    // The first account with the name wins. SetAccount replaces by name rather than adding a
    // second one.
    if (a.LoginName == login_name) return a;
  }
  return std::nullopt;
}

std::optional<TSimAccount> ProviderSimulator::Core::FindAccountByPID(std::string_view pid) const {
  std::lock_guard lock(mutex);
  for (const TSimAccount& a : accounts) {
    if (a.PID == pid) return a;
  }
  return std::nullopt;
}

bool ProviderSimulator::Core::UpdateAccount(std::string_view login_name,
                                            const std::function<void(TSimAccount&)>& fn) {
  // fn runs while mutex is held, so it must not call a Core method that locks mutex again;
  // std::mutex is not recursive.
  std::lock_guard lock(mutex);
  for (TSimAccount& a : accounts) {
    if (a.LoginName == login_name) {
      fn(a);
      return true;
    }
  }
  return false;
}

std::string ProviderSimulator::Core::TimestampProblem(const std::string& stamp) const {
  TLocalTime t;
  // A malformed stamp is refused even when no window is set.
  if (!ParseTimestamp(stamp, t)) return "malformed timestamp " + stamp;
  if (!options.TimestampWindow) return {};
  std::tm tm{};
  tm.tm_year = t.Year - 1900;
  tm.tm_mon = t.Month - 1;
  tm.tm_mday = t.Day;
  tm.tm_hour = t.Hour;
  tm.tm_min = t.Minute;
  tm.tm_sec = t.Second;
  // -1 lets mktime decide daylight saving, since the stamp is read as local time.
  tm.tm_isdst = -1;
  double skew = std::difftime(std::time(nullptr), std::mktime(&tm));
  // The absolute difference in seconds is compared with the window's count taken as seconds. A
  // window of 300 refuses a stamp 301 s old or 301 s ahead.
  if (std::abs(skew) > static_cast<double>(options.TimestampWindow->count())) {
    return "timestamp " + stamp + " too far from now";
  }
  return {};
}

// --- ProviderSimulator ---

ProviderSimulator::ProviderSimulator(TSimOptions options)
    : core_(std::make_unique<Core>(std::move(options))) {
  // httplib counts this in seconds: a kept-alive connection that stays idle is closed after one
  // second.
  core_->server.set_keep_alive_timeout(1);
  // The server reads a request a few kB at a time; with room in the
  // socket for a whole packet the client hands it over at once instead of
  // waiting for each read.
  core_->server.set_socket_options([](socket_t sock) {
    httplib::default_socket_options(sock);
    // 4 << 20 is 4 MiB. The kernel may adjust the size, and the result of setsockopt is not
    // checked.
    const int room = 4 << 20;
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  });
  // Every route is mounted here, on the one server, before Start is called.
  MountSMSWS(*core_);
  MountIdentity(*core_);
  MountUpdateFiles(*core_);
  MountWebFiles(*core_);
  MountDemoPages(*core_);
  MountDirectory(*core_);
}

// Stop returns at once when the simulator never started.
ProviderSimulator::~ProviderSimulator() { Stop(); }

int ProviderSimulator::Start(int port, const std::string& host) {
  // A second Start while running ignores its arguments and returns the current port.
  if (core_->thread.joinable()) return core_->port;
  {
    std::lock_guard lock(core_->mutex);
    // Cleared so that delays after a restart are not cut short by the previous Stop.
    core_->stopping = false;
  }
  if (port == 0) {
    // Port 0 lets the system choose a free port; a failed bind throws either way.
    port = core_->server.bind_to_any_port(host);
    if (port < 0) throw std::runtime_error("provider simulator: cannot listen on " + host);
  } else if (!core_->server.bind_to_port(host, port)) {
    throw std::runtime_error("provider simulator: cannot listen on " + host + ":" + std::to_string(port));
  }
  core_->port = port;
  // A raw Core pointer is enough: the destructor's Stop joins this thread before core_ goes away.
  core_->thread = std::thread([core = core_.get()] {
    // A client that gives up closes its end; answering it late must fail
    // the write, not raise SIGPIPE in the process that hosts the simulator.
    // The server's worker threads are started from here and inherit this.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    core->server.listen_after_bind();
  });
  // stop() only reaches a server that has begun listening.
  while (!core_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port;
}

// After the join the thread is no longer joinable, so a second Stop, including the destructor's,
// returns at once.
void ProviderSimulator::Stop() {
  if (!core_->thread.joinable()) return;
  {
    std::lock_guard lock(core_->mutex);
    // stopping is set under the lock before the notify, so a Wait cannot miss it: each held
    // handler returns false and ends, rather than keeping its thread for the full delay.
    core_->stopping = true;
  }
  core_->stop_cv.notify_all();
  core_->server.stop();
  core_->thread.join();
}

int ProviderSimulator::Port() const { return core_->port; }

std::string ProviderSimulator::BaseUrl() const {
  const bool tls = !core_->options.TlsCertFile.empty() || !core_->options.TlsKeyFile.empty();
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(core_->port);
}

std::string ProviderSimulator::SMSWSUrl() const { return BaseUrl() + "/SMSWS.asmx"; }

std::string ProviderSimulator::VDS3rdUrl() const { return BaseUrl() + "/Service_VDS3rd.asmx"; }

std::string ProviderSimulator::UpdateFilesUrl() const { return BaseUrl() + "/files/"; }
std::string ProviderSimulator::WebUrl() const { return BaseUrl() + "/web/"; }
std::string ProviderSimulator::DemoUrl() const { return BaseUrl() + "/demo/"; }

void ProviderSimulator::SetWebDir(std::string folder) {
  std::lock_guard lock(core_->mutex);
  core_->web_dir = std::move(folder);
}

std::optional<std::string> ProviderSimulator::DirectoryData(const std::string& domain,
                                                            const std::string& user_id) const {
  std::lock_guard lock(core_->mutex);
  auto it = core_->directory_data.find({domain, user_id});
  if (it == core_->directory_data.end()) return std::nullopt;
  return it->second;
}

void ProviderSimulator::SetDirectoryData(const std::string& domain, const std::string& user_id, std::string bytes) {
  std::lock_guard lock(core_->mutex);
  core_->directory_data[{domain, user_id}] = std::move(bytes);
}

void ProviderSimulator::SetUpdateFilesDir(std::string folder) {
  std::lock_guard lock(core_->mutex);
  core_->update_files_dir = std::move(folder);
}

// The client's settings point at this simulator. Read them after Start: before it the port is 0,
// and the URLs carry the port.
quillon::TServerSettings ProviderSimulator::Settings() const {
  quillon::TServerSettings settings;
  settings.SMSWS = SMSWSUrl();
  settings.SMSWSNamespace = core_->options.SMSWSNamespace;
  settings.VDS3rdURL = VDS3rdUrl();
  settings.VDS3rdNamespace = core_->options.VDS3rdNamespace;
  settings.AccessCode = core_->options.AccessCode;
  settings.Server = BaseUrl();
  settings.SOAP_Location = DirectoryWsdlPath();
  settings.SOAP_ServiceName = core_->options.DirectoryService;
  settings.SOAP_Port = core_->options.DirectoryPort;
  settings.VestaZUrNamespace = core_->options.VestaZUrNamespace;
  return settings;
}

const TSimOptions& ProviderSimulator::Options() const { return core_->options; }

// Replaces the account with the same login name, or appends a new one. Later lookups see the
// account at once.
void ProviderSimulator::SetAccount(TSimAccount account) {
  std::lock_guard lock(core_->mutex);
  for (TSimAccount& a : core_->accounts) {
    if (a.LoginName == account.LoginName) {
      a = std::move(account);
      return;
    }
  }
  core_->accounts.push_back(std::move(account));
}

std::optional<TSimAccount> ProviderSimulator::Account(std::string_view login_name) const {
  return core_->FindAccount(login_name);
}

void ProviderSimulator::SetRule(std::string_view operation, int action, TReplyRule rule) {
  std::lock_guard lock(core_->mutex);
  // Replaces any rule for the same pair, including its remaining Pass and Times. An empty
  // operation makes it apply to the action under any operation.
  core_->rules[{std::string(operation), action}] = std::move(rule);
}

void ProviderSimulator::ClearRules() {
  std::lock_guard lock(core_->mutex);
  core_->rules.clear();
}

std::vector<TReceivedCall> ProviderSimulator::Calls() const {
  std::lock_guard lock(core_->mutex);
  return core_->calls;
}

// Each call is copied out under the lock while its handler is still inside Wait.
std::vector<TReceivedCall> ProviderSimulator::HeldCalls() const {
  std::lock_guard lock(core_->mutex);
  std::vector<TReceivedCall> out;
  for (const TReceivedCall* call : core_->held) out.push_back(*call);
  return out;
}

// Only delays already waiting see the new count; a delay that starts afterwards waits its full
// time.
void ProviderSimulator::ReleaseHeldCalls() {
  {
    std::lock_guard lock(core_->mutex);
    ++core_->releases;
  }
  core_->stop_cv.notify_all();
}

bool ProviderSimulator::Holds(std::string_view operation, int action) const {
  std::lock_guard lock(core_->mutex);
  return std::any_of(core_->held.begin(), core_->held.end(), [&](const TReceivedCall* call) {
    return call->Operation == operation && call->ActionCode == action;
  });
}

void ProviderSimulator::ClearCalls() {
  std::lock_guard lock(core_->mutex);
  core_->calls.clear();
}

TSimTaskStore& ProviderSimulator::Tasks() { return core_->tasks; }

// The list is returned as a copy. Asking about a login with no list yet creates that login's
// default list.
std::vector<std::string> ProviderSimulator::Blacklist(std::string_view login_name) const {
  std::lock_guard lock(core_->mutex);
  return core_->BlacklistOf(login_name);
}

// --- TSimTaskStore ---

namespace {

// Numbers kept as one text: a packet of 100,000 numbers is a few
// allocations, not one per number, and its pages share it. A packet's
// numbers are its text as it came, CR LF between them, and are found by
// walking it: 13 bytes a number where a place per number took 8 more.
// Numbers given one by one (which may hold a CR LF themselves) are placed.
struct NumberBlock {
  struct Span {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  std::string text;
  std::size_t count = 0;
  std::vector<Span> spans;  // empty: the numbers are the CR LF lines of `text`

  template <typename Fn>
  void ForEach(Fn&& fn) const {
    const std::string_view all(text);
    if (!spans.empty()) {
      for (const Span& s : spans) fn(all.substr(s.at, s.size));
      return;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t end = i + 1 < count ? all.find("\r\n", at) : all.size();
      fn(all.substr(at, end - at));
      at = end + 2;
    }
  }
};

// Numbers are joined with no separator, and spans mark where each one lies. {"138", "1390"} gives
// text "1381390" and spans {0,3} and {3,4}. Offsets are 32-bit.
std::shared_ptr<const NumberBlock> BlockOf(const std::vector<std::string>& numbers) {
  auto block = std::make_shared<NumberBlock>();
  block->spans.reserve(numbers.size());
  for (const std::string& n : numbers) {
    block->spans.push_back({static_cast<std::uint32_t>(block->text.size()), static_cast<std::uint32_t>(n.size())});
    block->text.append(n);
  }
  block->count = numbers.size();
  return block;
}

// One trailing CR LF is dropped, so a marketing packet's text and a plain one count the same way.
// There is one more number than there are CR LF separators: "a\r\nb\r\n" gives text "a\r\nb" and
// count 2. Empty text, or a lone CR LF, gives count 0.
std::shared_ptr<const NumberBlock> BlockOfLines(std::string_view text) {
  if (text.ends_with("\r\n")) text.remove_suffix(2);
  auto block = std::make_shared<NumberBlock>();
  if (text.empty()) return block;
  // Kept for as long as the simulator runs: mapped in one call, not a
  // page fault at a time.
  block->text.reserve(text.size());
  platform::PrefaultForWriting(block->text.data(), block->text.capacity());
  block->text.assign(text);
  block->count = 1;
  for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) {
    ++block->count;
  }
  return block;
}

}  // namespace

struct TSimTaskStore::Data {
  // A message with its numbers in the blocks it was given, in order, and
  // one outcome per number.
  struct Stored {
    TSimMessage head;  // Numbers and Outcomes empty
    std::vector<std::shared_ptr<const NumberBlock>> blocks;
    std::vector<TSimOutcome> outcomes;

    template <typename Fn>
    void ForEachNumber(Fn&& fn) const {
      // The index runs on across blocks, which keeps it in step with outcomes, because Add appends
      // to both together.
      std::size_t i = 0;
      for (const auto& block : blocks) block->ForEach([&](std::string_view n) { fn(i++, n); });
    }
    TSimMessage Whole() const {
      TSimMessage m = head;
      m.Numbers.reserve(outcomes.size());
      ForEachNumber([&](std::size_t, std::string_view n) { m.Numbers.emplace_back(n); });
      m.Outcomes = outcomes;
      return m;
    }
  };

  mutable std::mutex mutex;
  std::vector<Stored> messages;
  TSimOutcome default_outcome = TSimOutcome::Delivered;

  // A linear search by MsgID. The pointer is good only until messages grows again, so use it under
  // the lock and before any other Add.
  Stored* Find(const std::string& msg_id) {
    for (auto& m : messages) {
      if (m.head.MsgID == msg_id) return &m;
    }
    return nullptr;
  }
  // A MsgID already stored gets the new block appended to it; its first head is kept and the new
  // head is dropped. New numbers start at default_outcome as it is now, so a later
  // SetDefaultOutcome does not change them.
  void Add(TSimMessage head, std::shared_ptr<const NumberBlock> block) {
    head.Numbers.clear();
    head.Outcomes.clear();
    Stored* stored = Find(head.MsgID);
    if (!stored) {
      messages.push_back({std::move(head), {}, {}});
      stored = &messages.back();
    }
    const std::size_t size = stored->outcomes.size() + block->count;
    if (stored->outcomes.capacity() < size) {
      // Twice as much room when a message grows again, as push_back would.
      stored->outcomes.reserve(stored->outcomes.empty() ? size : std::max(size, 2 * stored->outcomes.size()));
      platform::PrefaultForWriting(stored->outcomes.data(), size);
    }
    stored->outcomes.resize(size, default_outcome);
    stored->blocks.push_back(std::move(block));
  }
};

TSimTaskStore::TSimTaskStore() : data_(std::make_unique<Data>()) {}
TSimTaskStore::~TSimTaskStore() = default;

void TSimTaskStore::Add(TSimMessage message) {
  // The block is built before the lock is taken, so copying the numbers does not hold up the
  // store.
  std::shared_ptr<const NumberBlock> block = BlockOf(message.Numbers);
  std::lock_guard lock(data_->mutex);
  data_->Add(std::move(message), std::move(block));
}

void TSimTaskStore::AddPages(std::vector<TSimMessage> pages, std::string_view number_text) {
  // One block is shared by every page, so each page's message holds all the packet's numbers. Two
  // Items with 1,000 numbers make two messages of 1,000 numbers each, over one text.
  std::shared_ptr<const NumberBlock> block = BlockOfLines(number_text);
  std::lock_guard lock(data_->mutex);
  for (TSimMessage& page : pages) data_->Add(std::move(page), block);
}

std::optional<TSimMessage> TSimTaskStore::Find(const std::string& msg_id) const {
  std::lock_guard lock(data_->mutex);
  // The copy includes every number and outcome.
  if (Data::Stored* m = data_->Find(msg_id)) return m->Whole();
  return std::nullopt;
}

std::vector<TSimMessage> TSimTaskStore::All() const {
  std::lock_guard lock(data_->mutex);
  std::vector<TSimMessage> all;
  all.reserve(data_->messages.size());
  for (const Data::Stored& m : data_->messages) all.push_back(m.Whole());
  return all;
}

// Sets every position holding the number, since a number may appear more than once. Returns false
// when the message is not known or the number is not in it.
bool TSimTaskStore::SetOutcome(const std::string& msg_id, const std::string& number, TSimOutcome outcome) {
  std::lock_guard lock(data_->mutex);
  Data::Stored* m = data_->Find(msg_id);
  if (!m) return false;
  bool found = false;
  m->ForEachNumber([&](std::size_t i, std::string_view n) {
    if (n == number) {
      m->outcomes[i] = outcome;
      found = true;
    }
  });
  return found;
}

// Applies only to numbers added after this call.
void TSimTaskStore::SetDefaultOutcome(TSimOutcome outcome) {
  std::lock_guard lock(data_->mutex);
  data_->default_outcome = outcome;
}

void TSimTaskStore::Clear() {
  std::lock_guard lock(data_->mutex);
  data_->messages.clear();
}

std::string TSimTaskStore::FailFileName(const std::string& msg_id) { return msg_id + ".fail"; }

// Looks the message up by its fail-file name. A known message with no failed numbers gives an
// empty text, not nothing. Failed numbers come in stored order, separated by CR LF.
std::optional<std::string> TSimTaskStore::FailedNumbers(const std::string& fail_file) const {
  std::lock_guard lock(data_->mutex);
  for (const Data::Stored& m : data_->messages) {
    if (FailFileName(m.head.MsgID) != fail_file) continue;
    std::string text;
    m.ForEachNumber([&](std::size_t i, std::string_view n) {
      if (m.outcomes[i] != TSimOutcome::Failed) return;
      if (!text.empty()) text += "\r\n";
      text += n;
    });
    return text;
  }
  return std::nullopt;
}

}  // namespace quillon::sim
