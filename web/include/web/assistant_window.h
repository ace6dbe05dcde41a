// "Quillon-小秘书": the daily assistant page of the provider, shown on top
// of the main window until its box "今日不再显示" is ticked for the day.
#pragma once

#include <QWidget>

#include <string>

#include "web/web_views.h"

class QCheckBox;
class QWebEngineView;

namespace quillon {

class TFrmSMSAssistant : public QWidget {
 public:
  using Services = TAssistantServices;

  explicit TFrmSMSAssistant(Services services, QWidget* parent = nullptr);

  // nullptr where Qt WebEngine cannot start (WebEngineCanStart): a notice
  // stands in its place.
  QWebEngineView* wb1;
  QCheckBox* chkTodayNotice;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnLoaded(bool ok);

  Services s_;
};

// Shows the one assistant window of `owner` on top, making it on the first
// call; a later call while it is open only brings it forward.
TFrmSMSAssistant* ShowAssistantWindow(QWidget* owner, TFrmSMSAssistant::Services services);
// Closes the assistant window when one is open (its choice is saved as at
// any close).
void CloseAssistantWindow();

}  // namespace quillon
