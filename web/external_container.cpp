/*
 * Connects a web page to TMyExternal over Qt WebChannel. The constructor fills missing services
 * with the environment's defaults and builds TMyExternal. It then injects qwebchannel.js and a
 * shim that defines window.external at document creation, and registers a TWebJSBridge as
 * "external" on a channel the container owns. Page calls travel from the shim over the channel to
 * the bridge, which re-checks the page's current origin before reaching TMyExternal. The
 * destructor takes the channel and script off the page and deletes the bridge if it still exists.
 */
#include "web/external_container.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <stdexcept>

#include "core/config/error_log.h"
#include "web/material_download.h"
#include "web/mms_more_window.h"
#include "web/web_environment.h"

namespace quillon {

namespace {

constexpr const char* kScriptName = "quillon-external";

// What the page talks to over the channel. Every call is checked against
// the page's current origin: the channel's transport is there for any
// page the browser shows.
class TWebJSBridge : public QObject {
  Q_OBJECT
 public:
  // trusted_ refers to the container's own list, so the bridge must not outlive its container; the
  // container's destructor deletes it.
  TWebJSBridge(TMyExternal& external, QWebEngineView* browser, const std::vector<std::string>& trusted)
      : external_(external), browser_(browser), trusted_(trusted) {}

 public slots:
  // Empty, or why the call failed: the page's promise is rejected with it.
  QString GetData(const QString& url, const QString& type, const QString& desc) {
    // A refused call answers empty, which the shim turns into a resolved promise, the same as a
    // success.
    if (!Allowed("GetData")) return {};
    return QString::fromStdString(external_.GetData(url.toStdString(), type.toStdString(), desc.toStdString()));
  }
  QString DataMarket(const QString& text) {
    if (!Allowed("DataMarket")) return {};
    return QString::fromStdString(external_.DataMarket(text.toStdString()));
  }
  void SetFormHandle(int id) {
    if (Allowed("SetFormHandle")) external_.SetFormHandle(id);
  }

 private:
  bool Allowed(const char* method) const {
    // The address is read at call time; once the view is gone the URL is empty, and IsTrustedPage
    // decides on that.
    const std::string url = browser_ ? browser_->page()->url().toString().toStdString() : std::string();
    if (IsTrustedPage(trusted_, url)) return true;
    WriteErrorLog(std::string("脚本对象: 已忽略不受信任页面 \"") + url + "\" 的调用 " + method);
    return false;
  }

  TMyExternal& external_;
  QPointer<QWebEngineView> browser_;
  const std::vector<std::string>& trusted_;
};

// Defines window.external on pages of a trusted origin (and takes the
// browser's own away elsewhere). Calls made before the channel is up wait
// in order.
QString ShimScript(const std::vector<std::string>& trusted) {
  QJsonArray origins;
  for (const std::string& origin : trusted) origins.append(QString::fromStdString(origin));
  // Compact JSON makes the list a JavaScript array literal, with each origin quoted, spliced in at
  // %1. The shim compares window.location.origin to the entries exactly, so each entry must be
  // written in that form.
  const QString list = QString::fromUtf8(QJsonDocument(origins).toJson(QJsonDocument::Compact));
  return QStringLiteral(R"JS(
(function () {
  var trusted = %1;
  if (trusted.indexOf(window.location.origin) < 0 || typeof qt === 'undefined' || !qt.webChannelTransport) {
    Object.defineProperty(window, 'external', { value: undefined, configurable: false, writable: false });
    return;
  }
  var target = null, waiting = [];
  // A promise of the call: rejected with the program's text when it failed.
  function call(name, args) {
    return new Promise(function (resolve, reject) {
      function run() {
        target[name].apply(target, args.concat([function (failure) {
          if (failure) reject(new Error(failure)); else resolve();
        }]));
      }
      if (target) run(); else waiting.push(run);
    });
  }
  var external = Object.freeze({
    GetData: function (url, type, desc) { return call('GetData', [String(url), String(type), String(desc)]); },
    DataMarket: function (text) { return call('DataMarket', [String(text)]); },
    SetFormHandle: function (id) { return call('SetFormHandle', [Number(id) | 0]); }
  });
  Object.defineProperty(window, 'external', { value: external, configurable: false, writable: false });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    target = channel.objects.external;
    for (var i = 0; i < waiting.length; ++i) waiting[i]();
    waiting = [];
  });
})();
)JS")
      .arg(list);
}

