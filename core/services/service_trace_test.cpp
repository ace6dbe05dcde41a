#include "core/services/service_trace.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(RedactSecrets, ReplacesTheTextOfPasswordElements) {
  const std::pair<const char*, const char*> cases[] = {
      {"<AuthInfo><loginname>z</loginname><loginpass>ab12</loginpass></AuthInfo>",
       "<AuthInfo><loginname>z</loginname><loginpass>***</loginpass></AuthInfo>"},
      {"<R><ModulePassword a=\"1\">s3cret</ModulePassword><PASSWORD>x</PASSWORD></R>",
       "<R><ModulePassword a=\"1\">***</ModulePassword><PASSWORD>***</PASSWORD></R>"},
      {"<R><Password/><Password></Password><Passport>p</Passport></R>",
       "<R><Password/><Password></Password><Passport>***</Passport></R>"},
      {"<R><MsgInfo>password is wrong</MsgInfo></R>", "<R><MsgInfo>password is wrong</MsgInfo></R>"},
      {"<loginpass>cut off", "<loginpass>***"},
      {"plain text", "plain text"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(RedactSecrets(in), out);
}

}  // namespace
}  // namespace quillon
