// "彩信": the MMS material window. It shows a page of the provider's MMS
// material (more pictures, ring tones and texts) whose script object puts a
// chosen item into the current MMS frame. At most one exists at a time; it
// is not modal and is freed when closed.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

class QTimer;
class QWebEngineView;

namespace quillon {

class TExternalContainer;

class TfrmMMSMore : public QWidget {
 public:
  explicit TfrmMMSMore(QWidget* parent = nullptr);
  ~TfrmMMSMore() override;

  // The address shown at the first navigation (200 ms after the window is
  // shown); empty: the window stays blank.
  void SetURL(const std::string& url) { url_ = url; }
  const std::string& URL() const { return url_; }
  // Made at the first navigation; nullptr before.
  TExternalContainer* Container() const { return container_.get(); }

  QWebEngineView* wbMore;
  QTimer* trWebShow;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnWebShow();

  std::string url_;
  std::unique_ptr<TExternalContainer> container_;
};

// Reuses the open window (new caption, new page, brought to the front) or
// makes one, centred on the screen. False when anything fails.
bool ShowMMSMoreWindow(const std::string& url, const std::string& caption);
// Closes (and so frees) the window when one is open.
void CloseMMSMoreWindow();
// The open window, or nullptr.
TfrmMMSMore* MMSMoreWindow();

}  // namespace quillon
