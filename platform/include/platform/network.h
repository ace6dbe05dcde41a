// What the system knows about its network interfaces and routes.
#pragma once

#include <string>
#include <vector>

namespace quillon::platform {

struct NetworkInterface {
  std::string name;
  unsigned index = 0;
  bool up = false;       // administratively up
  bool running = false;  // has a carrier
  bool loopback = false;
  std::string hardware_address;  // raw bytes; empty when the interface has none
};

// All interfaces, ordered by their index.
std::vector<NetworkInterface> ListNetworkInterfaces();

// The kernel's route tables in their /proc text form; empty when unreadable.
struct RouteTables {
  std::string ipv4;  // /proc/net/route
  std::string ipv6;  // /proc/net/ipv6_route
};
RouteTables ReadRouteTables();

}  // namespace quillon::platform
