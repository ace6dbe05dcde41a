/*
 * Tests the system helpers with gtest, mostly through the data-only functions of system_internal.h
 * on fixed inputs. Each live call is then run once, where its answer depends on the machine. Files
 * are written under quillon::platform::TempDir folders and read back with Slurp. The window hooks
 * are process-wide, so the hook test clears each hook it sets before it finishes.
 */
#include "kzcommon/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "system_internal.h"

namespace kz {
namespace {

using quillon::platform::NetworkInterface;

std::string Slurp(const std::filesystem::path& p) {
  // A failed read yields text that no expected output contains, so a comparison fails and shows
  // that text instead of an empty optional.
  return quillon::platform::ReadFileBytes(p).value_or("<unreadable>");
}

// Fields follow the aggregate order of NetworkInterface: name, index, up, running, loopback,
// hardware address.
NetworkInterface Interface(std::string name, unsigned index, bool up, bool running, bool loopback,
                           std::string hw) {
  return {std::move(name), index, up, running, loopback, std::move(hw)};
}

TEST(Adapters, SixByteAddressesOfNonLoopbackInterfacesInOrder) {
  const std::vector<NetworkInterface> list = {
      Interface("lo", 1, true, true, true, std::string(6, '\0')),
      Interface("eth0", 2, true, true, false, std::string("\x00\x1A\x2B\x3C\x4D\x5E", 6)),
      Interface("tun0", 3, true, true, false, ""),
      Interface("ib0", 4, true, true, false, std::string(20, '\x11')),
      Interface("wlan0", 5, false, false, false, "\xF0\xDE\xF1\x0A\xBC\xFF"),
  };
  // lo is loopback, tun0 has no address and ib0 has 20 bytes, so only eth0 and wlan0 remain. wlan0
  // is down yet kept, because the up flag is not checked.
  EXPECT_EQ(AdapterAddresses(list), (std::vector<std::string>{"00-1A-2B-3C-4D-5E", "F0-DE-F1-0A-BC-FF"}));
  EXPECT_TRUE(AdapterAddresses({}).empty());

  // The live form answers in the same shape, or "" past the last adapter.
  const std::string first = GetStanderMAC(0);
  // An empty answer is accepted for a machine with no qualifying adapter.
  EXPECT_TRUE(first.empty() || std::regex_match(first, std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}"))) << first;
  EXPECT_EQ(GetStanderMAC(-1), "");
  EXPECT_EQ(GetStanderMAC(100000), "");
}

TEST(InternetConnected, NeedsAnInterfaceThatIsUpWithARoute) {
  const char* v4_header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  // Flags 0003 include the up bit; the 0002 in v4_down_route does not.
  const std::string v4_default = std::string(v4_header) + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  const std::string v4_lo = std::string(v4_header) + "lo\t0000007F\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n";
  const std::string v4_down_route = std::string(v4_header) + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n";
  // Both routes sit on an up eth0 with up flags, but fe80 is link-local and ff is multicast, so
  // neither counts.
  const std::string v6_link_local =
      "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n"
      "ff000000000000000000000000000000 08 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n";
  const std::string v6_global =
      "20010db8000000000000000000000000 40 00000000000000000000000000000000 00 "
      "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n";
  const auto eth_up = Interface("eth0", 2, true, true, false, "");
  const auto eth_no_carrier = Interface("eth0", 2, true, false, false, "");
  const auto eth_down = Interface("eth0", 2, false, false, false, "");
  const auto lo = Interface("lo", 1, true, true, true, "");
  // lo is never in the connected set, so its route in the loopback-only case is ignored. The
  // no-routes and unreadable-tables cases show that a title line alone, or empty text, gives
  // false.
  struct Case {
    const char* name;
    std::vector<NetworkInterface> interfaces;
    quillon::platform::RouteTables routes;
    bool connected;
  } cases[] = {
      {"default route", {lo, eth_up}, {v4_default, ""}, true},
      {"no carrier", {lo, eth_no_carrier}, {v4_default, ""}, false},
      {"interface down", {lo, eth_down}, {v4_default, ""}, false},
      {"loopback only", {lo}, {v4_lo, ""}, false},
      {"route not up", {eth_up}, {v4_down_route, ""}, false},
      {"no routes", {eth_up}, {v4_header, ""}, false},
      {"IPv6 link-local and multicast only", {eth_up}, {v4_header, v6_link_local}, false},
      {"IPv6 global route", {eth_up}, {v4_header, v6_global}, true},
      {"unreadable tables", {eth_up}, {"", ""}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasConnectedRoute(c.interfaces, c.routes), c.connected) << c.name;
  InternetConnected();  // the live form runs; its answer depends on the machine
}

TEST(CreateLink, WritesAnXdgDesktopEntry) {
  // In the first entry nothing needs quoting, so Exec is the path and the arguments joined by one
  // space. In the second, the space and $ force quotes, and $ gets a backslash that EscapeValue
  // then doubles. % becomes %%, and each newline, in both the arguments and the name, becomes \n.
  EXPECT_EQ(DesktopEntry("/opt/quillon/quillon", "-a b", "/opt/quillon", "Quillon"),
            "[Desktop Entry]\nType=Application\nName=Quillon\nExec=/opt/quillon/quillon -a b\n"
            "Path=/opt/quillon\nTerminal=false\n");
  // Reserved characters quoted, field codes and line breaks defused.
  EXPECT_EQ(DesktopEntry("/opt/my app/run$", "100%\nX=1", "", "a\nb"),
            "[Desktop Entry]\nType=Application\nName=a\\nb\nExec=\"/opt/my app/run\\\\$\" 100%%\\nX=1\n"
            "Terminal=false\n");
  struct Case {
    const char *given, *written;
  } paths[] = {{"/d/Quillon.lnk", "/d/Quillon.desktop"},
               {"/d/Quillon.LNK", "/d/Quillon.desktop"},
               {"/d/Quillon.desktop", "/d/Quillon.desktop"},
               {"/d/Quillon", "/d/Quillon.desktop"}};
  // Upper-case .LNK is renamed like .lnk, and a name without an extension gains .desktop.
  for (const auto& p : paths) EXPECT_EQ(DesktopEntryPath(p.given), p.written);

  quillon::platform::TempDir dir("kz-link");
  // The entry is named after the written file True.desktop, and the target path needs no quoting.
  ASSERT_TRUE(CreateLink("/usr/bin/true", "", dir.path(), dir / "True.lnk"));
  const auto file = dir / "True.desktop";
  EXPECT_EQ(Slurp(file), DesktopEntry("/usr/bin/true", "", dir.path(), "True"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the owner execute bit is checked, though CreateLink adds the group and others bits as
  // well.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // The missing folder makes the write fail, so no permissions are touched and the call returns
  // false.
  EXPECT_FALSE(CreateLink("/usr/bin/true", "", "", dir / "missing" / "x.lnk"));
}

TEST(WriteEventLog, AppendsOneLinePerCall) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  // Non-ASCII text passes through byte for byte. The fields are joined by " : ", and the line ends
  // with ". " and a newline.
  EXPECT_EQ(EventLogLine(t, "模块", "出错了"), "20240102030405 : 模块 : 出错了. \n");

  quillon::platform::TempDir dir("kz-event");
  const auto log = dir / "event.log";
  ASSERT_TRUE(WriteEventLog(log, "A", "first"));
  ASSERT_TRUE(WriteEventLog(log, "B", "second"));
  // Two calls leave two complete lines in call order, each with a 14-digit stamp.
  EXPECT_TRUE(std::regex_match(Slurp(log), std::regex("\\d{14} : A : first\\. \n\\d{14} : B : second\\. \n")))
      << Slurp(log);
  // open fails in a missing folder, which gives false.
  EXPECT_FALSE(WriteEventLog(dir / "no" / "event.log", "A", "B"));
}

TEST(OLERegister, CallsTheEntryOfTheMode) {
  quillon::platform::TempDir dir("kz-ole");
  // A regular file that is not a library passes the file checks and fails only at dlopen.
  ASSERT_TRUE(quillon::platform::WriteFileBytes(dir / "not-a-library.so", "text"));
  struct Case {
    std::filesystem::path library;
    int mode;
    bool ok;
  } cases[] = {
      {KZ_OLE_FIXTURE_REGISTER, 1, true},     // DllRegisterServer returns 0
      {KZ_OLE_FIXTURE_REGISTER, 0, false},    // DllUnregisterServer returns E_FAIL
      {KZ_OLE_FIXTURE_REGISTER, 2, false},    // any mode but 1 unregisters
      {KZ_OLE_FIXTURE_UNREGISTER, 1, false},  // no DllRegisterServer
      {KZ_OLE_FIXTURE_UNREGISTER, 0, true},
      {KZ_OLE_FIXTURE_UNREGISTER, -7, true},
      {dir / "not-a-library.so", 1, false},
      {dir / "missing.so", 0, false},
      {dir.path(), 0, false},
      {"", 1, false},
      {"libc.so.6", 0, false},  // a name, not a file: nothing is searched for
  };
  // A bare name such as libc.so.6 fails the is_regular_file check, which resolves it against the
  // working directory, before dlopen could search for it.
  for (const auto& c : cases) EXPECT_EQ(OLERegister(c.library, c.mode), c.ok) << c.library << " " << c.mode;
}

TEST(WindowHooks, PlainBehaviourWithoutHooksAndTheHookWithOne) {
  // This runs before any hook is set and expects no earlier test to have left one in place.
  EXPECT_FALSE(ForceForegroundWindow(42));
  std::uintptr_t seen = 0;
  SetForegroundHook([&](std::uintptr_t w) {
    seen = w;
    return true;
  });
  EXPECT_TRUE(ForceForegroundWindow(42));
  EXPECT_EQ(seen, 42u);
  // Clearing the hook restores the plain behaviour for later tests in the same process.
  SetForegroundHook(nullptr);
  EXPECT_FALSE(ForceForegroundWindow(42));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Delay(20), 0);
  // Without a delay hook, Delay really sleeps; the monotonic clock measures it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));

  std::vector<std::uint32_t> waits;
  SetDelayHook([&](std::uint32_t ms) { waits.push_back(ms); });
  EXPECT_EQ(Delay(1500), 0);
  EXPECT_EQ(Delay(0x80000000u), 0);  // too long: returns at once
  SetDelayHook(nullptr);
  // Only the 1500 ms wait reached the hook; 0x80000000 is above INT_MAX and returned before the
  // hook was called.
  EXPECT_EQ(waits, std::vector<std::uint32_t>{1500});

  GetUserDir(1, 2);  // kept for old callers; does nothing
}

}  // namespace
}  // namespace kz
