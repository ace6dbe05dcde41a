// The command line with which the spreadsheet add-in starts the main
// program, both sides of it: the add-in writes it, the program reads it.
//
//   quillon "<14 fields joined by />" --login-file=<path>
//
// The fields are those of the add-in's login (login state slots, field 14
// the hand-off mode). Each field is percent-encoded ("%" as %25, "/" as
// %2F, control characters as %XX), so a value holding "/" - a folder, a
// password - never shifts the fields after it. The three passwords (fields
// 6, 9 and 13) stay empty on the command line, which every local user can
// read: they travel in a hand-off file that only the user can read, named
// by --login-file, which the program deletes once it has read it. Only a
// file that WriteLoginFile made (in the runtime folder) is accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/login_state.h"

namespace quillon {

// The add-in's other hand-off, to a main program that already runs: the
// selection's lines in a file in the program folder, then this message
// (lParam 0 for "ExcelSend", 1 for "ExcelPer") on the account's channel.
inline constexpr const char* kHandOffModeSend = "ExcelSend";
inline constexpr const char* kHandOffModePersonal = "ExcelPer";
inline constexpr const char* kHandOffFileName = "exceladdtmp.txt";
// What a personalised hand-off line holds between its first cell (the
// number) and the others (the text): the add-in joins and the personalised
// page splits at it.
inline constexpr std::string_view kHandOffRowSeparator = "\\^@^\\";
inline constexpr std::uint32_t kMsgExcelHandOff = 1424;

inline constexpr int kCommandLineFieldCount = 14;
inline constexpr std::string_view kLoginFileOption = "--login-file=";

// "%" as %25, "/" as %2F and bytes below 0x20 and 0x7F as %XX; the rest as it is.
std::string EncodeCommandField(std::string_view value);
// Every "%" with two hexadecimal digits back to its byte; any other "%"
// stays as it is.
std::string DecodeCommandField(std::string_view text);

// The passwords of a command-line start.
struct TLoginSecrets {
  std::string Password;
  std::string Module2Password;
  std::string Module22Password;
};

// The first argument: fields 1 to 13 from the login state (the user folder
// as UserDir holds it, the passwords left empty) and the mode as field 14.
std::string BuildAddInCommandLine(const T3GInfo& login, std::string_view mode);

// The hand-off file's text: one "Name=value" line per password, values
// encoded as the fields are. ParseLoginSecrets reads it back.
std::string FormatLoginSecrets(const TLoginSecrets& secrets);
TLoginSecrets ParseLoginSecrets(std::string_view text);

// Writes the hand-off file into the runtime folder and returns its path
// for --login-file; nullopt with `error` when it cannot be written.
std::optional<std::string> WriteLoginFile(const TLoginSecrets& secrets, std::string* error = nullptr);

// What the command line told the program.
struct TCommandLine {
  // NoCommandLine 1 and nothing else filled without arguments, and when the
  // command line cannot be used (see `error`); otherwise NoCommandLine 0,
  // fields 1 to 13 in their slots, the passwords from the hand-off file and
  // the three service flags 1.
  T3GInfo Login;
  // Field 14: "ExcelSend", "ExcelPer" or empty.
  std::string HandOffMode;
  // Why arguments were given but cannot be used (the hand-off file is
  // missing, unreadable, open to others or not in the runtime folder; the
  // JID cannot name a folder).
  // The program then shows the login dialog with this text.
  std::string Error;
};

// Reads the arguments after the program's name. The first one holds the
// fields: fewer than 14 leave the rest empty, more are ignored. Later
// arguments other than --login-file are ignored. The hand-off file is
// deleted once read.
TCommandLine ReadCommandLine(const std::vector<std::string>& args);

}  // namespace quillon
