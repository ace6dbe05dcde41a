// The module libquillon_http.so: the one user of libcurl (http_transport.h).
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stop_token>

#include "core/services/service_error.h"
#include "http_transport.h"

namespace quillon {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Removes the easy handle from the multi handle before either is freed.
struct Attachment {
  CURLM* multi;
  CURL* easy;
  ~Attachment() { curl_multi_remove_handle(multi, easy); }
};

struct Transfer {
  std::size_t max_body = 0;
  std::size_t received = 0;
  bool too_large = false;
  bool refused = false;  // the sink wanted no more
  const THttpSink* sink = nullptr;
  std::stop_token stop;
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_up = 0;
  curl_off_t last_down = 0;
  curl_off_t body_size = 0;  // what a POST sends after its headers
  const THttpGetOptions* options = nullptr;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (size * count > t->max_body - t->received) {
    t->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  t->received += size * count;
  t->last_activity = Clock::now();
  if (!(*t->sink)(std::string_view(data, size * count))) {
    t->refused = true;
    return 0;
  }
  return size * count;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->last_activity = Clock::now();
  return size * count;
}

int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (t->stop.stop_requested()) return 1;  // aborts the transfer at once
  if (dlnow != t->last_down || ulnow != t->last_up) {
    t->last_down = dlnow;
    t->last_up = ulnow;
    t->last_activity = Clock::now();
    if (t->options && t->options->Progress) {
      t->options->Progress(static_cast<std::uint64_t>(dlnow), static_cast<std::uint64_t>(dltotal));
    }
  }
  return 0;
}

// Adds the extra CA file to the store libcurl has already filled with the
// system's certificates.
CURLcode AddExtraCertificates(CURL*, void* ssl_ctx, void* user) {
  const auto* options = static_cast<const THttpGetOptions*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (!store || X509_STORE_load_file(store, options->ExtraCAFile.c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

// A peer that closes while TLS writes would raise SIGPIPE and end the
// program. libcurl leaves this to the caller once its own signal handling is
// off (as it must be in threads), so the calling thread blocks SIGPIPE for
// the transfer and takes back a SIGPIPE the transfer caused.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      timespec zero{0, 0};
      sigtimedwait(&pipe_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
};

// Once per process, at the module's entry. The module is never unloaded,
// so libcurl's state is never cleaned up while a thread may still use it.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool Connected(CURL* easy, bool tls) {
  curl_off_t connect = 0, app = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect);
  if (connect <= 0) return false;
  if (!tls) return true;
  curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &app);
  return app > 0;
}

[[noreturn]] void Stopped() { throw TServiceError(TServiceError::Kind::Cancelled, "调用已停止"); }

[[noreturn]] void TooLarge(std::size_t max_body) {
  throw TServiceError(TServiceError::Kind::BadReply,
                      "回复超过 " + std::to_string(max_body) + " 字节, 已拒收");
}

[[noreturn]] void Refused() {
  throw TServiceError(TServiceError::Kind::BadReply, "回复内容被接收方拒绝");
}

[[noreturn]] void Fail(CURLcode code, const char* detail) {
  std::string message = curl_easy_strerror(code);
  if (detail && *detail) message += std::string(": ") + detail;
  auto kind = code == CURLE_OPERATION_TIMEDOUT ? TServiceError::Kind::Timeout
                                               : TServiceError::Kind::Transport;
  throw TServiceError(kind, message);
}

// Whether the request went out whole: a connection was made (TLS too) and
// libcurl handed the socket every byte of the body. Before that the server
// cannot have acted on it.
bool WrittenWhole(CURL* e, const Transfer& t, bool tls) {
  if (!Connected(e, tls)) return false;
  curl_off_t uploaded = 0;
  if (curl_easy_getinfo(e, CURLINFO_SIZE_UPLOAD_T, &uploaded) != CURLE_OK) return true;
  return uploaded >= t.body_size;
}

int RunTransfer(CURL* e, const std::string& url, Transfer& t, const TSoapTimeouts& timeouts, bool tls);

// Runs the transfer that `e` describes, with the common options, to its
// end. Returns the HTTP status; raises TServiceError, which says whether
// the request left (TServiceError::RequestLeft).
int Perform(CURL* e, const std::string& url, Transfer& t, const TSoapTimeouts& timeouts) {
  const bool tls = url.starts_with("https:") || url.starts_with("HTTPS:");
  try {
    return RunTransfer(e, url, t, timeouts, tls);
  } catch (const TServiceError& error) {
    if (!error.RequestLeft() || WrittenWhole(e, t, tls)) throw;
    throw TServiceError::NeverLeft(error.kind(), error.what());
  }
}

int RunTransfer(CURL* e, const std::string& url, Transfer& t, const TSoapTimeouts& timeouts, bool tls) {
  if (timeouts.Stop.stop_requested()) Stopped();
  const auto total = timeouts.Deadline.count() > 0 ? timeouts.Deadline : kDefaultServiceCallDeadline;
  const Clock::time_point deadline = Clock::now() + total;
  SigpipeBlock no_sigpipe;
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) throw TServiceError(TServiceError::Kind::Transport, "libcurl 不可用");

