// Links into the provider's web portal. Pages of the account portal are
// opened with a query signed by a time-limited digest, so that the portal
// knows the account without a second login.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/config/server_settings.h"

namespace quillon {

// Seconds since 1970-01-01 00:00:00 UTC.
using TUnixClock = std::function<std::int64_t()>;
std::int64_t UnixNow();

// The signed query for portal identifier `pid` at `unix_time`:
//   t = unix_time as decimal text,
//   c = the first 10 digits of MD5Hex(t + word),
//   h = MD5Hex(pid + c + t + seed),
// and the result is the Base64 text (one line) of
// "&h=" h "&u=" pid "&t=" t "&c=" c.
std::string BuildSignedQuery(std::string_view pid, std::int64_t unix_time, std::string_view word,
                             std::string_view seed);

// The portal's pages. Formats come from the configuration and are filled
// with FillPercentS, never by a printf-style formatter: a format without
// "%s" is returned as it is.
class TPortalLinks {
 public:
  explicit TPortalLinks(TServerSettings settings, TUnixClock clock = UnixNow);

  // The format filled with the signed query of `pid` (seed VDS_MD5_Seed).
  std::string BuildSignedURL(std::string_view pid, std::string_view url_format) const;
  // QuillonAccount filled with the URL-encoded page, "&hash=" and the signed
  // query.
  std::string GetAccountPageURL(std::string_view pid) const;
  std::string GetAssistantPageURL(std::string_view pid) const;
  std::string GetBuyPageURL(std::string_view pid) const;
  // The signed FavorableURL followed by the URL-encoded ticket page.
  std::string GetTicketPageURL(std::string_view pid) const;
  std::string GetOnlineURL() const;

  enum class TStatusKind { Total = 0, Succeeded = 1, Failed = 2 };
  // The trimmed WebHistory format filled with the PID, the access code, the
  // message id of a send record (the send log knows it) and the state word
  // "total", "succ" or "fail". The link is also written to Error.Log.
  std::string GetStatusPageURL(std::string_view pid, std::string_view msg_id, TStatusKind kind) const;

 private:
  std::string PortalPage(std::string_view pid, std::string_view page) const;

  TServerSettings settings_;
  TUnixClock clock_;
};

}  // namespace quillon
