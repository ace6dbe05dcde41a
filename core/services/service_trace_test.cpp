/*
 * Checks RedactSecretMarkup, which the trace log applies to service documents. The text of
 * password-like elements, in any case, becomes "***", while other elements and text that merely
 * mention a password stay as they are.
 */
#include "core/config/error_log.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// What the service documents carry: the log must hide every password element.
TEST(TraceRedaction, ReplacesTheTextOfPasswordElements) {
  // Passport is masked too. Empty and self-closing Password elements stay unchanged, and an
  // element cut off before its closing tag is masked to the end of the input.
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
  // Markup-free input must come back unchanged.
  for (auto [in, out] : cases) EXPECT_EQ(RedactSecretMarkup(in), out);
}

}  // namespace
}  // namespace quillon