  t.stop = timeouts.Stop;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.Connect.count()));
  // Refuses at once a reply that announces a larger body; OnBody stops one
  // that grows past the bound without saying so.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_body));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);

  Attachment attached{multi.get(), e};
  curl_multi_add_handle(multi.get(), e);
  // A stop request wakes the wait below at once; the callback is gone
  // before the handles are.
  std::stop_callback wake(timeouts.Stop, [m = multi.get()] { curl_multi_wakeup(m); });

  // The receive time-out bounds the silence between bytes, so a large
  // packet on a slow line is not cut off while it still moves; the
  // deadline bounds the whole call, so a server that trickles a byte now
  // and then cannot hold it for ever.
  bool connected = false;
  for (;;) {
    if (timeouts.Stop.stop_requested()) Stopped();
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) throw TServiceError(TServiceError::Kind::Transport, curl_multi_strerror(mc));
    if (t.too_large) TooLarge(t.max_body);
    if (t.refused) Refused();
    if (!running) break;
    auto now = Clock::now();
    if (now >= deadline) {
      throw TServiceError(TServiceError::Kind::Timeout,
                          "在 " + std::to_string(total.count()) + " 毫秒的期限内未收到完整回复");
    }
    if (!connected && Connected(e, tls)) {
      connected = true;
      t.last_activity = now;
    }
    auto until_deadline = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    int wait_ms = static_cast<int>(std::min<long long>(1000, until_deadline.count()));
    if (connected) {
      auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - t.last_activity);
      if (idle >= timeouts.Receive) {
        throw TServiceError(TServiceError::Kind::Timeout,
                            std::to_string(timeouts.Receive.count()) + " 毫秒内没有回复");
      }
      wait_ms = static_cast<int>(std::min<long long>(wait_ms, (timeouts.Receive - idle).count()));
    }
    mc = curl_multi_poll(multi.get(), nullptr, 0, std::max(wait_ms, 1), nullptr);
    if (mc != CURLM_OK) throw TServiceError(TServiceError::Kind::Transport, curl_multi_strerror(mc));
  }

  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) result = msg->data.result;
  }
  if (t.too_large || result == CURLE_FILESIZE_EXCEEDED) TooLarge(t.max_body);
  if (t.refused) Refused();
  if (result == CURLE_ABORTED_BY_CALLBACK && timeouts.Stop.stop_requested()) Stopped();
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (result == CURLE_HTTP_RETURNED_ERROR) {
    throw TServiceError(TServiceError::Kind::Http, "HTTP 状态 " + std::to_string(status),
                        static_cast<int>(status));
  }
  if (result != CURLE_OK) Fail(result, error);
  return static_cast<int>(status);
}

