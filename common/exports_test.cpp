// The C interface: GBK at the edges, caller buffers with sizes, library
// allocations, streams as callback tables.
#include "kzcommon/kzcommon.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kzcommon/stream.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace {

// Returns the file's bytes, or the text "<unreadable>" when reading fails, so a failed read shows
// up in the failure message instead of as an empty result.
std::string Slurp(const std::filesystem::path& p) {
  return quillon::platform::ReadFileBytes(p).value_or("<unreadable>");
}

// A KZStream over a kz::MemoryStream, with a switch that makes writes fail.
struct TestStream {
  kz::MemoryStream memory;
  bool fail_writes = false;
  // The table passes `this` as the context, and each callback gets its TestStream back through Of.
  // A copy of the whole struct would copy `c` with the old pointer. The tests therefore only ever
  // assign `memory`.
  KZStream c{this, &Size, &Seek, &Read, &Write};

  static TestStream& Of(void* c) { return *static_cast<TestStream*>(c); }
  static int64_t Size(void* c) { return Of(c).memory.Size(); }
  static int64_t Seek(void* c, int64_t offset, int origin) {
    auto& m = Of(c).memory;
    // The origin is turned into an absolute target. With KZ_SEEK_SET the base is 0, with
    // KZ_SEEK_CUR it is the current position, and otherwise it is the size. For example, offset -2
    // from the end of a 10-byte stream asks for position 8. The result is the new position, or -1
    // when the memory stream refuses the target.
    int64_t base = origin == KZ_SEEK_SET ? 0 : origin == KZ_SEEK_CUR ? m.Position() : m.Size();
    return m.Seek(base + offset) ? m.Position() : -1;
  }
  static int64_t Read(void* c, void* b, int64_t n) { return Of(c).memory.Read(b, n); }
  static int64_t Write(void* c, const void* b, int64_t n) {
    // While fail_writes is set, every write returns -1 and leaves the memory as it was. This is
    // how the tests make a destination stream fail.
    return Of(c).fail_writes ? -1 : Of(c).memory.Write(b, n);
  }
};

// An allocated text, released on scope exit.
struct Allocated {
  char* p = nullptr;
  // The length starts at -1 so that str() falls back to strlen when a call does not report a
  // length. A cipher result holding zero bytes needs the reported length instead.
  int32_t length = -1;
  ~Allocated() { KZFree(p); }
  std::string str() const { return p ? std::string(p, length >= 0 ? static_cast<size_t>(length) : std::strlen(p)) : "<null>"; }
};

