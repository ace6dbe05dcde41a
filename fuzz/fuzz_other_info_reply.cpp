// The account information of action 250, read and applied at login.
#include "core/config/login_state.h"
#include "core/config/status_names.h"
#include "core/services/action_codec.h"
#include "fuzz_support.h"

using namespace quillon;

// Any bytes are parsed into a reply and applied to a fresh login state and status list; then each
// listed state's ID is looked up, results discarded, so these calls only need to return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TOtherInfoReply info = ParseOtherInfoReply(fuzz::AsText(data, size));
  T3GInfo login;
  TStatusNameList states;
  ApplyOtherInfoReply(info, login, states);
  if (info.States) {
    for (const TSMSStatusInfo& state : *info.States) (void)states.NameOf(state.ID);
  }
  return 0;
}
