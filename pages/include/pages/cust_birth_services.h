// The provider side of the birthday page: the blacklist and content checks
// (single and batched), the balance, the liveness test, the agent and the
// user's send-list files and signatures, all over one send environment.
#pragma once

#include "core/send/send_env.h"
#include "pages/cust_birth_controller.h"

namespace quillon {

// Fills Login, Settings, Clock, CheckBlacklist, CheckContent,
// CheckContentBatched, CheckBalance, Ping, NewAgent, SendListPath,
// LoadMarks and AddMark; the window's part stays as it is. `dispatcher`
// carries the agents' callbacks and outlives them.
void FillBirthProviderServices(TCustBirthController::Services& services, TSendEnv env, Dispatcher& dispatcher);

}  // namespace quillon
