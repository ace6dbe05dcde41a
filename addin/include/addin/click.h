// One click of a button: the steps from finding the program to telling it
// about the hand-off, with their messages. The entries and the tests give
// the services; the defaults are the real ones.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "addin/hand_off.h"

namespace quillon::addin {

inline constexpr const char* kNoConfigFile = "读取配置文件失败！";
inline constexpr const char* kNotInstalled = "您的3GQuillon未能正常安装，请您重新安装3GQuillon！";
inline constexpr const char* kNothingSelected = "请您先选择要发送短信的手机号码！";
inline constexpr const char* kHandOffFailed = "无法写入交接文件：";

struct TClickServices {
  // The main program's folder; MainProgramDir() when empty.
  std::function<std::string()> ProgramDir;
  // A message without owner ("提示", warning icon); MsgBox when empty.
  std::function<void(const std::string&)> Message;
  // The login; ShowLogin and LoggedInUser when empty.
  std::function<bool(const std::string& program_dir, TUserInfo& user)> Login;
  TNotifyOptions Notify;
};

// Runs the click's steps in order for the selection as the mode's reader
// gave it (the hand-off text, selection_reader.h); true when the main
// program was told.
bool RunClick(std::string_view lines, std::string_view mode, const TClickServices& services = {});

}  // namespace quillon::addin
