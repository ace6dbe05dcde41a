#include "pages/send_hold.h"

namespace quillon {

void TSendHoldStages::Lock() {
  stage_ = TStage::kChecking;
  if (hooks_.LockView) hooks_.LockView(true);
  SetNavigation(false);
}

void TSendHoldStages::Unlock() {
  stage_ = TStage::kFree;
  if (hooks_.LockView) hooks_.LockView(false);
  SetNavigation(true);
}

void TSendHoldStages::Submitted() {
  stage_ = TStage::kSending;
  if (hooks_.LockView) hooks_.LockView(false);
}

void TSendHoldStages::SendEnded() {
  const bool held = stage_ == TStage::kChecking;
  stage_ = TStage::kFree;
  if (held && hooks_.LockView) hooks_.LockView(false);
  SetNavigation(true);
}

void TSendHoldStages::SetNavigation(bool enabled) {
  // Told only when it changes: a page whose hold never took the navigation
  // gives none back.
  if (navigation_off_ == !enabled) return;
  navigation_off_ = !enabled;
  if (hooks_.SetNavigationEnabled) hooks_.SetNavigationEnabled(enabled);
}

}  // namespace quillon
