#include "kzcommon/cipher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <thread>
#include <vector>

namespace kz {
namespace {

std::string Bytes(std::initializer_list<unsigned> values) {
  std::string s;
  for (unsigned v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(Des, StandardVectors) {
  struct Case {
    const char* name;
    std::string text, key, hex;
  } cases[] = {
      // FIPS 81's ECB example, three blocks.
      {"fips 81", "Now is the time for all ", Bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}),
       "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"},
      {"textbook", Bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}),
       Bytes({0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1}), "85E813540F0AB405"},
      // Short text and key: both padded with zero bytes (checked against OpenSSL).
      {"padded", "abc", "key", "C44C70EADC715A3D"},
      {"nine bytes", "123456789", "12345678", "96D0028878D58C89C733FA06CE00A12B"},
      {"empty", "", "key", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncryStrHex(c.text, c.key), c.hex);
    EXPECT_EQ(DecryStrHex(c.hex, c.key), c.text);
  }
}

TEST(Des, KeyIsCutOrPaddedToEightBytes) {
  EXPECT_EQ(EncryStrHex("123456789", "12345678XYZ"), EncryStrHex("123456789", "12345678"));
  EXPECT_EQ(EncryStrHex("text", "abc"), EncryStrHex("text", std::string("abc\0\0\0\0\0", 8)));
  EXPECT_NE(EncryStrHex("text", "abc"), EncryStrHex("text", "abd"));
  // The parity bits (lowest bit of each key byte) take no part.
  EXPECT_EQ(EncryStrHex("text", "abcdefgh"), EncryStrHex("text", "`bbdeggi"));
}

TEST(Des, RawFormKeepsEveryByteOfTheCipherText) {
  // This key and block encipher to eight zero bytes; a copy that stopped at
  // the first zero byte would lose all of them.
  const std::string key = Bytes({0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x73});
  const std::string text(8, '\x87');
  const std::string cipher = EncryStr(text, key);
  EXPECT_EQ(cipher, std::string(8, '\0'));
  EXPECT_EQ(DecryStr(cipher, key), text);
  EXPECT_EQ(EncryStrHex(text, key), "0000000000000000");
}

TEST(Des, LengthsAndTails) {
  for (size_t n = 1; n <= 17; ++n) {
    SCOPED_TRACE(n);
    const std::string text(n, 'x');
    const std::string hex = EncryStrHex(text, "k");
    EXPECT_EQ(hex.size(), (n + 7) / 8 * 16);
    EXPECT_EQ(DecryStrHex(hex, "k"), text);
    // A lower-case copy and a stray last digit read the same.
    std::string lower = hex;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(DecryStrHex(lower + "F", "k"), text);
    // A tail shorter than a block is ignored.
    EXPECT_EQ(DecryStr(EncryStr(text, "k") + "abc", "k"), text);
  }
  // Zero bytes inside the text survive; those of the padding do not.
  EXPECT_EQ(DecryStr(EncryStr(std::string("ab\0c", 4), "k"), "k"), std::string("ab\0c", 4));
}

TEST(Des, BadInputRaisesTheKnownTexts) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* what;
  } cases[] = {
      {"text ends in zero", [] { EncryStr(std::string("ab\0", 3), "k"); }, "Error: the last char is NULL char."},
      {"hex form too", [] { EncryStrHex(std::string(1, '\0'), "k"); }, "Error: the last char is NULL char."},
      {"G", [] { DecryStrHex("0G", "k"); }, "Error: not a Hex AnsiString"},
      {"blank", [] { DecryStrHex("00 1", "k"); }, "Error: not a Hex AnsiString"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const CipherError& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
  }
  // Only whole pairs are read: a bad single last character goes unseen.
  EXPECT_NO_THROW(DecryStrHex("85E813540F0AB405Z", "k"));
}

TEST(Des, ConcurrentCallsWithDifferentKeysDoNotMix) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const std::string key = "key" + std::to_string(t);
      const std::string want = EncryStrHex("payload", key);
      for (int i = 0; i < 500; ++i) {
        if (EncryStrHex("payload", key) != want || DecryStrHex(want, key) != "payload") ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace kz
