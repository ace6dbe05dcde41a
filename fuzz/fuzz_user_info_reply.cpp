// The identity reply of a login (GetUserInfo) into TUserInfo.
#include "core/services/web_auth.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TSMSWebAuth auth{TServerSettings{}};
  auth.SetLoginName("demo");
  auth.SetPassword("demo123");
  // The returned code is not checked; only the identity stored in auth is.
  std::string code = auth.ParseReply(fuzz::AsText(data, size));
  const TUserInfo& user = auth.UserInfo();
  // When a login name comes through, it must be the name and password set above.
  if (!user.LoginName.empty()) FUZZ_CHECK(user.LoginName == "demo" && user.Password == "demo123");
  (void)code;
  return 0;
}
