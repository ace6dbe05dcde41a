/*
 * Lists network interfaces by merging the several getifaddrs entries each interface has into one
 * record per name. It also reads the kernel's IPv4 and IPv6 routing tables as raw text.
 */
#include "platform/network.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/file_io.h"

namespace quillon::platform {

std::vector<NetworkInterface> ListNetworkInterfaces() {
  ifaddrs* raw = nullptr;
  // A failing getifaddrs yields an empty list, not an error.
  if (::getifaddrs(&raw) != 0) return {};
  // freeifaddrs runs on every return path once the list exists.
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> list(raw, &::freeifaddrs);

  std::map<std::string, NetworkInterface> by_name;
  for (ifaddrs* a = list.get(); a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    // getifaddrs gives one entry per address, so entries with the same name land in one record and
    // each entry rewrites the flags.
    NetworkInterface& i = by_name[a->ifa_name];
    i.name = a->ifa_name;
    i.up = a->ifa_flags & IFF_UP;
    i.running = a->ifa_flags & IFF_RUNNING;
    i.loopback = a->ifa_flags & IFF_LOOPBACK;
    // if_nametoindex is only a fallback; an AF_PACKET entry's own index replaces it.
    if (i.index == 0) i.index = ::if_nametoindex(a->ifa_name);
    if (a->ifa_addr && a->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
      // The reported length is clamped to the array's size, so the copy never reads past sll_addr.
      size_t n = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
      i.hardware_address.assign(reinterpret_cast<const char*>(ll->sll_addr), n);
      i.index = static_cast<unsigned>(ll->sll_ifindex);
    }
  }
  std::vector<NetworkInterface> out;
  for (auto& [name, i] : by_name) out.push_back(std::move(i));
  // The map gave name order; the result is sorted by interface index instead.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  return out;
}

RouteTables ReadRouteTables() {
  // A missing or unreadable file gives empty text.
  return {ReadFileBytes("/proc/net/route").value_or(""), ReadFileBytes("/proc/net/ipv6_route").value_or("")};
}

}  // namespace quillon::platform
