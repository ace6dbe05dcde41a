// The anchor rule and the digests it chains to, with keys and signatures
// made by the openssl command as a publisher makes them.
#include "updater/trust.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "core/services/digest.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "updater/crc32.h"

namespace quillon::updater {
namespace {

// A publisher's key pair made with openssl; signs files as the publishing
// script does.
class Publisher {
 public:
  // Makes an Ed25519 key with openssl. The public key kept is the PEM body with its ----- lines
  // dropped and trailing newlines stripped, as a publisher would paste it into UpdatePublicKeys.
  Publisher(const platform::TempDir& dir, const std::string& name) : dir_(dir.path().string()), name_(name) {
    const std::string key = dir_ + "/" + name + ".pem";
    Run("openssl genpkey -algorithm ed25519 -out '" + key + "'");
    Run("openssl pkey -in '" + key + "' -pubout | grep -v -- ----- > '" + key + ".pub'");
    public_key_ = platform::ReadFileBytes(key + ".pub").value_or("");
    while (!public_key_.empty() && public_key_.back() == '\n') public_key_.pop_back();
  }
  const std::string& PublicKey() const { return public_key_; }
  // The ".sig" file's text for `bytes`.
  std::string Sign(const std::string& bytes) const {
    const std::string in = dir_ + "/" + name_ + ".in", sig = dir_ + "/" + name_ + ".sig";
    platform::WriteFileBytes(in, bytes);
    Run("openssl pkeyutl -sign -rawin -inkey '" + dir_ + "/" + name_ + ".pem' -in '" + in +
        "' | openssl base64 -A > '" + sig + "'");
    return platform::ReadFileBytes(sig).value_or("") + "\n";
  }

