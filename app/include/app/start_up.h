// The main window's start-up steps that need no window: where the user's
// files live, and the login state completed from the login's results.
#pragma once

#include <string>
#include <string_view>

#include "app/login_service.h"
#include "core/config/login_state.h"

namespace quillon {

// The program folder's "Data/" folder + the JID + "/". The JID must have
// passed IsSafePathSegment.
std::string UserDirOf(const std::string& program_dir, std::string_view jid);

// The login state as the main window completes it after the login: every
// value that the identity login returned non-empty (`results`, nothing for
// a command-line start) replaces its slot; HasModule2 "Y" when there is an
// SMS module account, else "N"; the user folder; the operator prefixes
// that are still empty get the defaults; the version and host name.
void CompleteLoginState(T3GInfo& login, const TLoginResults* results, const std::string& program_dir);

// The close query's answer.
struct TCloseDecision {
  enum class Kind {
    kRefuse,  // show `Text`; the window stays
    kAsk,     // ask `Text` ("退出" or "取消")
    kClose,   // close without asking
  };
  Kind kind = Kind::kClose;
  std::string Text;
};

// A worksheet import refuses the close. A login run always asks, with the
// warning text while a send runs; a command-line run closes without asking
// unless a send runs, since ending would cut the send short.
TCloseDecision DecideClose(bool excel_import_running, bool send_running, bool command_line_run);

}  // namespace quillon
