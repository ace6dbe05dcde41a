// The local message channel between the programs of one user: what window
// messages carried between programs on Windows. A program listens on a
// Unix-domain socket in the runtime folder; a sender connects, writes one
// frame (a message id, two integers and an optional payload) and, when it
// asks to, waits for the listener's one-integer answer.
//
// Only our own user is heard: the folder is 0700 and a peer whose user id
// is not ours is dropped before a byte of it is read.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_io.h"

namespace quillon::platform {

struct TChannelFrame {
  std::uint32_t Message = 0;
  std::int64_t WParam = 0;
  std::int64_t LParam = 0;
  std::string Payload;

  bool operator==(const TChannelFrame&) const = default;
};

// Frames on the wire: message id (u32), WParam (i64), LParam (i64) and the
// payload's length (u32), little-endian, then the payload. A payload above
// this is refused by both ends.
inline constexpr std::size_t kChannelFrameHeaderSize = 24;
inline constexpr std::size_t kMaxChannelPayload = std::size_t{64} << 20;

std::string EncodeChannelFrame(const TChannelFrame& frame);

enum class FrameDecode { kFrame, kNeedMore, kBad };

// Takes one frame from the front of `bytes`: kFrame with `frame` filled and
// `consumed` its length; kNeedMore when the bytes end inside it; kBad when
// the header announces a payload above the bound.
FrameDecode DecodeChannelFrame(std::string_view bytes, TChannelFrame& frame, std::size_t& consumed);

// The socket of the window a program used to find by its title (or of an
// account, by its JID), in RuntimeDir(): "win-<name>.sock", with every byte
// outside [A-Za-z0-9._@-] written as %XX. A name that would not fit a
// socket address is cut and followed by a digest of the whole name, so two
// long names still give two sockets.
std::filesystem::path ChannelSocketPath(std::string_view name);
// The same in another folder (for tests and for the sizes above).
std::filesystem::path ChannelSocketPathIn(const std::filesystem::path& folder, std::string_view name);

// The name under which an account's main window listens: the add-in and a
// second program started for the same account find it by it, so there is
// one form only ("Quillon-<JID>").
std::string MainWindowChannelName(std::string_view jid);

// One accepted sender: reads its frame and answers it.
class TChannelPeer {
 public:
  explicit TChannelPeer(UniqueFd fd) : fd_(std::move(fd)) {}
  // Reads one whole frame; false when the peer closes first, sends a bad
  // frame or stays silent past `wait`.
  bool Read(TChannelFrame& frame, std::chrono::milliseconds wait);
  // Sends the answer a waiting sender returns; false when it has gone.
  bool Answer(std::int32_t result);
  int Fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  std::string pending_;
};

class TChannelListener {
 public:
  // Listens at `socket_path` (mode 0600). A socket file that nobody listens
  // on any more is replaced; nullopt when a live listener holds the name.
  // Throws std::system_error for other failures.
  static std::optional<TChannelListener> Listen(const std::filesystem::path& socket_path);

  TChannelListener(TChannelListener&&) noexcept = default;
  TChannelListener& operator=(TChannelListener&&) noexcept = default;
  // Stops listening and removes the socket file.
  ~TChannelListener();

  // For a socket notifier or poll(): readable when a sender waits.
  int Fd() const { return fd_.get(); }
  const std::filesystem::path& Path() const { return path_; }

  // The next sender of our own user within `wait`; senders of other users
  // are closed unheard. nullopt when none came in time.
  std::optional<TChannelPeer> Accept(std::chrono::milliseconds wait);

 private:
  TChannelListener(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  std::filesystem::path path_;
};

// Sends the frame and waits for the answer; the whole exchange ends within
// `wait`. nullopt when nobody listens, or no answer came in time.
std::optional<std::int32_t> SendChannelMessage(const std::filesystem::path& socket_path,
                                               const TChannelFrame& frame, std::chrono::milliseconds wait);

// Sends the frame without waiting for an answer; false when nobody listens
// or it could not be written within `wait`.
bool PostChannelMessage(const std::filesystem::path& socket_path, const TChannelFrame& frame,
                        std::chrono::milliseconds wait);

}  // namespace quillon::platform