 private:
  static void Run(const std::string& command) {
    // An ASSERT inside this helper ends only the helper; the calling test goes on after a failed
    // command.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::string dir_, name_, public_key_;
};

TEST(Trust, TheVersionFileIsAcceptedOverHttpsOrWithAKeysSignatureOnly) {
  platform::TempDir dir("trust");
  const Publisher a(dir, "a"), b(dir, "b");
  // The key must be a single unwrapped base64 line of fixed length, so a stray header or newline
  // fails here.
  ASSERT_EQ(a.PublicKey().size(), 60u) << a.PublicKey();
  const std::string file = "[Infos]\r\nVer=2.0.1\r\nFileListSHA256=" + std::string(64, 'a') + "\r\n";
  const std::string sig = a.Sign(file);
  std::string changed_file = file;
  // "[Infos]\r\n" spans indexes 0 to 8, so this flips the low bit of 'V', which becomes 'W'.
  changed_file[9] ^= 1;
  std::string changed_sig = sig;
  // Swaps one base64 character, so the signature still decodes to 64 bytes and only verification
  // can reject it.
  changed_sig[10] = changed_sig[10] == 'A' ? 'B' : 'A';

  // The upper-case scheme checks that IsHttps ignores case.
  const std::string http = "http://mirror.example/VerInfo.inf", https = "HTTPS://u.example/VerInfo.inf";
  struct Case {
    const char* name;
    std::string url;
    std::string bytes;
    std::optional<std::string> sig;
    std::vector<std::string> keys;
    bool accepted;
  } cases[] = {
      {"https without keys", https, file, std::nullopt, {}, true},
      {"http without keys", http, file, std::nullopt, {}, false},
      {"http without keys, even signed", http, file, sig, {}, false},
      {"http signed by the key", http, file, sig, {a.PublicKey()}, true},
      {"the second key of two", http, file, sig, {b.PublicKey(), a.PublicKey()}, true},
      {"a key set and no signature, even over https", https, file, std::nullopt, {a.PublicKey()}, false},
      {"one byte of the file changed", http, changed_file, sig, {a.PublicKey()}, false},
      {"one character of the signature changed", http, file, changed_sig, {a.PublicKey()}, false},
      {"another key's signature", https, file, b.Sign(file), {a.PublicKey()}, false},
      {"a signature file that is no signature", http, file, std::string("not base64\n"), {a.PublicKey()}, false},
      {"a key that is no key", http, file, sig, {"bm90IGEga2V5"}, false},
  };
  // Every verdict, accepted or not, must carry a reason.
  for (const Case& c : cases) {
    const TAnchorVerdict v = CheckVersionFileAnchor(c.url, c.bytes, c.sig, c.keys);
    EXPECT_EQ(v.Accepted, c.accepted) << c.name << ": " << v.Why;
    EXPECT_FALSE(v.Why.empty()) << c.name;
  }
}

TEST(Trust, SignatureFilesAndKeyListsAreReadStrictly) {
  // 88 base64 characters are 22 groups of 3 bytes, minus 2 for the padding, which gives 64 bytes.
  const std::string sig64 = std::string(86, 'A') + "==";  // 64 zero bytes
  struct Case {
    std::string text;
    bool ok;
  } sigs[] = {
      {sig64, true},
      {"  " + sig64 + "\r\n", true},
      {sig64.substr(0, 40) + "\n" + sig64.substr(40), false},  // two lines
      {std::string(84, 'A') + "==", false},                    // 63 bytes
      {"", false},
  };
  // Leading blanks and a trailing CRLF are trimmed, but a line break inside the text is rejected.
  for (const Case& c : sigs) EXPECT_EQ(ParseSignatureFile(c.text).has_value(), c.ok) << c.text;

  EXPECT_EQ(ParsePublicKeys(""), std::vector<std::string>{});
  // Empty pieces and the trailing comma disappear, and spaces around keys are trimmed.
  EXPECT_EQ(ParsePublicKeys(" k1 ,, k2,"), (std::vector<std::string>{"k1", "k2"}));
}

// The publishing script's output, checked by the client's own routines.
TEST(Trust, ThePublishingScriptsDigestsAndSignatureHold) {
  // The test fails rather than skips when the source directory is not given.
  const char* source = std::getenv("QUILLON_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string script = std::string(source) + "/tools/update-publish/update-publish";
  platform::TempDir dir("publish");
  const std::string d = dir.path().string();
  std::filesystem::create_directories(dir / "files" / "bin");
  platform::WriteFileBytes(d + "/app.zip", "zip bytes");
  platform::WriteFileBytes(d + "/files/bin/quillon", "program bytes");
  // The list is written without digests; the script adds a "SHA256: <hex>;" field to each entry
  // line. Src uses a backslash path that maps to files/bin/quillon.
  platform::WriteFileBytes(d + "/FileList.inf",
                           "[Infos]\r\nVer=2.0.1\r\n[DownloadFiles]\r\n"
                           "ID: a; Src: {defserver}app.zip; DstName: app.zip; UnzipDir: {tmpupdate}a; Size: 9;\r\n"
                           "[DestFiles]\r\nSrc: bin\\quillon; DestName: {app}quillon; Flag: OverWrite; DownloadID: a;\r\n");
  // The script is expected to add the file list's digest both as an [Infos] key and as a field of
  // the special-version line.
  platform::WriteFileBytes(d + "/VerInfo.inf",
                           "[Infos]\r\nVer=2.0.1\r\nFileListURL=http://m.example/FileList.inf\r\n"
                           "[SepcialVersion]\r\nOldVer: 1.9; NewVer: 2.0.1; FileListURL: http://m.example/FileList.inf;\r\n");
  const std::string key_file = d + "/publisher.pem", pub_file = d + "/publisher.pub";
  // --new-key writes the private key to key_file and prints the public key, which is captured in
  // pub_file.
  ASSERT_EQ(std::system(("'" + script + "' --new-key '" + key_file + "' > '" + pub_file + "'").c_str()), 0);
  ASSERT_EQ(std::system(("'" + script + "' --sign '" + key_file + "' '" + d + "' > /dev/null").c_str()), 0);

  // The list is read after signing, so the version file's digests must cover the list as the
  // script rewrote it.
  const std::string list = platform::ReadFileBytes(d + "/FileList.inf").value_or("");
  const std::string version = platform::ReadFileBytes(d + "/VerInfo.inf").value_or("");
  std::smatch m;
  const std::regex entry("SHA256: ([0-9a-f]{64});");
  std::vector<std::string> digests;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), entry); it != std::sregex_iterator(); ++it) {
    digests.push_back((*it)[1]);
  }
  // Digests come back in file order: the download entry first, then the destination entry.
  ASSERT_EQ(digests.size(), 2u) << list;
  EXPECT_TRUE(FileMatchesSha256(d + "/app.zip", digests[0]));
  EXPECT_TRUE(FileMatchesSha256(d + "/files/bin/quillon", digests[1]));
  ASSERT_TRUE(std::regex_search(version, m, std::regex("\r\nFileListSHA256=([0-9a-f]{64})\r\n"))) << version;
  EXPECT_TRUE(MatchesSha256(list, m[1].str()));
  ASSERT_TRUE(std::regex_search(version, m, std::regex("FileListSHA256: ([0-9a-f]{64});"))) << version;
  EXPECT_TRUE(MatchesSha256(list, m[1].str()));

