/*
 * Shows a modal dialog that loads the trade-picking page named by the [Profession] url key of a
 * web ini file, and returns the trade that the page reports. Showing the dialog sizes it to the
 * screen and arms a one-second single-shot timer. When the timer fires, OpenUrl creates the
 * external container, registers a receiver, passes the receiver's id to the container and then
 * loads the page. The page's text reaches OnProfession through that receiver, and ChooseProfession
 * runs the whole exchange.
 */
#include "web/profession_select.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <exception>

#include "core/config/error_log.h"
#include "core/config/fast_ini_file.h"
#include "core/config/paths.h"
#include "web/external_container.h"
#include "web/script_object.h"
#include "web/web_environment.h"
#include "web/web_view.h"

namespace quillon {

TChooserSize ProfessionChooserSize(int screen_width) {
  // Widths up to and including 1000 get the small size: 1000 gives 640x480 and 1001 gives 800x600.
  // A missing screen passes 0, which also gets 640x480.
  return screen_width <= 1000 ? TChooserSize{640, 480} : TChooserSize{800, 600};
}

TfrmProfessionSelect::TfrmProfessionSelect(QWidget* parent, std::string web_ini)
    : QDialog(parent), web_ini_(web_ini.empty() ? ProgramDir() + "web.ini" : std::move(web_ini)) {
  setObjectName(QStringLiteral("frmProfessionSelect"));
  setWindowTitle(QStringLiteral("行业选择"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  wbProfession = NewWebView(this, "wbProfession");
  layout->addWidget(wbProfession);
  tmrOpenUrl = new QTimer(this);
  tmrOpenUrl->setObjectName(QStringLiteral("tmrOpenUrl"));
  tmrOpenUrl->setSingleShot(true);
  tmrOpenUrl->setInterval(1000);
  connect(tmrOpenUrl, &QTimer::timeout, this, [this] { OpenUrl(); });
}

TfrmProfessionSelect::~TfrmProfessionSelect() = default;

void TfrmProfessionSelect::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const TChooserSize size = ProfessionChooserSize(screen ? screen->geometry().width() : 0);
  resize(size.Width, size.Height);
  // Once the container exists the page has already been opened, so a later show only resizes the
  // dialog and does not reload the page.
  if (!container_) tmrOpenUrl->start();
}

void TfrmProfessionSelect::OpenUrl() {
  tmrOpenUrl->stop();
  try {
    // If the container cannot be built, the error goes to Error.Log and no page is loaded, which
    // leaves only closing the dialog.
    if (!container_) container_ = std::make_unique<TExternalContainer>(wbProfession);
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("行业选择: ") + e.what());
    return;
  }
  if (!receiver_) {
    receiver_ = std::make_unique<TProfessionReceiverRegistration>(
        [this](const std::string& text) { OnProfession(text); });
  }
  // The receiver is registered once and its id is handed over before any URL is set.
  container_->SetFormHandle(receiver_->Id());
  // A missing file or key leaves the page empty: the user can only close.
  const std::string url = TFastIniFile(web_ini_).ReadString("Profession", "url", "");
  if (!url.empty()) wbProfession->setUrl(QUrl(QString::fromStdString(url)));
}

void TfrmProfessionSelect::OnProfession(const std::string& text) {
  profession_ = ProfessionFromText(text);
  // Later texts (the page may call again before the window is gone) find
  // no receiver. DeliverProfession runs a copy, so this may end now.
  receiver_.reset();
  accept();
}

std::optional<std::string> ChooseProfession(QWidget* parent) {
  if (!WebEngineCanStart()) {
    WriteErrorLog("行业选择: 浏览器沙箱开启时无法以root身份显示网页。");
    return std::nullopt;
  }
  TfrmProfessionSelect chooser(parent);
  // Any ending other than accept, such as closing the window, yields no trade.
  if (chooser.exec() != QDialog::Accepted) return std::nullopt;
  return chooser.Profession();
}

}  // namespace quillon
