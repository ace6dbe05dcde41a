// quillon-demo-home: prepares a program folder in which quillon runs
// against a provider at the given address (the demo's simulator): its
// services, and every provider page the program opens at the simulator's
// demo pages.
//
//   quillon-demo-home <program folder> <provider address, http://host:port>
//                     [the updater's public key, a line of UpdatePublicKeys]
#include <filesystem>
#include <iostream>
#include <string>

#include "app/demo_home.h"
#include "platform/file_io.h"
#include "tools/provider_sim/simulator.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: quillon-demo-home <program folder> <provider address> [update public key]\n";
    return 2;
  }
  std::string home = argv[1];
  if (!home.ends_with('/')) home += '/';
  std::string base = argv[2];
  while (base.ends_with('/')) base.pop_back();

  quillon::TServerSettings settings;
  settings.Server = base;
  settings.SMSWS = base + "/SMSWS.asmx";
  settings.VDS3rdURL = base + "/Service_VDS3rd.asmx";
  quillon::sim::PointWebAddressesAtDemo(base, settings);
  if (argc == 4) settings.UpdatePublicKeys = argv[3];
  // The databases an installation carries lie beside this program.
  const std::string installed = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  std::string error;
  if (!quillon::PrepareProgramFolder(home, settings, installed, &error)) {
    std::cerr << "quillon-demo-home: " << error << "\n";
    return 1;
  }
  if (!quillon::platform::WriteFileAtomically(home + "web.ini", quillon::sim::DemoWebIni(base))) {
    std::cerr << "quillon-demo-home: cannot write " << home << "web.ini\n";
    return 1;
  }
  std::cout << "quillon-demo-home: " << home << " uses the provider at " << base << "\n";
  return 0;
}