THttpReply Post(const std::string& url, const std::vector<std::string>& headers, std::string_view body,
                const TSoapTimeouts& timeouts) {
  if (timeouts.Stop.stop_requested()) throw TServiceError::NeverLeft(TServiceError::Kind::Cancelled, "调用已停止");
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw TServiceError::NeverLeft(TServiceError::Kind::Transport, "libcurl 不可用");

  std::unique_ptr<curl_slist, ListDeleter> list;
  for (const std::string& h : headers) {
    curl_slist* grown = curl_slist_append(list.get(), h.c_str());
    if (!grown) throw TServiceError::NeverLeft(TServiceError::Kind::Transport, "内存不足");
    list.release();
    list.reset(grown);
  }

  THttpReply reply;
  const THttpSink collect = [&reply](std::string_view chunk) {
    reply.Body.append(chunk);
    return true;
  };
  Transfer t;
  t.max_body = timeouts.MaxReplyBytes > 0 ? timeouts.MaxReplyBytes : kDefaultServiceReplyMaxBytes;
  t.sink = &collect;
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  t.body_size = static_cast<curl_off_t>(body.size());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());
  reply.Status = Perform(e, url, t, timeouts);
  return reply;
}

THttpGetResult Get(const std::string& url, const THttpSink& sink, const TSoapTimeouts& timeouts,
                   const THttpGetOptions& options) {
  if (timeouts.Stop.stop_requested()) Stopped();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw TServiceError(TServiceError::Kind::Transport, "libcurl 不可用");
  Transfer t;
  t.max_body = timeouts.MaxReplyBytes > 0 ? timeouts.MaxReplyBytes : kDefaultServiceReplyMaxBytes;
  t.sink = &sink;
  t.options = &options;
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  if (!options.UserAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, options.UserAgent.c_str());
  if (options.LowSpeedLimit > 0 && options.LowSpeedTime.count() > 0) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, options.LowSpeedLimit);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.LowSpeedTime.count()));
  }
  std::unique_ptr<curl_slist, ListDeleter> headers;
  if (options.NoCache) {
    headers.reset(curl_slist_append(nullptr, "Cache-Control: no-cache"));
    curl_slist* both = headers ? curl_slist_append(headers.get(), "Pragma: no-cache") : nullptr;
    if (!both) throw TServiceError(TServiceError::Kind::Transport, "内存不足");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  }
  if (!options.ExtraCAFile.empty()) {
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, AddExtraCertificates);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &options);
  }
  if (options.BufferBytes > 0) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, options.BufferBytes);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // An error page is not the body asked for: it fails the call before it
  // reaches the sink.
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  THttpGetResult result;
  result.Status = Perform(e, url, t, timeouts);
  const char* final_url = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url) result.FinalUrl = final_url;
  return result;
}

// Runs `call`; a TServiceError of the transport becomes `failure`.
template <class Call>
bool Caught(THttpFailure& failure, Call&& call) {
  try {
    call();
    return true;
  } catch (const TServiceError& e) {
    failure.Kind = e.kind();
    failure.Message = e.what();
    failure.HttpStatus = e.HttpStatus();
    failure.RequestLeft = e.RequestLeft();
    return false;
  }
}

bool PostEntry(const std::string& url, const std::vector<std::string>& headers, std::string_view body,
               const TSoapTimeouts& timeouts, THttpReply& reply, THttpFailure& failure) {
  return Caught(failure, [&] { reply = Post(url, headers, body, timeouts); });
}

bool GetEntry(const std::string& url, const THttpSink& sink, const TSoapTimeouts& timeouts,
              const THttpGetOptions& options, THttpGetResult& result, THttpFailure& failure) {
  return Caught(failure, [&] { result = Get(url, sink, timeouts, options); });
}

constexpr THttpTransport kTransport{PostEntry, GetEntry};

}  // namespace
}  // namespace quillon

extern "C" __attribute__((visibility("default"))) const quillon::THttpTransport* quillon_http_transport() {
  quillon::GlobalInit();
  return &quillon::kTransport;
}
