/*
 * Checks the binary framings exchanged with the service. The send packet is compressed and holds
 * an eight-byte magic, then the header XML and the number text, each preceded by a four-byte
 * little-endian length. The packet reply is the magic followed by a four-byte code. The fail-file
 * request has a fixed 261-byte layout, and the fail-file reply is a code followed by compressed
 * text. Each builder is paired with its reader to show round trips, and the readers are given cut,
 * mislabelled or oversized input to show they refuse it rather than read past it.
 */
#include "core/services/action_bytes.h"

#include <gtest/gtest.h>

#include "core/services/service_error.h"
#include "kzcommon/stream.h"

namespace quillon {
namespace {

// Builds a raw byte string from small integers, one char per value, so 0xFF becomes a single byte
// and lengths can be written low byte first.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

TEST(SendPacket, LayoutIsMagicThenTwoLengthPrefixedParts) {
  std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SMSInfo/>";  // 48 bytes
  std::string numbers = "13800000000\r\n13900000000";
  std::string plain;
  ASSERT_TRUE(kz::Decompress(BuildSendPacket(header, numbers), plain));
  // The header is 48 bytes and the numbers are 11 + 2 + 11 = 24 bytes, so the lengths read
  // 48,0,0,0 and 24,0,0,0 in little-endian order.
  EXPECT_EQ(plain, "VOZAR100" + Bytes({48, 0, 0, 0}) + header + Bytes({24, 0, 0, 0}) + numbers);

  TSendPacket packet;
  ASSERT_TRUE(ReadSendPacket(BuildSendPacket(header, numbers), packet));
  EXPECT_EQ(packet.Header, header);
  EXPECT_EQ(packet.Numbers, numbers);
}

// A control character in a Content text makes BuildSendPacket throw an Unsendable error whose
// message names the element and the code point.
TEST(SendPacket, AHeaderXMLCannotCarryIsNeverPacked) {
  const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SMSInfo><Contents><Item><MsgID>a1</MsgID>"
                             "<Content>bell\x07</Content></Item></Contents></SMSInfo>";
  try {
    BuildSendPacket(header, "13800000000");
    ADD_FAILURE() << "packed";
  } catch (const TServiceError& e) {
    EXPECT_EQ(e.kind(), TServiceError::Kind::Unsendable);
    EXPECT_NE(std::string(e.what()).find("the text of Content holds U+0007"), std::string::npos) << e.what();
  }
  // The numbers are not XML: only the header is looked at.
  EXPECT_NO_THROW(BuildSendPacket("<SMSInfo/>", std::string("1\x01", 2)));
}

TEST(SendPacket, RefusesWhatIsNotAPacket) {
  TSendPacket packet;
  // This is the smallest well-formed packet: a one-byte header "h" and a two-byte number text
  // "ab". It is reused below with one part broken at a time.
  std::string good = "VOZAR100" + Bytes({1, 0, 0, 0}) + "h" + Bytes({2, 0, 0, 0}) + "ab";
  ASSERT_TRUE(ReadSendPacket(kz::Compress(good), packet));
  EXPECT_FALSE(ReadSendPacket(good, packet));                               // not compressed
  EXPECT_FALSE(ReadSendPacket(kz::Compress("VOZAR101" + good.substr(8)), packet));  // magic
  EXPECT_FALSE(ReadSendPacket(kz::Compress(good.substr(0, good.size() - 1)), packet));  // numbers cut
  // The declared header length is 9, but only one byte follows it.
  EXPECT_FALSE(ReadSendPacket(kz::Compress("VOZAR100" + Bytes({9, 0, 0, 0}) + "h"), packet));
  // The header length is 0xFFFFFFFF and nothing follows, so the reader must not try to take that
  // many bytes.
  EXPECT_FALSE(ReadSendPacket(kz::Compress("VOZAR100" + Bytes({0xFF, 0xFF, 0xFF, 0xFF})), packet));
  // Whole and well formed, but the number text alone unpacks past the bound.
  static_assert(kMaxSendPacketBytes + 1 == 0x04000001);
  const std::string bomb =
      "VOZAR100" + Bytes({1, 0, 0, 0}) + "h" + Bytes({1, 0, 0, 4}) + std::string(kMaxSendPacketBytes + 1, '0');
  EXPECT_FALSE(ReadSendPacket(kz::Compress(bomb), packet));
}

TEST(PacketReply, CodeAfterTheMagic) {
  // The reply is only the magic and a four-byte code; 100 is written as 100,0,0,0.
  EXPECT_EQ(BuildPacketReply(100), "VOZAR100" + Bytes({100, 0, 0, 0}));
  EXPECT_EQ(ParsePacketReply(BuildPacketReply(100)), 100);
  // Bytes after the code are ignored, and a negative code round-trips through the four bytes.
  EXPECT_EQ(ParsePacketReply(BuildPacketReply(202) + "trailing"), 202);
  EXPECT_EQ(ParsePacketReply(BuildPacketReply(-1)), -1);
  for (std::size_t i = 0; i < 8; ++i) {  // any byte of the magic wrong: 200
    std::string reply = BuildPacketReply(100);
    // XOR with 0x20 changes exactly one magic byte. Any mismatch makes the parser report 200
    // rather than throw.
    reply[i] ^= 0x20;
    EXPECT_EQ(ParsePacketReply(reply), 200) << i;
  }
  // A reply too short to hold the magic, or with a code shorter than four bytes, throws instead.
  EXPECT_THROW(ParsePacketReply("VOZAR10"), TServiceError);
  EXPECT_THROW(ParsePacketReply("VOZAR100" + Bytes({100, 0, 0})), TServiceError);
}

TEST(FailFileRequest, NameFieldIsZeroFilledOrCut) {
  std::string request = BuildFailFileRequest("f.txt");
  // 261 bytes = one leading '1' + a 256-byte name field + the four-byte value 100.
  ASSERT_EQ(request.size(), 261u);
  EXPECT_EQ(request[0], '1');
  EXPECT_EQ(request.substr(1, 6), std::string("f.txt\0", 6));
  EXPECT_EQ(request.substr(257), Bytes({100, 0, 0, 0}));
  std::string name;
  ASSERT_TRUE(ReadFailFileRequest(request, name));
  EXPECT_EQ(name, "f.txt");

  std::string exact(256, 'x');
  request = BuildFailFileRequest(exact);
  // A name of exactly 256 bytes fills the field with no terminating zero. The 300-byte name below
  // is cut to its first 256 bytes.
  EXPECT_EQ(request.substr(1, 256), exact);  // no zero byte left
  EXPECT_EQ(request.substr(257), Bytes({100, 0, 0, 0}));
  request = BuildFailFileRequest(std::string(300, 'y'));
  ASSERT_EQ(request.size(), 261u);
  EXPECT_EQ(request.substr(1, 256), std::string(256, 'y'));

  // The reader refuses a request that lacks the leading byte (260 bytes) and one whose leading
  // byte is not '1'.
  EXPECT_FALSE(ReadFailFileRequest(request.substr(1), name));
  EXPECT_FALSE(ReadFailFileRequest("2" + request.substr(1), name));
}

TEST(FailFileReply, CodeThenCompressedText) {
  std::string text;
  EXPECT_EQ(ParseFailFileReply(BuildFailFileReply(100, "13800000000\r\n13900000000,x"), text), 100);
  EXPECT_EQ(text, "13800000000\r\n13900000000,x");
  // A failure code alone is four bytes with no text, and the parser then clears the output text.
  EXPECT_EQ(BuildFailFileReply(200), Bytes({200, 0, 0, 0}));
  EXPECT_EQ(ParseFailFileReply(BuildFailFileReply(200), text), 200);
  EXPECT_EQ(text, "");
  // A code shorter than four bytes, or compressed text cut by three bytes, throws, and the output
  // text stays empty.
  EXPECT_THROW(ParseFailFileReply(Bytes({100, 0}), text), TServiceError);
  std::string cut = BuildFailFileReply(100, std::string(1000, '7'));
  EXPECT_THROW(ParseFailFileReply(cut.substr(0, cut.size() - 3), text), TServiceError);
  EXPECT_EQ(text, "");
}

TEST(FailFileReply, RefusesTextAboveTheLimit) {
  std::string text;
  const std::string whole = BuildFailFileReply(100, std::string(5000, '7'));
  // The limit is inclusive: 5000 bytes of text pass with a limit of 5000 and throw with 4999.
  EXPECT_THROW(ParseFailFileReply(whole, text, 4999), TServiceError);
  EXPECT_EQ(text, "");
  EXPECT_EQ(ParseFailFileReply(whole, text, 5000), 100);
  EXPECT_EQ(text.size(), 5000u);
}

}  // namespace
}  // namespace quillon
