#include "gui/links.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Links from the server reach the desktop's browser only as web addresses.
TEST(IsWebLink, OnlyHttpAndHttpsWithAHost) {
  struct Case {
    const char* url;
    bool web;
  } cases[] = {
      {"http://provider.example/buy?jid=u1", true},
      {"HTTPS://Provider.example", true},
      {"  https://provider.example/  ", true},
      {"http://", false},
      {"http:///etc/passwd", false},
      {"https://?x=1", false},
      {"http:/provider.example", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://provider.example/", false},
      {"/usr/bin/xterm", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebLink(c.url), c.web) << c.url;
  EXPECT_FALSE(OpenWebLink("file:///etc/passwd"));
}

}  // namespace
}  // namespace quillon
