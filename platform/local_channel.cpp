/*
 * Carries framed messages between processes of one user over Unix stream sockets, one socket file
 * per name. A sender connects, writes one frame (Message, WParam, LParam, payload length, payload,
 * all little-endian), and then either waits for a 4-byte answer (SendChannelMessage) or returns
 * once the frame is written (PostChannelMessage). The listener binds a 0600 socket, replaces a
 * stale one, and accepts only peers with this process's effective uid. Each TChannelPeer buffers
 * bytes in pending_ until Read can decode a whole frame, then replies with Answer. Every wait is a
 * deadline fixed on entry and shared by all the polls of that call.
 */
#include "platform/local_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/runtime_dir.h"

namespace quillon::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Appends the low `bytes` bytes of v, least significant first; e.g. v=0x0102 with bytes=4 gives 02
// 01 00 00.
void PutLe(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The inverse of PutLe, with no bounds check: the caller must make sure `in` holds at least
// at+bytes bytes.
std::uint64_t GetLe(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  return v;
}

// The digest that tells two long names apart (FNV-1a, 64 bits): the folder
// is ours alone, so this guards against accidents, not against an attacker.
std::string NameDigest(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : name) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  // Sixteen hex digits plus the terminating NUL.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  // Rejects an empty path and any path that would fill sun_path, so the zeroed last byte always
  // ends the name.
  if (p.empty() || p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.data(), p.size());
  return true;
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at zero so that a passed deadline makes poll return at once, instead of blocking
  // forever on a negative timeout.
  return left > 0 ? static_cast<int>(left) : 0;
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // After a signal, poll is retried with the time then left, not with the full wait.
    int n = ::poll(&p, 1, RemainingMs(deadline));
    if (n < 0 && errno == EINTR) continue;
    // True on any reported event, including POLLHUP or POLLERR; the send or recv that follows then
    // sees the error.
    return n > 0;
  }
}

bool WriteAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure rather than a SIGPIPE that
    // would end the process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
      continue;
    }
    // A zero-byte send or any other error ends the write.
    return false;
  }
  return true;
}

