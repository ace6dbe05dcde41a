/*
 * Helpers for skin messages: reading the form skin from a message parameter, recognising a refresh
 * meant for given skin data, and forwarding a message to child widgets.
 */
#include "skin/skin_control.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace quillon::skin {

const TDataFormSkinObject* WindowSkinFromParam(std::intptr_t lparam) {
  const auto* form = FromParam<TSkinFormSource>(lparam);
  return form ? form->CurrentFormSkin() : nullptr;
}

// Null skin data never matches.
bool IsRefreshFor(const TSkinMessageEvent& message, const TKZSkinData* skin_data) {
  return message.Message() == WM_SKIN_REFRESH && skin_data && message.WParam() == ToParam(skin_data);
}

void PassToChildren(QWidget& control, const TSkinMessageEvent& message) {
  // A child that goes away while another handles the message is skipped.
  std::vector<QPointer<QWidget>> children;
  for (QObject* object : control.children()) {
    if (auto* child = qobject_cast<QWidget*>(object)) children.emplace_back(child);
  }
  for (const QPointer<QWidget>& child : children) {
    if (child) SendSkinMessage(child, message.Message(), message.WParam(), message.LParam());
  }
}

}  // namespace quillon::skin