  std::string key = platform::ReadFileBytes(pub_file).value_or("");
  key.erase(key.find_last_not_of("\n") + 1);
  const auto sig = platform::ReadFileBytes(d + "/VerInfo.inf.sig");
  // The URL is plain http, so acceptance rests on the signature alone.
  EXPECT_TRUE(CheckVersionFileAnchor("http://m.example/VerInfo.inf", version, sig, ParsePublicKeys(key)).Accepted);
  // Published again, nothing changes.
  ASSERT_EQ(std::system(("'" + script + "' '" + d + "' > /dev/null").c_str()), 0);
  // Unchanged bytes mean existing digest fields are replaced, not added a second time.
  EXPECT_EQ(platform::ReadFileBytes(d + "/FileList.inf"), list);
  EXPECT_EQ(platform::ReadFileBytes(d + "/VerInfo.inf"), version);
}

TEST(Trust, DigestsMatchWhatSha256sumPrints) {
  platform::TempDir dir("trust");
  const std::string path = (dir / "p.bin").string();
  platform::WriteFileBytes(path, "abc");
  // sha256sum of "abc".
  const std::string abc = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  // An upper-case expected digest matches.
  EXPECT_TRUE(MatchesSha256("abc", abc));
  EXPECT_TRUE(FileMatchesSha256(path, abc));
  EXPECT_FALSE(MatchesSha256("abd", abc));
  // A 63-digit digest is rejected rather than compared as a prefix.
  EXPECT_FALSE(MatchesSha256("abc", abc.substr(1)));
  EXPECT_FALSE(FileMatchesSha256((dir / "missing").string(), abc));
  // Sha256Hex prints lower case, and the empty input still has a digest.
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Trust, AFileMatchesItsListLineOnlyWithEverySum) {
  platform::TempDir dir("sums");
  // Longer than one read, so the sums run over several pieces.
  std::string bytes(200000, 'q');
  // A single differing byte deep in the file means any sum taken over only part of the file would
  // differ.
  bytes[150000] = 'r';
  const std::string path = (dir / "f.bin").string();
  platform::WriteFileBytes(path, bytes);
  std::filesystem::create_directory(dir / "folder");
  // The CRC is passed signed, in the same form FileMatchesSums compares.
  const std::int32_t crc = SignedCrc(Crc32(bytes));
  const std::string sha = Sha256Hex(bytes);
  std::string other_sha = sha;
  // Changes one hex digit to a different one, keeping the digest well formed.
  other_sha[10] = other_sha[10] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string file;
    std::int32_t crc;
    std::string sha;
    std::optional<std::uint64_t> size;
    bool match;
  };
  const std::vector<Case> cases = {
      {"all right", path, crc, sha, bytes.size(), true},
      {"no size asked", path, crc, sha, std::nullopt, true},
      {"other CRC", path, crc ^ 4, sha, bytes.size(), false},
      {"other SHA-256", path, crc, other_sha, bytes.size(), false},
      {"no SHA-256", path, crc, "", bytes.size(), false},
      {"longer than its line", path, crc, sha, bytes.size() - 1, false},
      {"shorter than its line", path, crc, sha, bytes.size() + 1, false},
      {"missing", (dir / "none").string(), crc, sha, std::nullopt, false},
      {"a folder", (dir / "folder").string(), 0, Sha256Hex(""), std::nullopt, false},
  };
  // "longer than its line" stops the read early in the callback. The folder case gives sums for
  // empty content, so only the failed read can reject it.
  for (const auto& c : cases) EXPECT_EQ(FileMatchesSums(c.file, c.crc, c.sha, c.size), c.match) << c.name;
}

}  // namespace
}  // namespace quillon::updater