QString ChannelLibrary() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  // A missing resource makes the container's constructor throw.
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("qwebchannel.js is missing from Qt WebChannel");
  return QString::fromUtf8(file.readAll());
}

}  // namespace

TNulWBContainer::TNulWBContainer(QWebEngineView* browser) : browser_(browser) {
  if (!browser) throw std::invalid_argument("A browser host needs a browser.");
}

TNulWBContainer::~TNulWBContainer() = default;

// Delegates with no services, so each one gets its default below; with no TrustedOrigins service
// the list is empty and no page gets window.external.
TExternalContainer::TExternalContainer(QWebEngineView* browser)
    : TExternalContainer(browser, {}, WebEnvironment().TrustedOrigins ? WebEnvironment().TrustedOrigins()
                                                                        : std::vector<std::string>{}) {}

TExternalContainer::TExternalContainer(QWebEngineView* browser, TMyExternal::Services services,
                                       std::vector<std::string> trusted)
    : TNulWBContainer(browser), trusted_(std::move(trusted)) {
  if (!services.Target) services.Target = WebEnvironment().Target;
  if (!services.ShowMoreWindow) services.ShowMoreWindow = ShowMMSMoreWindow;
  if (!services.CloseMoreWindow) services.CloseMoreWindow = CloseMMSMoreWindow;
  if (!services.Download) {
    const TWebEnvironment& environment = WebEnvironment();
    // Without a dispatcher no downloader is made, and Download stays empty for TMyExternal.
    if (environment.dispatcher) {
      downloader_ = std::make_unique<TMaterialDownloader>(*environment.dispatcher, environment.Download);
      // The raw pointer stays valid: downloader_ is declared before external_, so it is destroyed
      // after the TMyExternal that holds this lambda.
      services.Download = [downloader = downloader_.get()](const std::string& url, const std::string& name,
                                                           TDownloadDone done) {
        return downloader->Start(url, name, std::move(done));
      };
    }
  }
  external_ = std::make_unique<TMyExternal>(std::move(services));

  QWebEngineScript script;
  script.setName(QString::fromLatin1(kScriptName));
  // DocumentCreation in the main world defines window.external before the page's own scripts run,
  // where they can see it; subframes get nothing.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(ChannelLibrary() + QStringLiteral("\n") + ShimScript(trusted_));

  channel_ = std::make_unique<QWebChannel>();
  // The bridge has no parent: bridge_ tracks it as a QPointer, and the destructor deletes it.
  auto* bridge = new TWebJSBridge(*external_, browser, trusted_);
  bridge_ = bridge;
  channel_->registerObject(QStringLiteral("external"), bridge);
  QWebEnginePage* page = browser->page();
  // The script takes effect for documents created from now on.
  page->scripts().insert(script);
  page->setWebChannel(channel_.get());
}

TExternalContainer::~TExternalContainer() {
  // browser_ is a QPointer: if the view was destroyed first, there is no page to clean and only
  // the bridge is freed.
  if (browser_) {
    QWebEnginePage* page = browser_->page();
    page->setWebChannel(nullptr);
    // Removes, by name, every script inserted under kScriptName.
    for (const QWebEngineScript& script : page->scripts().find(QString::fromLatin1(kScriptName))) {
      page->scripts().remove(script);
    }
  }
  // A page may have asked the object to delete itself (every QObject's
  // deleteLater is reachable over the channel): delete it only when it is
  // still there.
  if (bridge_) {
    channel_->deregisterObject(bridge_);
    delete bridge_.data();
  }
}

// Forwards to TMyExternal, which stores the id that DataMarket delivers to.
void TExternalContainer::SetFormHandle(int id) { external_->SetFormHandle(id); }

}  // namespace quillon

#include "external_container.moc"
