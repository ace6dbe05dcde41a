/*
 * Checks that known plain and encoded pairs round-trip, that all 256 byte values survive 76-column
 * CRLF wrapping, and that malformed text is refused.
 */
#include "core/services/base64.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(Base64, RfcVectorsBothWays) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto [plain, coded] : cases) {
    EXPECT_EQ(Base64Encode(plain), coded);
    std::string back;
    ASSERT_TRUE(Base64Decode(coded, back)) << coded;
    EXPECT_EQ(back, plain);
  }
}

TEST(Base64, AllByteValuesAndLineBreaks) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string lined = Base64Encode(all, 76);
  // 256 bytes encode to 344 characters. The first break follows character 76, and no break ends
  // the text.
  EXPECT_EQ(lined.substr(76, 2), "\r\n");
  EXPECT_NE(lined.substr(lined.size() - 2), "\r\n");
  std::string back;
  ASSERT_TRUE(Base64Decode(lined, back));
  EXPECT_EQ(back, all);
  EXPECT_EQ(Base64Encode(std::string(57, 'a'), 76).find('\r'), std::string::npos);  // exactly one line
}

TEST(Base64, RefusesMalformedText) {
  std::string out;
  // Each case fails differently: it ends mid-group, pads after one sextet, holds a foreign
  // character, has data after padding, is too short, or starts with padding.
  for (const char* bad : {"Zg=", "Z===", "Zm9v!", "Zg==Zg==", "Zm9", "=Zg="}) {
    EXPECT_FALSE(Base64Decode(bad, out)) << bad;
  }
}

}  // namespace
}  // namespace quillon
