#include "web/mms_material_panel.h"

#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <exception>

#include "core/config/error_log.h"
#include "core/config/fast_ini_file.h"
#include "core/config/paths.h"
#include "web/external_container.h"
#include "web/web_view.h"

namespace quillon {

TMmsMaterialPanel::TMmsMaterialPanel(QWidget* parent, std::string web_ini)
    : QWidget(parent), web_ini_(web_ini.empty() ? ProgramDir() + "web.ini" : std::move(web_ini)) {
  setObjectName(QStringLiteral("pnlMaterial"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  wbMaterial = NewWebView(this, "wbMaterial");
  // The browser's own menu would offer "back", "reload" and "view source".
  wbMaterial->setContextMenuPolicy(Qt::NoContextMenu);
  layout->addWidget(wbMaterial);
  tmrOpenWeb = new QTimer(this);
  tmrOpenWeb->setObjectName(QStringLiteral("tmrOpenWeb"));
  tmrOpenWeb->setSingleShot(true);
  tmrOpenWeb->setInterval(1000);
  connect(tmrOpenWeb, &QTimer::timeout, this, [this] { OpenWeb(); });
}

TMmsMaterialPanel::~TMmsMaterialPanel() {
  // The channel and scripts leave the page before the view goes.
  container_.reset();
}

void TMmsMaterialPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  tmrOpenWeb->start();
}

void TMmsMaterialPanel::OpenWeb() {
  try {
    if (!container_) container_ = std::make_unique<TExternalContainer>(wbMaterial);
  } catch (const std::exception& e) {
    WriteErrorLog(std::string("彩信素材页: ") + e.what());
    return;
  }
  // A missing file or key leaves the panel empty.
  const std::string url = TFastIniFile(web_ini_).ReadString("MMSMaterial", "url", "");
  if (!url.empty()) wbMaterial->setUrl(QUrl(QString::fromStdString(url)));
}

}  // namespace quillon
