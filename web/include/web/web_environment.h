// What every embedded provider page shares: the origins whose pages may use
// the script object, the dispatcher that brings downloads back to the
// window thread, and the bounds of a download. The program sets it once at
// its start; tests set their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/config/server_settings.h"
#include "web/material_download.h"
#include "web/mms_target.h"

namespace quillon {

class Dispatcher;

struct TWebEnvironment {
  // Without one, pages cannot download material (the kinds that need a
  // download are logged and refused).
  Dispatcher* dispatcher = nullptr;
  // Read each time a page gets its script object.
  std::function<std::vector<std::string>()> TrustedOrigins;
  TDownloadLimits Download;
  // The MMS frame pages fill; empty: CurrentMMSTarget.
  std::function<TMMSTarget*()> Target;
};

void SetWebEnvironment(TWebEnvironment environment);
const TWebEnvironment& WebEnvironment();

// "scheme://host[:port]" of an http or https address, as a browser writes
// a page's origin (lower case, the scheme's own port left out); empty for
// any other address.
std::string OriginOf(const std::string& url);

// The origins in `setting` (separated by "," or blanks, each an address or
// an origin) when it names any; else those of the "url" key of every
// section of `web_ini_path` and of `assistant_url`.
std::vector<std::string> TrustedOrigins(const std::string& setting, const std::string& web_ini_path,
                                        const std::string& assistant_url);
// TrustedOrigins of the program folder's "web.ini" (its setting is [Web]
// TrustedOrigins, beside the page addresses it names) and the settings'
// assistant page.
std::vector<std::string> ConfiguredTrustedOrigins(const TServerSettings& settings);

// Whether Qt WebEngine can start in this process. As root, Chromium runs
// only without its sandbox (QTWEBENGINE_DISABLE_SANDBOX, or --no-sandbox in
// QTWEBENGINE_CHROMIUM_FLAGS) and otherwise ends the whole program at its
// first page; the program never turns the sandbox off itself, so its web
// windows stay closed then and say why in Error.Log.
bool WebEngineCanStart();
// What shows in place of a provider page, and in the windows that would
// show one, when WebEngineCanStart() is false: why, and what the user can
// do about it.
inline constexpr const char* kWebPagesAsRootText =
    "以 root 用户运行时，程序中无法显示网页。请以普通用户身份运行 Quillon；如确需以 root 运行，"
    "请先设置环境变量 QTWEBENGINE_DISABLE_SANDBOX=1 再启动程序（这会关闭网页的沙箱保护，只宜用于信任的网页）。";

bool IsTrustedPage(const std::vector<std::string>& origins, const std::string& url);

}  // namespace quillon
