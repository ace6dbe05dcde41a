// The signals that ask a program to end (SIGTERM, SIGHUP when the session
// ends, SIGINT from a terminal) as bytes on a pipe: the window thread
// watches the pipe and handles them as a close request in its event loop,
// through the same close query as the window's close button, instead of
// the program dying in the middle of a send or a write.
#pragma once

namespace quillon::platform {

class CloseSignalPipe {
 public:
  // Installs the handlers. One object at a time per process.
  CloseSignalPipe();
  // Puts the previous handlers back and closes the pipe.
  ~CloseSignalPipe();
  CloseSignalPipe(const CloseSignalPipe&) = delete;
  CloseSignalPipe& operator=(const CloseSignalPipe&) = delete;

  // Becomes readable when a signal has arrived.
  int ReadFd() const { return read_fd_; }
  // Empties the pipe; the number of the last signal that arrived, 0 when none.
  int Take();

 private:
  int read_fd_ = -1;
};

}  // namespace quillon::platform
