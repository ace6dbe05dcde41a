/*
 * Implements the Linux side of the kz system helpers. Adapter listing and the connectivity check
 * read interface and route data from quillon::platform. Shortcuts become XDG desktop entries
 * marked executable, event logs are appended one line per call, and OLE registration loads a
 * shared library and calls its register or unregister entry. The exported calls gather live data
 * and pass it through the data-only functions declared in system_internal.h. Foreground and delay
 * behaviour can be replaced at run time through process-wide hook slots, each guarded by a mutex.
 */
#include "kzcommon/system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/file_io.h"
#include "system_internal.h"

namespace kz {
namespace {

// Splits on any run of whitespace, so the tab columns and the padded columns of the route tables
// both yield bare fields; an empty line gives no fields.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> out;
  std::istringstream in{std::string(line)};
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

// The flags column is hexadecimal text, and strtoul yields 0 for text it cannot read, which counts
// as a route that is not up. For example, "0003" has bit 0 set and is up, while "0002" is not.
bool RouteUp(const std::string& hex_flags) {
  unsigned long flags = std::strtoul(hex_flags.c_str(), nullptr, 16);
  return flags & 1;  // RTF_UP
}

// A desktop entry "string" value: backslash escapes for what would end or
// bend the line.
std::string EscapeValue(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The program of an Exec line: quoted when it holds a reserved character,
// with the characters that stay special inside quotes escaped.
std::string ExecProgram(std::string_view program) {
  // Any one of these characters in the path switches to the quoted form; a plain path such as
  // /usr/bin/true is written unchanged.
  const std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  if (program.find_first_of(reserved) == std::string_view::npos) return std::string(program);
  std::string out = "\"";
  for (char c : program) {
    // Inside double quotes only these four stay special, so each gets a backslash. DesktopEntry
    // later runs EscapeValue over the whole Exec line, which doubles every backslash: run$ becomes
    // run\$ here and run\\$ in the written file.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string EscapePercent(std::string_view s) {
  std::string out;
  for (char c : s) {
    out.push_back(c);
    if (c == '%') out.push_back('%');  // no field codes from our data
  }
  return out;
}

// Holds one replaceable hook behind a mutex. Get returns a copy, so the caller runs the hook after
// the lock is released, and a hook may itself call Set without deadlocking.
template <typename Hook>
struct HookSlot {
  std::mutex lock;
  Hook hook;
  void Set(Hook h) {
    std::lock_guard guard(lock);
    hook = std::move(h);
  }
  Hook Get() {
    std::lock_guard guard(lock);
    return hook;
  }
};

// Function-local statics: each slot is built on first use with thread-safe initialisation and
// shared by the whole process, so a hook set by one caller applies to every caller.
HookSlot<ForegroundHook>& ForegroundSlot() {
  static HookSlot<ForegroundHook> slot;
  return slot;
}

HookSlot<DelayHook>& DelaySlot() {
  static HookSlot<DelayHook> slot;
  return slot;
}

}  // namespace

// Keeps each non-loopback interface whose hardware address has exactly six bytes, in the order
// given and whatever its up or running state. Each byte becomes two upper-case hex digits joined
// by dashes, e.g. 00 1A 2B 3C 4D 5E gives 00-1A-2B-3C-4D-5E.
std::vector<std::string> AdapterAddresses(const std::vector<quillon::platform::NetworkInterface>& interfaces) {
  std::vector<std::string> out;
  for (const auto& i : interfaces) {
    if (i.loopback || i.hardware_address.size() != 6) continue;
    std::string mac;
    for (unsigned char b : i.hardware_address) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", b);
      if (!mac.empty()) mac += '-';
      mac += hex;
    }
    out.push_back(mac);
  }
  return out;
}

bool HasConnectedRoute(const std::vector<quillon::platform::NetworkInterface>& interfaces,
                       const quillon::platform::RouteTables& routes) {
  // Only interfaces that are up, running and not loopback can carry a route that counts.
  std::set<std::string> connected;
  for (const auto& i : interfaces) {
    if (!i.loopback && i.up && i.running) connected.insert(i.name);
  }
  std::istringstream v4(routes.ipv4);
  std::string line;
  std::getline(v4, line);  // column titles
  // Any up route on a connected interface counts, not only a default route; field 0 is the
  // interface and field 3 the flags.
  while (std::getline(v4, line)) {
    auto f = Fields(line);
    if (f.size() >= 4 && connected.count(f[0]) && RouteUp(f[3])) return true;
  }
  std::istringstream v6(routes.ipv6);
  // The IPv6 table has no title line: field 0 is the destination as 32 hex digits, field 8 the
  // flags and field 9 the interface.
  while (std::getline(v6, line)) {
    auto f = Fields(line);
    if (f.size() < 10 || !connected.count(f[9]) || !RouteUp(f[8])) continue;
    const std::string& dest = f[0];
    // fe80::/10 covers destinations whose third hex digit is 8 to b. These link-local routes and
    // ff multicast routes are skipped, so an interface with only these gives false.
    bool link_local = dest.size() >= 3 && dest.compare(0, 2, "fe") == 0 && (dest[2] >= '8' && dest[2] <= 'b');
    bool multicast = dest.compare(0, 2, "ff") == 0;
    if (!link_local && !multicast) return true;
  }
  // Empty tables also end here and give false.
  return false;
}

std::string DesktopEntry(const std::filesystem::path& target, std::string_view arguments,
                         const std::filesystem::path& working_folder, std::string_view name) {
  // The arguments are appended as given, without quoting; the whole line then has % doubled, and
  // after that its backslashes and line breaks escaped.
  std::string exec = ExecProgram(target.string());
  if (!arguments.empty()) exec += " " + std::string(arguments);
  std::string out = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(name) + "\nExec=" +
                    EscapeValue(EscapePercent(exec)) + "\n";
  // Path is written only for a non-empty working folder.
  if (!working_folder.empty()) out += "Path=" + EscapeValue(working_folder.string()) + "\n";
  out += "Terminal=false\n";
  return out;
}

// The extension test ignores case: a.LNK becomes a.desktop, a.desktop is kept, and any other name
// gets .desktop appended, so a.txt becomes a.txt.desktop.
std::filesystem::path DesktopEntryPath(const std::filesystem::path& link_file) {
  std::filesystem::path out = link_file;
  std::string ext = out.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".lnk") {
    out.replace_extension(".desktop");
  } else if (ext != ".desktop") {
    out += ".desktop";
  }
  return out;
}

std::string EventLogLine(const std::tm& t, std::string_view text_a, std::string_view text_b) {
  char stamp[32];
  // tm_year counts from 1900 and tm_mon from 0, so both are corrected. The stamp is fourteen
  // digits for year, month, day, hour, minute and second, with no separators.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return std::string(stamp) + " : " + std::string(text_a) + " : " + std::string(text_b) + ". \n";
}

std::string GetStanderMAC(int index) {
  // Adapters are listed afresh on each call, so an index means the same adapter only while the
  // interface list is unchanged; a negative or too-large index gives an empty string.
  auto all = AdapterAddresses(quillon::platform::ListNetworkInterfaces());
  if (index < 0 || static_cast<size_t>(index) >= all.size()) return {};
  return all[static_cast<size_t>(index)];
}

bool InternetConnected() {
  return HasConnectedRoute(quillon::platform::ListNetworkInterfaces(), quillon::platform::ReadRouteTables());
}

bool CreateLink(const std::filesystem::path& target, std::string_view arguments,
                const std::filesystem::path& working_folder, const std::filesystem::path& link_file) {
  // An empty link path is refused here; DesktopEntryPath would otherwise turn it into a bare
  // ".desktop".
  if (link_file.empty()) return false;
  const std::filesystem::path path = DesktopEntryPath(link_file);
  // The Name desktops show is the stem of the file actually written, so True.lnk yields Name=True.
  if (!quillon::platform::WriteFileBytes(path, DesktopEntry(target, arguments, working_folder, path.stem().string()))) {
    return false;
  }
  // Desktops start only entries marked executable.
  std::error_code ec;
  // The error_code overload keeps a failure here from throwing; the result reports only whether
  // the entry was written.
  std::filesystem::permissions(path,
                               std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                   std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add, ec);
  return true;
}

bool WriteEventLog(const std::filesystem::path& file, std::string_view text_a, std::string_view text_b) {
  // The stamp uses local time, and localtime_r fills a caller-owned tm, so concurrent callers
  // share no static buffer.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string line = EventLogLine(local, text_a, text_b);
  // O_APPEND moves to the end before each write, and O_CREAT makes a new file with mode 0644 less
  // the umask. In a missing folder open fails and the call returns false.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // One write of the whole line: concurrent writers never interleave lines.
  ssize_t n;
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  // A short write counts as failure, and so does a failing close even when every byte went out.
  bool ok = n == static_cast<ssize_t>(line.size());
  return ::close(fd) == 0 && ok;
}

bool OLERegister(const std::filesystem::path& library, int mode) {
  std::error_code ec;
  // A file path, never a name looked up in the library search path.
  if (library.empty() || !std::filesystem::is_regular_file(library, ec)) return false;
  // absolute() yields a path containing a slash, which makes dlopen load that file directly
  // instead of searching for it.
  const std::string path = std::filesystem::absolute(library, ec).string();
  if (ec) return false;
  // Kept loaded after the call: a library that brings Qt or other C++
  // libraries with it cannot be unloaded safely in the middle of a process
  // (their global state would be torn away or orphaned).
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) return false;
  using Entry = std::int32_t (*)();
  // Mode 1 calls DllRegisterServer; any other mode, including 0 and negatives, calls
  // DllUnregisterServer.
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, mode == 1 ? "DllRegisterServer" : "DllUnregisterServer"));
  // Success needs the symbol to exist and return 0; any other return value gives false.
  bool ok = entry && entry() == 0;
  ::dlclose(handle);
  return ok;
}

void SetForegroundHook(ForegroundHook hook) { ForegroundSlot().Set(std::move(hook)); }

// Without a hook this does nothing and returns false.
bool ForceForegroundWindow(std::uintptr_t window) {
  auto hook = ForegroundSlot().Get();
  return hook ? hook(window) : false;
}

void SetDelayHook(DelayHook hook) { DelaySlot().Set(std::move(hook)); }

int Delay(std::uint32_t milliseconds) {
  // A wait above INT_MAX milliseconds returns at once, with no sleep and no hook call. The result
  // is 0 in every case.
  if (milliseconds > static_cast<std::uint32_t>(INT_MAX)) return 0;
  if (auto hook = DelaySlot().Get()) {
    hook(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  return 0;
}

void GetUserDir(std::int32_t, std::int32_t) {}

}  // namespace kz
