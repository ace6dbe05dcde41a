// "行业选择": the profession chooser, a provider page from which the
// marketing page takes a trade. The page's script object hands the chosen
// text over (DataMarket); the window then closes with OK.
#pragma once

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

class QTimer;
class QWebEngineView;

namespace quillon {

class TExternalContainer;
class TProfessionReceiverRegistration;

struct TChooserSize {
  int Width;
  int Height;
};
// 640 by 480 on a screen at most 1000 pixels wide, else 800 by 600.
TChooserSize ProfessionChooserSize(int screen_width);

class TfrmProfessionSelect : public QDialog {
 public:
  // `web_ini`: the file whose [Profession] url names the page; empty: the
  // program folder's "web.ini".
  explicit TfrmProfessionSelect(QWidget* parent = nullptr, std::string web_ini = {});
  ~TfrmProfessionSelect() override;

  // The chosen trade after an OK result.
  const std::string& Profession() const { return profession_; }

  QWebEngineView* wbProfession;
  // Once, after the window is shown: registers as the receiver and loads
  // the page.
  QTimer* tmrOpenUrl;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OpenUrl();
  void OnProfession(const std::string& text);

  std::string web_ini_;
  std::string profession_;
  std::unique_ptr<TExternalContainer> container_;
  std::unique_ptr<TProfessionReceiverRegistration> receiver_;
};

// Shows the chooser modally; the trade, or nothing when the user closed it.
std::optional<std::string> ChooseProfession(QWidget* parent);

}  // namespace quillon
