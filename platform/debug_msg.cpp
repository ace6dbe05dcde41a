/*
 * Sends text as a debug message through the local channel to the listener named by title, or to
 * the default viewer when title is empty. It returns the reply, or -1 when SendChannelMessage
 * yields no value or the socket path cannot be built.
 */
#include "platform/debug_msg.h"

#include <exception>
#include <string>

#include "platform/local_channel.h"

namespace quillon::platform {

std::int32_t SendDebugMsg(std::string_view text, std::string_view title, std::chrono::milliseconds wait) {
  TChannelFrame frame;
  frame.Message = kDebugTextMessage;
  frame.WParam = kDebugTextKind;
  // The count includes the NUL appended below, so "abc" gives 4.
  frame.LParam = static_cast<std::int64_t>(text.size()) + 1;
  frame.Payload.reserve(text.size() + 1);
  frame.Payload.append(text);
  frame.Payload.push_back('\0');
  try {
    const auto socket = ChannelSocketPath(title.empty() ? std::string_view(kDefaultDebugViewer) : title);
    return SendChannelMessage(socket, frame, wait).value_or(-1);
  } catch (const std::exception&) {
    return -1;  // no usable runtime folder: nobody can be listening
  }
}

}  // namespace quillon::platform
