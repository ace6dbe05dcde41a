// Debug text for an outside viewer: the updater and the self-replacement
// program mirror their log lines to whoever listens on the viewer's socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace quillon::platform {

// The frame: message 74 (the copy-data message), WParam 4951, LParam the
// data size (the text's bytes plus one), payload the UTF-8 text and a NUL.
inline constexpr std::uint32_t kDebugTextMessage = 74;
inline constexpr std::int64_t kDebugTextKind = 4951;
inline constexpr const char* kUpdateDebugViewer = "corvel_update_test";
inline constexpr const char* kDefaultDebugViewer = "R接收窗口";
// A hung viewer costs a sender no more than this per line.
inline constexpr std::chrono::milliseconds kDebugTextWait{200};

// Sends `text` to the viewer that listens under `title` (an empty title
// means kDefaultDebugViewer) and returns its answer; -1 when nobody
// listens or no answer came within `wait`.
std::int32_t SendDebugMsg(std::string_view text, std::string_view title,
                          std::chrono::milliseconds wait = kDebugTextWait);

}  // namespace quillon::platform
