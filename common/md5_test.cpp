/*
 * Checks the MD5 helpers against known digests: the published vectors through Md5Hex, inputs sized
 * around the padding split of the 64-byte block, and the raw 16-byte digest from DigestOfText.
 */
#include "kzcommon/md5.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(Md5, Rfc1321Vectors) {
  struct Case {
    std::string text, hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Streaming the input into the failure message names the vector that failed.
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.text), c.hex) << c.text;
}

TEST(Md5, PaddingBoundaries) {
  // 55, 56 and 64 bytes straddle the one-block / two-block padding split.
  EXPECT_EQ(Md5Hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
  // At 56 bytes the eight-byte length no longer fits in the first block, so the padding spills
  // into a second block. At 55 bytes it still fits in one.
  EXPECT_EQ(Md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  // A full 64-byte block needs a whole extra block just for padding.
  EXPECT_EQ(Md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

// std::string("a\0b", 3) keeps all three bytes, where the plain C string would stop at "a".
TEST(Md5, RawDigestAndBinaryInput) {
  Md5Digest d = DigestOfText("abc");
  // These are the sixteen bytes that the "abc" vector spells in hex, two hex digits per byte.
  const Md5Digest want = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                          0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(d, want);
  // Embedded zero bytes are digested like any other.
  EXPECT_NE(Md5Hex(std::string("a\0b", 3)), Md5Hex("a"));
}

}  // namespace
}  // namespace kz
