// The embedded page of the main window's account and offers modules: the
// provider's signed portal links, opened through a blank page so that the
// previous page never shows while the next one loads.
#pragma once

#include <QUrl>
#include <QWidget>

#include <string>

class QLabel;
class QWebEngineView;

namespace quillon {

class TfrmWebHome : public QWidget {
 public:
  explicit TfrmWebHome(QWidget* parent = nullptr);

  // "about:blank" first, then `url`; "正在加载网页,请稍候..." shows until
  // the page has loaded.
  void Open(const std::string& url);

  // nullptr where Qt WebEngine cannot start (WebEngineCanStart); a notice
  // then says why and what to do.
  QWebEngineView* EmbWBHome;
  QLabel* lbLoading;

 private:
  void OnLoaded();

  QUrl pending_;
};

}  // namespace quillon
