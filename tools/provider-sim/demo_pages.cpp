// The demo's provider pages and MMS material, built into the simulator from
// tools/provider-sim/demo/ (the build makes the table of its files), and
// the addresses that lead a program folder to them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sim_core.h"
#include "tools/provider_sim/simulator.h"

// The files' bytes, quillon_sim_demo_<n> and quillon_sim_demo_<n>_size.
#include "demo_files.inc"

namespace quillon::sim {

namespace {

struct DemoEntry {
  const char* name;
  const unsigned char* bytes;
  const unsigned long* size;
};

constexpr DemoEntry kDemoEntries[] = {
#include "demo_entries.inc"
};

std::string Trimmed(std::string base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  return base_url + "/demo/";
}

}  // namespace

std::optional<std::string> DemoFile(const std::string& name) {
  for (const DemoEntry& entry : kDemoEntries) {
    if (name == entry.name) return std::string(reinterpret_cast<const char*>(entry.bytes), *entry.size);
  }
  return std::nullopt;
}

void PointWebAddressesAtDemo(const std::string& base_url, quillon::TServerSettings& settings) {
  const std::string demo = Trimmed(base_url);
  // The portal pages come with their page and signed query as "%s".
  settings.QuillonAccount = demo + "portal.html?%s";
  settings.FavorableURL = demo + "offers.html?%s";
  settings.WebHistory = demo + "status.html?pid=%s&accesscode=%s&msgid=%s&state=%s";
  settings.OnlineURL = demo + "service.html";
  settings.UserRegister = demo + "register.html";
  settings.VDS_GetPasswordURL = demo + "password.html";
}

std::string DemoWebIni(const std::string& base_url) {
  const std::string demo = Trimmed(base_url);
  return "[Profession]\r\nurl=" + demo + "trades.html\r\n[MMSMaterial]\r\nurl=" + demo + "material.html\r\n";
}

}  // namespace quillon::sim
