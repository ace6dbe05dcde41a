// What the send engine reads from the program around it: the login state
// and server settings (as snapshots, taken when a job or query needs them),
// the time-outs of its web-service calls, the clock, and how a thread gets
// its own connection to the user database.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/config/login_state.h"
#include "core/config/server_settings.h"
#include "core/db/sqlite.h"
#include "core/services/action_codec.h"
#include "core/services/local_time.h"
#include "core/services/smsws.h"

namespace quillon {

class AppContext;

struct TSendEnv {
  std::function<T3GInfo()> Login;
  std::function<TServerSettings()> Settings;
  TSoapTimeouts Timeouts;
  TLocalClock Clock = LocalNow;
  // Optional: binds the SMS web service for one call, given the calling
  // worker's stop token (which a binding should honour as Bind does).
  // Unset: the configured address with `Timeouts`.
  std::function<std::unique_ptr<SMSWSSoap>(std::stop_token)> BindService;

  // The user folder of the login, ending with "/".
  std::string UserDir() const;
  // A new connection to the user's "quillon.db" for the calling thread.
  db::Connection OpenUserDb() const;
  // Binds the service for one call. A stop request on `stop` (the calling
  // worker's) or on Timeouts.Stop ends a call under way at once, so that
  // closing a worker never waits for a slow or silent server.
  std::unique_ptr<SMSWSSoap> Bind(std::stop_token stop = {}) const;
  TActionAuth Auth() const;
  TLocalTime Now() const { return Clock(); }
};

// Reads the context's login state and settings at each use.
TSendEnv MakeSendEnv(AppContext& context, TSoapTimeouts timeouts = {});
// Fixed values, for tools and tests.
TSendEnv MakeSendEnv(T3GInfo login, TServerSettings settings, TSoapTimeouts timeouts = {});

}  // namespace quillon
