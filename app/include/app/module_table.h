// The modules of the main window: which panel each page docks into, what
// the bottom line says when it is chosen, which buttons lead to it.
#pragma once

#include <span>

namespace quillon {

enum TModuleId : int {
  kModuleMyOption = 0,     // account options
  kModuleCustomers = 1,    // address book
  kModuleGroupSend = 2,
  kModuleReceive = 3,      // receive box
  kModuleImport = 4,       // Access database import
  kModuleAccount = 5,      // account portal (web)
  kModulePersonal = 6,     // personalised send
  kModuleHistory = 7,
  kModuleMms = 8,
  kModuleWapPush = 9,
  kModuleMarket = 10,      // marketing send
  kModuleBirthday = 11,
  kModuleOnline = 12,      // online service in the browser, no page
  kModuleOffers = 13,      // offers portal (web), on the account page's panel
};
inline constexpr int kModuleCount = 14;

struct TModuleInfo {
  int Id;
  const char* Panel;       // object name of the panel the page docks into; nullptr: no page
  const char* BottomWord;  // shown after "当前选择："; nullptr: the bottom line stays
  bool Locked;             // disabled while a send runs (the navigation lock)
};

// The row of a module id 0..13; nullptr for any other id.
const TModuleInfo* FindModule(int id);

struct TModuleButtonInfo {
  const char* Name;     // object name
  const char* Caption;
  int Module;           // -1: not a module (the exit button)
  bool Visible;
};

// Every button of the button bar, the visible ones in their order first.
std::span<const TModuleButtonInfo> ModuleButtons();

// The order in which the pages are closed and freed when the window closes.
std::span<const int> ModuleCloseOrder();

}  // namespace quillon