// In every case here the return value is the full length of the result, whatever the buffer can
// hold. The buffer gets at most size-1 bytes and a NUL. A size of 0 leaves it untouched, and a
// null buffer only reports the length.
TEST(CInterface, CallerBuffersTakeTheirSizeAndNeverCutACharacter) {
  char buf[64];
  EXPECT_EQ(MD5("abc", buf, sizeof buf), 32);
  EXPECT_STREQ(buf, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(MD5("abc", buf, 10), 32);  // cut to 9 characters and a NUL
  EXPECT_STREQ(buf, "900150983");
  buf[0] = 'x';
  EXPECT_EQ(MD5("abc", buf, 0), 32);  // no room: untouched
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(MD5("abc", nullptr, 33), 32);

  // The padded number takes four bytes and the two-character unit takes four more, so the length
  // is 8.
  EXPECT_EQ(FormatFileSize(5, buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "  5 \xD7\xD6\xBD\xDA");  // "字节" in GBK
  EXPECT_EQ(FormatFileSize(5, buf, 6), 8);     // room for 5 bytes: 字 would be cut
  EXPECT_STREQ(buf, "  5 ");
  // 1025 bytes is already shown in KB, with two decimals.
  EXPECT_EQ(FormatFileSize(1025, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "1.00 KB");

  uint8_t digest[16];
  // These are the raw 16 bytes of the same digest that the hex text above spells out.
  MD5Dig("abc", digest);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(digest), 16),
            "\x90\x01\x50\x98\x3c\xd2\x4f\xb0\xd6\x96\x3f\x7d\x28\xe1\x7f\x72");
  // A null text is hashed like the empty text.
  MD5(nullptr, buf, sizeof buf);
  EXPECT_STREQ(buf, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(CInterface, TextFunctions) {
  char buf[64];
  // A second argument of 1 gives an upper-case letter and 0 a lower-case one. A first character
  // that is not a two-byte character gives 0 in upper-case mode and a space (32) in lower-case
  // mode. An empty text gives 0.
  EXPECT_EQ(GetPYIndexChar("\xB0\xA1", 1), 65);
  EXPECT_EQ(GetPYIndexChar("\xB0\xA1", 0), 97);
  EXPECT_EQ(GetPYIndexChar("ab", 1), 0);
  EXPECT_EQ(GetPYIndexChar("ab", 0), 32);
  EXPECT_EQ(GetPYIndexChar("", 1), 0);
  EXPECT_EQ(GetPYIndexStr("\xD6\xD0\xB9\xFA", buf, sizeof buf, 1), 2);  // 中国
  EXPECT_STREQ(buf, "ZG");
  EXPECT_EQ(GetPYIndexStr("\xC9\xEE\xDB\xDA\xCA\xD0", buf, sizeof buf, 1), 1);  // 深圳市: 圳 has no letter
  EXPECT_STREQ(buf, "S");
  // In lower-case mode, a character without a letter keeps its place as a space, so three
  // characters give three bytes.
  EXPECT_EQ(GetPYIndexStr("\xC9\xEE\xDB\xDA\xCA\xD0", buf, sizeof buf, 0), 3);
  EXPECT_STREQ(buf, "s s");

  // Surrounding spaces are ignored, and a null text is simply rejected.
  EXPECT_TRUE(CheckMobileNumber(" 13812345678 "));
  EXPECT_FALSE(CheckMobileNumber("17012345678"));
  EXPECT_FALSE(CheckMobileNumber(nullptr));
  // The low byte of the colour becomes the first pair of digits. A buffer of 8 fits the 7
  // characters and the NUL exactly.
  EXPECT_EQ(ColorToRGBStr(255, buf, 8), 7);
  EXPECT_STREQ(buf, "#FF0000");
  EXPECT_TRUE(IsEnglishString("plain"));
  EXPECT_FALSE(IsEnglishString("\xD6\xD0"));
  // Mode 1 turns a space into '+', and mode 0 turns it into "%20". A slash is percent-encoded in
  // both modes.
  EXPECT_EQ(UrlEncode("a b/", 1, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "a+b%2F");
  // 3 * 4 + 1 is the worst case for four input bytes: each one encoded as three characters, plus
  // the NUL.
  EXPECT_EQ(UrlEncode("a b/", 0, buf, 3 * 4 + 1), 8);
  EXPECT_STREQ(buf, "a%20b%2F");
  EXPECT_EQ(SlashSep("/opt/app", "f", buf, sizeof buf), 10);
  EXPECT_STREQ(buf, "/opt/app/f");
}

TEST(CInterface, CipherResultsCarryTheirLength) {
  const char key[] = "\x0E\x32\x92\x32\xEA\x6D\x0D\x73";
  Allocated raw;
  // This key and block encipher to eight zero bytes. The length output is the only way to know the
  // result's size, because strlen would give 0.
  ASSERT_TRUE(kz_EncryStr("\x87\x87\x87\x87\x87\x87\x87\x87", key, &raw.p, &raw.length));
  EXPECT_EQ(raw.length, 8);  // eight zero bytes, all of them kept
  EXPECT_EQ(std::string(raw.p, 8), std::string(8, '\0'));
  Allocated back;
  ASSERT_TRUE(kz_DecryStr(raw.p, raw.length, key, &back.p, &back.length));
  EXPECT_EQ(back.str(), std::string(8, '\x87'));

  Allocated hex, plain;
  // A null length pointer is accepted; the hex result is also NUL-terminated.
  ASSERT_TRUE(kz_EncryStrHex("abc", "key", &hex.p, nullptr));
  EXPECT_STREQ(hex.p, "C44C70EADC715A3D");
  // Lower-case digits are read too, and the zero padding is removed, leaving three bytes.
  ASSERT_TRUE(kz_DecryStrHex("c44c70eadc715a3d", "key", &plain.p, &plain.length));
  EXPECT_EQ(plain.str(), "abc");

  Allocated failed;
  // A failing call leaves the output pointer null and stores the CipherError text for KZLastError.
  EXPECT_FALSE(kz_DecryStrHex("0G", "key", &failed.p, &failed.length));
  EXPECT_EQ(failed.p, nullptr);
  EXPECT_STREQ(KZLastError(), "Error: not a Hex AnsiString");
  Allocated ok;
  EXPECT_TRUE(kz_EncryStrHex("", "key", &ok.p, &ok.length));
  EXPECT_EQ(ok.length, 0);
  // A successful call clears the last error.
  EXPECT_STREQ(KZLastError(), "");
  EXPECT_FALSE(kz_EncryStr("abc", "key", nullptr, nullptr));
  // A null output pointer, or a null cipher with a nonzero length, fails without allocating.
  EXPECT_FALSE(kz_DecryStr(nullptr, 8, "key", &failed.p, nullptr));
}

TEST(CInterface, IniTextsAreGbkOutsideAndUtf8InTheFile) {
  quillon::platform::TempDir dir("kz-c-ini");
  const std::string file = (dir / "sub" / "Config.ini").string();
  // The missing "sub" directory is created. Section, key and value arrive as GBK and are stored as
  // UTF-8.
  WriteIniFile(file.c_str(), "\xB5\xC7\xC2\xBC", "User", "\xD5\xC5\xC8\xFD");  // [登录] User=张三
  EXPECT_EQ(Slurp(file), "[登录]\nUser=张三\n");
  char buf[16];
  // The key is matched regardless of case. The return value counts the GBK bytes of the value.
  EXPECT_EQ(ReadIniFile(file.c_str(), "\xB5\xC7\xC2\xBC", "user", buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "\xD5\xC5\xC8\xFD");
  EXPECT_EQ(ReadIniFile(file.c_str(), "\xB5\xC7\xC2\xBC", "user", buf, 4), 4);  // 3 bytes of room: one character
  EXPECT_STREQ(buf, "\xD5\xC5");
  DelIniFile(file.c_str(), "\xB5\xC7\xC2\xBC", "none");
  // After this DelIniFile call, the User key reads as absent: 0 and an empty buffer.
  EXPECT_EQ(ReadIniFile(file.c_str(), "\xB5\xC7\xC2\xBC", "User", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  // A null or empty file name is ignored.
  WriteIniFile(nullptr, "S", "k", "v");
  WriteIniFile("", "S", "k", "v");
  EXPECT_EQ(ReadIniFile(nullptr, "S", "k", buf, sizeof buf), 0);

  const std::string cfg = (dir / "IMServerCfg.db").string();
  // The configuration file holds kz::Compress output of an ini text. GetCustServerStr unpacks it,
  // finds the key in [CustServers] regardless of case, and returns a newly allocated GBK value.
  ASSERT_TRUE(quillon::platform::WriteFileBytes(cfg, kz::Compress("[CustServers]\nNAME=北京\n")));
  Allocated value;
  GetCustServerStr(cfg.c_str(), "name", &value.p);
  EXPECT_EQ(value.str(), "\xB1\xB1\xBE\xA9");
  Allocated untouched;
  // An empty key leaves the output pointer as it was.
  GetCustServerStr(cfg.c_str(), "", &untouched.p);
  EXPECT_EQ(untouched.p, nullptr);
  Allocated missing;
  GetCustServerStr((dir / "none.db").c_str(), "NAME", &missing.p);
  // A missing file still yields an allocated empty text rather than null.
  EXPECT_EQ(missing.str(), "");
}

TEST(CInterface, StreamsAndByteArrays) {
  const std::string payload(100000, 'z');
  TestStream src, packed, out;
  src.memory = kz::MemoryStream(payload);
  ASSERT_TRUE(CompressStream(&src.c, &packed.c));
  // Compression leaves the destination positioned at its end.
  EXPECT_EQ(packed.memory.Position(), packed.memory.Size());
  // The packed stream is rewound so that decompression starts at its first byte.
  ASSERT_TRUE(packed.memory.Seek(0));
  ASSERT_TRUE(DecompressStream(&packed.c, &out.c));
  EXPECT_EQ(out.memory.bytes(), payload);
  // After decompression the destination is back at position 0.
  EXPECT_EQ(out.memory.Position(), 0);
  EXPECT_FALSE(CompressStream(nullptr, &out.c));
  EXPECT_FALSE(DecompressStream(&src.c, nullptr));

  TestStream failing;
  failing.fail_writes = true;
  EXPECT_FALSE(CompressStream(&src.c, &failing.c));
  TestStream cut;
  cut.memory = kz::MemoryStream(packed.memory.bytes().substr(0, 20));
  // Twenty bytes of packed data are not enough, and decompression reports failure.
  EXPECT_FALSE(DecompressStream(&cut.c, &out.c));

  // Writing into a longer stream keeps its tail.
  TestStream ten;
  ten.memory = kz::MemoryStream("0123456789");
  EXPECT_TRUE(StreamFromByteArray(reinterpret_cast<const uint8_t*>("abcd"), 4, &ten.c));
  EXPECT_EQ(ten.memory.bytes(), "abcd456789");
  // The bytes are written at the current position, which then stands just after them.
  EXPECT_EQ(ten.memory.Position(), 4);
  // A null array with length 0 is an empty write and succeeds. A null array with length 4 fails,
  // and so does a failing stream.
  EXPECT_TRUE(StreamFromByteArray(nullptr, 0, &ten.c));
  EXPECT_EQ(ten.memory.bytes(), "abcd456789");
  EXPECT_FALSE(StreamFromByteArray(nullptr, 4, &ten.c));
  EXPECT_FALSE(StreamFromByteArray(reinterpret_cast<const uint8_t*>("abcd"), 4, &failing.c));

  uint8_t* bytes = nullptr;
  int32_t length = -1;
  // The whole stream is read from the start, although the position was 4, and the position is left
  // at the end. The array is owned by the caller and freed with KZFree.
  ASSERT_TRUE(ByteArrayFromStream(&ten.c, &bytes, &length));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(length)), "abcd456789");
  EXPECT_EQ(ten.memory.Position(), 10);
  KZFree(bytes);
  TestStream empty;
  ASSERT_TRUE(ByteArrayFromStream(&empty.c, &bytes, &length));
  EXPECT_EQ(length, 0);
  KZFree(bytes);
  EXPECT_FALSE(ByteArrayFromStream(&empty.c, nullptr, &length));
}

TEST(CInterface, IdCardTextsAreGbkAndFailureLeavesTheRecord) {
  TCertIDDetailInfo info{};
  // Each of the six fields receives its own allocated GBK text.
  ASSERT_TRUE(GetCertIDDetailInfo(&info, "440305800101123"));
  EXPECT_STREQ(info.Kind, "15\xCE\xBB\xBA\xC5\xC2\xEB");                       // 15位号码
  EXPECT_STREQ(info.RegionCode, "440305");
  EXPECT_STREQ(info.RegionName, "\xB9\xE3\xB6\xAB\xCA\xA1\xC9\xEE\xDB\xDA\xCA\xD0\xC4\xCF\xC9\xBD\xC7\xF8");
  EXPECT_STREQ(info.BirthDate, "1980-01-01");
  EXPECT_STREQ(info.Gender, "\xC4\xD0");                                       // 男
  EXPECT_STREQ(info.CheckState, "\xCE\xDE\xD0\xA3\xD1\xE9");                   // 无校验
  const TCertIDDetailInfo before = info;
  EXPECT_FALSE(GetCertIDDetailInfo(&info, "110105194912310021"));
  // A failed analysis leaves every byte of the record unchanged. The texts from the first call
  // stay owned by the caller and are freed below.
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  for (char* p : {info.Kind, info.RegionCode, info.RegionName, info.BirthDate, info.Gender, info.CheckState}) {
    KZFree(p);
  }
  EXPECT_FALSE(GetCertIDDetailInfo(nullptr, "440305800101123"));
}

TEST(CInterface, FilesAndSystem) {
  char buf[32];
  uint32_t info[11] = {};
  // On success the array holds the 11 double words, starting with the signature.
  ASSERT_TRUE(GetFileInfo(info, KZ_COMMON_LIBRARY));
  EXPECT_EQ(info[0], 0xFEEF04BDu);
  EXPECT_EQ(GetFileVerStr(KZ_COMMON_LIBRARY, buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "1.0.0.16");
  EXPECT_EQ(GetFileVerNoStr(KZ_COMMON_LIBRARY, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "1.0.0");
  uint32_t none[11] = {7};
  EXPECT_FALSE(GetFileInfo(none, KZ_OLE_FIXTURE_REGISTER));
  // A file without version data leaves the caller's array untouched.
  EXPECT_EQ(none[0], 7u);
  EXPECT_EQ(GetFileVerStr("/no/such/file", buf, sizeof buf), 0);

  EXPECT_TRUE(OLERegister(KZ_OLE_FIXTURE_REGISTER, 1));
  EXPECT_FALSE(OLERegister(KZ_OLE_FIXTURE_REGISTER, 0));
  EXPECT_FALSE(OLERegister(nullptr, 1));

  quillon::platform::TempDir dir("kz-c-sys");
  const std::string log = (dir / "event.log").string();
  EXPECT_TRUE(WriteEventLog(log.c_str(), "\xD6\xD0", "B", 1, 2));
  // The GBK text arrives in the log as UTF-8, between " : " separators.
  EXPECT_NE(Slurp(log).find(" : 中 : B. \n"), std::string::npos);
  const std::string link = (dir / "App.lnk").string();
  CreateLink("/usr/bin/app", "--x \xD6\xD0", "/tmp", link.c_str());
  // The link is written as a .desktop file next to the requested name, with its arguments
  // converted to UTF-8.
  EXPECT_NE(Slurp(dir / "App.desktop").find("Exec=/usr/bin/app --x 中\n"), std::string::npos);

  const int32_t n = GetStanderMAC(0, buf, 18);
  // Either no address is found, or 17 characters fill the 18-byte buffer up to its NUL.
  EXPECT_TRUE(n == 0 || n == 17) << buf;
  EXPECT_FALSE(ForceForegroundWindow(1));
  EXPECT_EQ(Delay(1), 0);
  // These calls are only checked to return.
  InternetConnected();
  GetUserDir(0, 0);
}

}  // namespace
