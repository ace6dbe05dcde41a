// The MMS page's material panel: the provider's MMS material page beside
// the message editor. Its script object puts a chosen picture, ring tone or
// text into the MMS page's current frame. The page is loaded once, a second
// after the panel is first shown, from "web.ini" [MMSMaterial] url; the
// browser offers no context menu.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

class QTimer;
class QWebEngineView;

namespace quillon {

class TExternalContainer;

class TMmsMaterialPanel : public QWidget {
 public:
  // `web_ini`: the file that names the page; empty: the program folder's
  // "web.ini".
  explicit TMmsMaterialPanel(QWidget* parent = nullptr, std::string web_ini = {});
  ~TMmsMaterialPanel() override;

  // Made when the page is first loaded; nullptr before.
  TExternalContainer* Container() const { return container_.get(); }

  QWebEngineView* wbMaterial;
  QTimer* tmrOpenWeb;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OpenWeb();

  std::string web_ini_;
  bool started_ = false;
  std::unique_ptr<TExternalContainer> container_;
};

}  // namespace quillon
