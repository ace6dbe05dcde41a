/*
 * Builds the links into the account portal and the send-status page. A signed query binds a portal
 * identifier to a Unix time through two MD5 values over a configured word and seed; it is
 * Base64-encoded and substituted into the configured URL formats. TPortalLinks reads the time from
 * its injected clock on every call, so a test can fix it. The status link is filled from plain
 * fields instead and is written to the error log.
 */
#include "core/services/portal_links.h"

#include <chrono>

#include "core/config/error_log.h"
#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/services/base64.h"

namespace quillon {

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The portal checks t against its own clock, which counts real Unix time;
// taking the local wall clock as UTC+8 would shift t by the host's offset
// on any machine outside that zone.
std::string BuildSignedQuery(std::string_view pid, std::int64_t unix_time, std::string_view word,
                             std::string_view seed) {
  std::string t = std::to_string(unix_time);
  // c depends only on the time and the word, so two identifiers signed in the same second share
  // it. h covers the identifier, c, the time and the seed.
  std::string c = MD5Hex(t + std::string(word)).substr(0, 10);
  std::string h = MD5Hex(std::string(pid) + c + t + std::string(seed));
  std::string query = "&h=" + h + "&u=" + std::string(pid) + "&t=" + t + "&c=" + c;
  // The whole query, leading "&" included, is encoded as one Base64 string, which callers insert
  // into a URL without further escaping.
  return Base64Encode(query);
}

TPortalLinks::TPortalLinks(TServerSettings settings, TUnixClock clock)
    : settings_(std::move(settings)), clock_(std::move(clock)) {}

std::string TPortalLinks::BuildSignedURL(std::string_view pid, std::string_view url_format) const {
  return FillPercentS(url_format,
                      {BuildSignedQuery(pid, clock_(), settings_.PortalLinkWord, settings_.VDS_MD5_Seed)});
}

std::string TPortalLinks::PortalPage(std::string_view pid, std::string_view page) const {
  // The page path is percent-encoded ("?" becomes %3F, "=" %3D, "&" %26), then the signed query
  // follows "&hash=", and the result fills the QuillonAccount format.
  std::string query = URLEncodeText(page, false) + "&hash=" +
                      BuildSignedQuery(pid, clock_(), settings_.PortalLinkWord, settings_.VDS_MD5_Seed);
  return FillPercentS(settings_.QuillonAccount, {query});
}

std::string TPortalLinks::GetAccountPageURL(std::string_view pid) const {
  return PortalPage(pid, "index.php?m=acc&a=index");
}

std::string TPortalLinks::GetAssistantPageURL(std::string_view pid) const {
  return PortalPage(pid, "index.php?m=acc_mishu&a=index");
}

std::string TPortalLinks::GetBuyPageURL(std::string_view pid) const {
  return PortalPage(pid, "index.php?m=entbuy&a=buyprodo&pro_id=12");
}

std::string TPortalLinks::GetTicketPageURL(std::string_view pid) const {
  // Here the signed query fills FavorableURL itself, and the encoded ticket page is appended after
  // the filled format rather than substituted into it.
  return BuildSignedURL(pid, settings_.FavorableURL) + URLEncodeText("index.php?m=acc&a=ticket", false);
}

std::string TPortalLinks::GetOnlineURL() const { return settings_.OnlineURL; }

std::string TPortalLinks::GetStatusPageURL(std::string_view pid, std::string_view msg_id,
                                           TStatusKind kind) const {
  // For a kind outside these three cases, state stays empty.
  std::string_view state;
  switch (kind) {
    case TStatusKind::Total: state = "total"; break;
    case TStatusKind::Succeeded: state = "succ"; break;
    case TStatusKind::Failed: state = "fail"; break;
  }
  // WebHistory is trimmed before filling; its four %s receive the identifier, access code, message
  // id and state in that order.
  std::string url = FillPercentS(Trim(settings_.WebHistory), {pid, settings_.AccessCode, msg_id, state});
  // Every call logs the link it returns.
  WriteErrorLog("发送状态页面: " + url);
  return url;
}

}  // namespace quillon
