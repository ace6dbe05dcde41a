// Deployment data of the account features that "IMServerCfg.db" does not
// carry: one place, with the defaults every build uses.
#pragma once

#include <string>

namespace quillon {

struct TProviderSettings {
  // The five-letter word mixed into the check value of the signed portal
  // links; it must equal the one the provider's portal expects.
  std::string PortalLinkWord = "Kvzdr";
  // The provider's telephone number and web address, named in the balance
  // notices.
  std::string ServicePhone = "400-800-6655";
  std::string ServiceWebsite = "www.quillon.example";
};

}  // namespace quillon
