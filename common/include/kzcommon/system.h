// System functions of the common library, with their Linux meaning:
// adapters are the network interfaces, shortcuts are XDG desktop entries,
// registration calls a library's DllRegisterServer/DllUnregisterServer, and
// the window functions call hooks that the window layer installs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kz {

// The hardware address of the `index`-th adapter (0-based; the interfaces
// that are not loopback and have a 6-byte address, ordered by interface
// index) as six upper-case hex pairs joined by "-"; "" when there is none.
std::string GetStanderMAC(int index);

// True when an interface other than loopback is up, has a carrier and
// carries a route (IPv6 link-local and multicast routes do not count).
bool InternetConnected();

// Writes an XDG desktop entry that starts `target` with `arguments` in
// `working_folder`. The entry is written to `link_file`, with ".lnk"
// replaced by ".desktop" and ".desktop" added when missing, since desktops
// and menus only read files of that name. False when it cannot be written.
bool CreateLink(const std::filesystem::path& target, std::string_view arguments,
                const std::filesystem::path& working_folder, const std::filesystem::path& link_file);

// Appends the line "<yyyymmddhhnnss> : <text_a> : <text_b>. " (local time)
// to the file, creating it when missing. False when it cannot be written.
bool WriteEventLog(const std::filesystem::path& file, std::string_view text_a, std::string_view text_b);

// Loads the shared library at `library` and calls its DllRegisterServer
// (mode 1) or DllUnregisterServer (any other mode), int32_t(void) entries
// that return 0 for success. True when the entry exists and returns 0; the
// library is unloaded again in every case.
bool OLERegister(const std::filesystem::path& library, int mode);

// Brings a window to the front. `window` is the window layer's handle (for
// Qt, the WId). The hook returns whether the window is in front at the
// end; without a hook there is no window to raise and the result is false.
using ForegroundHook = std::function<bool(std::uintptr_t window)>;
void SetForegroundHook(ForegroundHook hook);  // an empty hook removes it
bool ForceForegroundWindow(std::uintptr_t window);

// Waits `milliseconds` while the window layer keeps handling its events:
// the hook runs the event loop for that long (on the window thread; it may
// simply sleep elsewhere). Without a hook the call sleeps. Returns at once
// for a wait above 2^31 - 1 ms. Always returns 0.
using DelayHook = std::function<void(std::uint32_t milliseconds)>;
void SetDelayHook(DelayHook hook);
int Delay(std::uint32_t milliseconds);

// Kept for callers that still link it; has no effect.
void GetUserDir(std::int32_t, std::int32_t);

}  // namespace kz
