// The provider side of the pages that send through the personalised-send
// agent (the birthday and personalised pages): the blacklist and content
// checks (single and batched), the balance, the liveness test, the agent
// and the user's send-list files and signatures, all over one send
// environment.
#pragma once

#include "core/send/send_env.h"
#include "pages/agent_page_services.h"

namespace quillon {

// Fills Login, Settings, Clock, CheckBlacklist, CheckContent,
// CheckContentBatched, CheckBalance, Ping, NewAgent, SendListPath,
// LoadMarks and AddMark; the window's part stays as it is. `dispatcher`
// carries the agents' callbacks and outlives them.
void FillBirthProviderServices(TAgentPageServices& services, TSendEnv env, Dispatcher& dispatcher);

}  // namespace quillon
