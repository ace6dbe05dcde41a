#include "web/web_views.h"

#include <QLabel>

#include "core/config/error_log.h"
#include "platform/module.h"
#include "web/web_environment.h"

namespace quillon {
namespace {

const TWebViews* started = nullptr;

}  // namespace

const TWebViews& WebViews() {
  if (started) return *started;
  const TWebViews* views = platform::ProgramModule(kWebViewsModule).Entry<TWebViewsEntry>(kWebViewsEntry)();
  // The module holds its own copy of the web code: it reaches the MMS
  // frame that this side registers through the environment.
  TWebEnvironment environment = WebEnvironment();
  if (!environment.Target) environment.Target = CurrentMMSTarget;
  views->Start(environment, InstalledErrorLog());
  started = views;
  return *started;
}

bool WebViewsLoaded() { return started != nullptr; }

QWidget* WebViewsMissingNotice(QWidget* parent, const std::string& reason) {
  WriteErrorLog(reason);
  auto* notice = new QLabel(QString::fromUtf8(kWebViewsMissingText), parent);
  notice->setObjectName(QStringLiteral("lbWebViewsMissing"));
  notice->setAlignment(Qt::AlignCenter);
  notice->setWordWrap(true);
  return notice;
}

}  // namespace quillon