// Reads until `out` holds `want` bytes; false on close, error or deadline.
bool ReadUntil(int fd, std::string& out, std::size_t want, Clock::time_point deadline) {
  char buf[65536];
  while (out.size() < want) {
    if (!WaitFor(fd, POLLIN, deadline)) return false;
    // Never asks for more than is still wanted, so the bytes of a following frame stay in the
    // socket.
    ssize_t n = ::recv(fd, buf, std::min(sizeof buf, want - out.size()), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means the peer closed before `want` bytes arrived.
    if (n <= 0) return false;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// A connected, non-blocking client socket; an invalid one when nobody
// listens at the path.
UniqueFd Connect(const std::filesystem::path& path, Clock::time_point deadline) {
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return {};
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  // Any other errno, such as one from a stale or missing socket, means nobody listens.
  if (errno != EAGAIN && errno != EINPROGRESS) return {};
  // A full backlog: the listener is alive but busy.
  if (!WaitFor(fd.get(), POLLOUT, deadline)) return {};
  int err = 0;
  socklen_t len = sizeof err;
  // Once the socket turns writable, the outcome of the deferred connect is read from SO_ERROR.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return {};
  return fd;
}

}  // namespace

std::string EncodeChannelFrame(const TChannelFrame& frame) {
  std::string out;
  out.reserve(kChannelFrameHeaderSize + frame.Payload.size());
  // Header layout by offset: Message at 0, WParam at 4, LParam at 12, payload length at 20; the
  // signed params travel as their two's-complement bits.
  PutLe(out, frame.Message, 4);
  PutLe(out, static_cast<std::uint64_t>(frame.WParam), 8);
  PutLe(out, static_cast<std::uint64_t>(frame.LParam), 8);
  PutLe(out, frame.Payload.size(), 4);
  out += frame.Payload;
  return out;
}

FrameDecode DecodeChannelFrame(std::string_view bytes, TChannelFrame& frame, std::size_t& consumed) {
  if (bytes.size() < kChannelFrameHeaderSize) return FrameDecode::kNeedMore;
  const std::uint64_t size = GetLe(bytes, 20, 4);
  // The announced size is checked before any of the payload is awaited, so a corrupt header never
  // makes Read wait for or buffer more than kMaxChannelPayload bytes.
  if (size > kMaxChannelPayload) return FrameDecode::kBad;
  if (bytes.size() - kChannelFrameHeaderSize < size) return FrameDecode::kNeedMore;
  frame.Message = static_cast<std::uint32_t>(GetLe(bytes, 0, 4));
  frame.WParam = static_cast<std::int64_t>(GetLe(bytes, 4, 8));
  frame.LParam = static_cast<std::int64_t>(GetLe(bytes, 12, 8));
  frame.Payload.assign(bytes.substr(kChannelFrameHeaderSize, size));
  // Only the first frame is taken; the caller drops `consumed` bytes and decodes again for any
  // frame that follows.
  consumed = kChannelFrameHeaderSize + size;
  return FrameDecode::kFrame;
}

std::filesystem::path ChannelSocketPathIn(const std::filesystem::path& folder, std::string_view name) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string escaped;
  // Keeps letters, digits and . _ @ -, and writes every other byte as %XX in upper-case hex, so
  // '/' becomes %2F and a space %20; multibyte UTF-8 is escaped byte by byte.
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
        c == '@' || c == '-') {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  // A lone "." or ".." never comes out: "win-" stands in front.
  std::filesystem::path whole = folder / ("win-" + escaped + ".sock");
  // One byte of sun_path stays free for the terminating NUL.
  const std::size_t limit = sizeof(sockaddr_un{}.sun_path) - 1;
  if (whole.native().size() <= limit) return whole;
  // When the path is too long, the escaped name is cut and a digest of the unescaped name is
  // appended, so names that share a long prefix still differ.
  const std::string tail = "-" + NameDigest(name) + ".sock";
  // The folder, the prefix and the 22-byte tail (a dash, 16 hex digits and .sock) always stay;
  // only the escaped name shrinks.
  const std::size_t fixed = (folder / "win-").native().size() + tail.size();
  if (fixed > limit) throw std::length_error("the folder " + folder.string() + " is too long for a socket");
  std::string cut = escaped.substr(0, limit - fixed);
  // Never half an escape.
  if (auto pct = cut.rfind('%'); pct != std::string::npos && pct + 3 > cut.size()) cut.resize(pct);
  return folder / ("win-" + cut + tail);
}

std::string MainWindowChannelName(std::string_view jid) { return "Quillon-" + std::string(jid); }

std::filesystem::path ChannelSocketPath(std::string_view name) { return ChannelSocketPathIn(RuntimeDir(), name); }

bool TChannelPeer::Read(TChannelFrame& frame, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  // Starts by asking for a header; once a header is buffered, asks for the rest of its frame.
  std::size_t want = kChannelFrameHeaderSize;
  for (;;) {
    std::size_t consumed = 0;
    // Bytes left in pending_ by an earlier read are decoded before the socket is touched.
    switch (DecodeChannelFrame(pending_, frame, consumed)) {
      case FrameDecode::kFrame:
        pending_.erase(0, consumed);
        return true;
      case FrameDecode::kBad:
        // pending_ is left as it is, so every later Read on this peer fails too.
        return false;
      case FrameDecode::kNeedMore:
        break;
    }
    // Reached only after kNeedMore, so the announced size is already known to be within
    // kMaxChannelPayload.
    if (pending_.size() >= kChannelFrameHeaderSize) want = kChannelFrameHeaderSize + GetLe(pending_, 20, 4);
    // One deadline covers header and payload together, so a slow sender cannot stretch the wait.
    if (!ReadUntil(fd_.get(), pending_, want, deadline)) return false;
  }
}

bool TChannelPeer::Answer(std::int32_t result) {
  std::string bytes;
  // Sent as the four little-endian bytes of result, which SendChannelMessage turns back into a
  // signed value; the write gets a fixed one-second deadline.
  PutLe(bytes, static_cast<std::uint32_t>(result), 4);
  return WriteAll(fd_.get(), bytes, Clock::now() + std::chrono::milliseconds(1000));
}

std::optional<TChannelListener> TChannelListener::Listen(const std::filesystem::path& socket_path) {
  sockaddr_un addr;
  if (!FillAddress(socket_path, addr)) {
    throw std::system_error(ENAMETOOLONG, std::generic_category(), "cannot listen at " + socket_path.string());
  }
  struct stat st {};
  // An existing file at the path is taken over only if it is a socket that nobody answers on.
  if (::lstat(socket_path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      throw std::system_error(EEXIST, std::generic_category(), socket_path.string() + " is not a socket");
    }
    // Someone answered, so a live listener already owns the name.
    if (Connect(socket_path, Clock::now() + std::chrono::milliseconds(200))) return std::nullopt;
    ::unlink(socket_path.c_str());  // left by a listener that ended without cleaning up
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) throw std::system_error(errno, std::generic_category(), "socket");
  // Created private: no other user reaches it even where the folder is
  // shared, and the folder itself already keeps them out.
  const mode_t old_mask = ::umask(0177);
  const int bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const int bind_errno = errno;
  ::umask(old_mask);
  if (bound != 0) {
    if (bind_errno == EADDRINUSE) return std::nullopt;  // another listener won the race
    throw std::system_error(bind_errno, std::generic_category(), "cannot listen at " + socket_path.string());
  }
  if (::listen(fd.get(), 16) != 0) {
    const int e = errno;
    ::unlink(socket_path.c_str());
    throw std::system_error(e, std::generic_category(), "listen");
  }
  return TChannelListener(std::move(fd), socket_path);
}

TChannelListener::~TChannelListener() {
  // Removes the socket file only while fd_ holds a descriptor.
  if (fd_) ::unlink(path_.c_str());
}

std::optional<TChannelPeer> TChannelListener::Accept(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    if (!WaitFor(fd_.get(), POLLIN, deadline)) return std::nullopt;
    // The accepted socket is non-blocking and close-on-exec, like the listener's own.
    UniqueFd peer(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!peer) {
      // Passing errors, or a client that gave up before it was accepted, go back to waiting under
      // the same deadline.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      return std::nullopt;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED gives the credentials of the process that connected; a peer with another uid is
    // dropped and waiting resumes until the deadline.
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
      continue;  // another user's: closed unheard
    }
    return TChannelPeer(std::move(peer));
  }
}

std::optional<std::int32_t> SendChannelMessage(const std::filesystem::path& socket_path,
                                               const TChannelFrame& frame, std::chrono::milliseconds wait) {
  // The connect, the write and the read of the answer all share this deadline.
  const auto deadline = Clock::now() + wait;
  UniqueFd fd = Connect(socket_path, deadline);
  if (!fd) return std::nullopt;
  if (!WriteAll(fd.get(), EncodeChannelFrame(frame), deadline)) return std::nullopt;
  std::string answer;
  if (!ReadUntil(fd.get(), answer, 4, deadline)) return std::nullopt;
  // Goes through uint32 first, so the bytes FF FF FF FF come back as -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLe(answer, 0, 4)));
}

bool PostChannelMessage(const std::filesystem::path& socket_path, const TChannelFrame& frame,
                        std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  UniqueFd fd = Connect(socket_path, deadline);
  // True once the frame is fully written; no answer is awaited, so this says nothing about whether
  // the listener reads it.
  return fd && WriteAll(fd.get(), EncodeChannelFrame(frame), deadline);
}

}  // namespace quillon::platform
