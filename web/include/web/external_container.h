// The host the program installs on an embedded browser showing a provider
// page. TExternalContainer publishes the script object (TMyExternal) on a
// web channel and gives the page `window.external` with exactly GetData,
// DataMarket and SetFormHandle, but only while the page's main frame is on
// a trusted origin (web_environment.h): on any other page `window.external`
// is absent and calls that reach the object anyway are ignored.
#pragma once

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "web/script_object.h"

class QObject;
class QWebChannel;
class QWebEngineView;

namespace quillon {

class TMaterialDownloader;

// Attaches to a browser, which must be given (std::invalid_argument
// otherwise); the view keeps its own behaviour.
class TNulWBContainer {
 public:
  explicit TNulWBContainer(QWebEngineView* browser);
  virtual ~TNulWBContainer();
  TNulWBContainer(const TNulWBContainer&) = delete;
  TNulWBContainer& operator=(const TNulWBContainer&) = delete;

  QWebEngineView* Browser() const { return browser_; }

 protected:
  QPointer<QWebEngineView> browser_;
};

class TExternalContainer : public TNulWBContainer {
 public:
  // With the web environment's trusted origins, the material window, the
  // registered MMS target and downloads through the environment's
  // dispatcher.
  explicit TExternalContainer(QWebEngineView* browser);
  TExternalContainer(QWebEngineView* browser, TMyExternal::Services services, std::vector<std::string> trusted);
  // Takes the channel and the scripts off the page.
  ~TExternalContainer() override;

  // The DataMarket receiver (a TProfessionReceiverRegistration's id).
  void SetFormHandle(int id);
  TMyExternal& External() { return *external_; }
  const std::vector<std::string>& Trusted() const { return trusted_; }

 private:
  std::vector<std::string> trusted_;
  std::unique_ptr<TMaterialDownloader> downloader_;
  std::unique_ptr<TMyExternal> external_;
  std::unique_ptr<QWebChannel> channel_;
  QPointer<QObject> bridge_;
};

}  // namespace quillon
