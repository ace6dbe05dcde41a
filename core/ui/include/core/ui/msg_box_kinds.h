// The numbers the message dialog (gui/msg_box.h) takes and gives: its icon
// kinds, its preset button sets and its first button's answer. Here, free
// of Qt, for the headless controllers that ask their MsgBox service.
#pragma once

namespace quillon {

// Icon kinds of the message dialog.
enum MsgIcon : int {
  kMsgIconWarning = 0,      // exclamation
  kMsgIconError = 1,        // hand
  kMsgIconInformation = 2,  // asterisk
  kMsgIconQuestion = 3,
  kMsgIconNone = 4,
};

// MsgBox's preset button sets; the last button of each is its negative (or
// only) answer.
enum MsgPreset : int {
  kMsgPresetOk = 0,              // 确定
  kMsgPresetExitCancel = 1,      // 退出 取消
  kMsgPresetDeleteCancel = 2,    // 删除 取消
  kMsgPresetOkCancel = 3,        // 确定 取消
  kMsgPresetCopyMoveCancel = 4,  // 复制 移动 取消
  kMsgPresetClearCancel = 5,     // 清空 取消
  kMsgPresetSendCancel = 6,      // 发送 取消
  kMsgPresetResendCancel = 7,    // 重发 取消
  kMsgPresetYesNo = 8,           // 是 否
};

// MsgBox answers with the 1-based position of the button pressed; the first
// is a question's positive answer.
inline constexpr int kMsgFirstButton = 1;

}  // namespace quillon
