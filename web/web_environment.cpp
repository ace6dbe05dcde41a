/*
 * Holds the process-wide web settings and decides which pages are trusted by comparing their
 * origins with a list. OriginOf reduces a URL to its scheme, host and any non-default port.
 * TrustedOrigins builds the list from a setting or, when the setting gives none, from the
 * configured page URLs and the assistant page. WebEngineCanStart tells whether the browser can
 * run, given the user id and its sandbox variables.
 */
#include "web/web_environment.h"

#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/config/fast_ini_file.h"
#include "core/config/paths.h"
#include "core/services/portal_links.h"

namespace quillon {

namespace {

TWebEnvironment& Environment() {
  static TWebEnvironment environment;
  return environment;
}

void AddOrigin(std::vector<std::string>& origins, const std::string& url) {
  std::string origin = OriginOf(url);
  // Addresses without an http or https origin are skipped, and each origin is kept once, in
  // first-seen order.
  if (!origin.empty() && std::find(origins.begin(), origins.end(), origin) == origins.end()) {
    origins.push_back(std::move(origin));
  }
}

}  // namespace

void SetWebEnvironment(TWebEnvironment environment) { Environment() = std::move(environment); }

const TWebEnvironment& WebEnvironment() { return Environment(); }

std::string OriginOf(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      parsed.host().isEmpty()) {
    return {};
  }
  QUrl origin;
  origin.setScheme(scheme);
  origin.setHost(parsed.host());
  const int port = parsed.port();
  if (port != -1 && port != (scheme == QLatin1String("http") ? 80 : 443)) origin.setPort(port);
  return origin.toString(QUrl::FullyEncoded).toStdString();
}

std::vector<std::string> TrustedOrigins(const std::string& setting, const std::string& web_ini_path,
                                        const std::string& assistant_url) {
  std::vector<std::string> origins;
  std::string item;
  // The loop runs one step past the end with a made-up separator so the last item is flushed.
  // Commas, blanks, tabs and semicolons all separate, and empty items between them are skipped.
  for (std::size_t i = 0; i <= setting.size(); ++i) {
    const char c = i < setting.size() ? setting[i] : ',';
    if (c == ',' || c == ' ' || c == '\t' || c == ';') {
      if (!item.empty()) AddOrigin(origins, item);
      item.clear();
    } else {
      item += c;
    }
  }
  // A setting that yields at least one origin replaces the fallback entirely.
  if (!origins.empty()) return origins;
  TFastIniFile ini(web_ini_path);
  for (const std::string& section : ini.ReadSections()) AddOrigin(origins, ini.ReadString(section, "url", ""));
  AddOrigin(origins, assistant_url);
  return origins;
}

std::vector<std::string> ConfiguredTrustedOrigins(const TServerSettings& settings) {
  const std::string web_ini = ProgramDir() + "web.ini";
  return TrustedOrigins(TFastIniFile(web_ini).ReadString("Web", "TrustedOrigins", ""), web_ini,
                        TPortalLinks(settings).GetAssistantPageURL(""));
}

bool WebEngineCanStart() {
  // As root, the sandbox must be off: either QTWEBENGINE_DISABLE_SANDBOX is non-empty and not "0",
  // or the Chromium flags contain --no-sandbox.
  if (::geteuid() != 0) return true;
  const char* disabled = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
  if (disabled && *disabled && std::string_view(disabled) != "0") return true;
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  return flags && std::string_view(flags).find("--no-sandbox") != std::string_view::npos;
}

bool IsTrustedPage(const std::vector<std::string>& origins, const std::string& url) {
  const std::string origin = OriginOf(url);
  // Only an exact origin match counts, so a different scheme, a different port or a longer host
  // fails.
  return !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
}

}  // namespace quillon
