/*
 * Installs handlers for SIGTERM, SIGHUP and SIGINT that write the signal number as one byte into a
 * non-blocking pipe. Take drains the read end and returns the last number read, or 0 if none was
 * waiting. The write end sits in a global atomic that the constructor claims by compare-exchange,
 * so only one instance can exist at a time. The destructor restores the previous handlers before
 * it closes both ends.
 */
#include "platform/close_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace quillon::platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Global because a signal handler cannot reach the object; -1 means no pipe is installed.
std::atomic<int> write_fd{-1};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

extern "C" void OnCloseSignal(int signo) {
  // The handler saves and restores errno, so the interrupted code never sees a value left behind
  // by write.
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signo);
  int fd = write_fd.load();
  if (fd >= 0) {
    ssize_t written = ::write(fd, &byte, 1);  // a full pipe already says enough
    (void)written;
  }
  errno = saved;
}

}  // namespace

CloseSignalPipe::CloseSignalPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create the signal pipe");
  int expected = -1;
  // The claim fails if another pipe already holds the slot; the new descriptors are then closed
  // before the throw.
  if (!write_fd.compare_exchange_strong(expected, fds[1])) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::logic_error("a close-signal pipe is installed already");
  }
  read_fd_ = fds[0];
  struct sigaction action {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  // With SA_RESTART, system calls interrupted by these signals are restarted instead of failing
  // with EINTR.
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previous[i]);
}

CloseSignalPipe::~CloseSignalPipe() {
  // The old handlers go back first, and the write end is cleared to -1 before it is closed, so the
  // handler never writes to a closed descriptor.
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  ::close(write_fd.exchange(-1));
  ::close(read_fd_);
}

int CloseSignalPipe::Take() {
  int last = 0;
  unsigned char buffer[64];
  for (;;) {
    // The non-blocking read returns -1 once the pipe is empty, which ends the loop. Only EINTR
    // leads to a retry.
    ssize_t n = ::read(read_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    last = buffer[n - 1];
  }
  return last;
}

}  // namespace quillon::platform
