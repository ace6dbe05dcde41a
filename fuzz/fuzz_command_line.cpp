// The command line with which the spreadsheet add-in starts the program:
// the fields (DecodeCommandField), the hand-off file with the passwords,
// and ReadCommandLine over both, as main() calls it. Round trips: a field
// decodes back to what was encoded, and a command line and hand-off file
// that the add-in's side builds read back as the login they came from.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "core/config/command_line.h"
#include "fuzz_support.h"

using namespace quillon;

namespace {

// Replaces the hand-off file's bytes, keeping the file (and its mode).
void Overwrite(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

std::string LoginFileArgument(const std::string& path) { return std::string(kLoginFileOption) + path; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)fuzz::ScratchDir();  // the runtime folder and Error.Log go there
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 4);
  parts.resize(4);
  std::string_view fields = parts[0], hand_off = parts[1], extra = parts[2], secret = parts[3];

  for (std::string_view part : parts) FUZZ_CHECK(DecodeCommandField(EncodeCommandField(part)) == part);
  (void)ParseLoginSecrets(hand_off);

  // The add-in's fields with a hand-off file of any content.
  std::optional<std::string> file = WriteLoginFile({});
  FUZZ_CHECK(file.has_value());
  Overwrite(*file, hand_off);
  TCommandLine read = ReadCommandLine({std::string(fields), std::string(extra), LoginFileArgument(*file)});
  FUZZ_CHECK(!std::filesystem::exists(*file));
  if (read.Error.empty()) {
    FUZZ_CHECK(read.Login.NoCommandLine == 0);
    FUZZ_CHECK(read.Login.Password == ParseLoginSecrets(hand_off).Password);
  } else {
    FUZZ_CHECK(read.Login.NoCommandLine == 1);
  }
  // Arguments of any form: only a hand-off file of the runtime folder is read.
  (void)ReadCommandLine({std::string(fields), std::string(extra)});

  // What the add-in's side builds reads back as the login it came from.
  T3GInfo login;
  login.JIDLocal = std::string(extra);
  login.JID = std::string(fields.substr(0, 64));
  login.UserDir = std::string(hand_off);
  login.LoginName = std::string(extra);
  login.Module22Account = std::string(secret);
  TLoginSecrets secrets{std::string(secret), std::string(hand_off), std::string(extra)};
  std::optional<std::string> built_file = WriteLoginFile(secrets);
  FUZZ_CHECK(built_file.has_value());
  TCommandLine back = ReadCommandLine({BuildAddInCommandLine(login, secret), LoginFileArgument(*built_file)});
  if (back.Error.empty()) {
    FUZZ_CHECK(back.Login.JIDLocal == login.JIDLocal && back.Login.JID == login.JID);
    FUZZ_CHECK(back.Login.UserDir == login.UserDir && back.Login.LoginName == login.LoginName);
    FUZZ_CHECK(back.Login.Module22Account == login.Module22Account);
    FUZZ_CHECK(back.Login.Password == secrets.Password);
    FUZZ_CHECK(back.Login.Module2Password == secrets.Module2Password);
    FUZZ_CHECK(back.Login.Module22Password == secrets.Module22Password);
    FUZZ_CHECK(back.HandOffMode == secret);
  }
  std::error_code ignored;
  std::filesystem::remove(*built_file, ignored);
  fuzz::DropErrorLog();
  return 0;
}
