// The packed format against streams that Free Pascal's component streaming
// wrote (testdata/skn_fixture.pas, built with the tests), and damaged files
// against the whole load.
#include "skin/skin_file.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "skin/skin_data.h"

namespace quillon::skin {
namespace {

namespace fs = std::filesystem;

// One item as the fixture takes it on its command line: the name, then position and size as
// decimal numbers, three arguments per item in list order.
struct Item {
  std::string name;  // "@file" passes the name's bytes through a file
  std::int64_t postion;
  std::int64_t size;
};

// Every test here needs the fixture program. QUILLON_BIN_DIR names its folder, or else the working
// folder is tried. When the program is absent the test is skipped, not failed. dir_ is a temporary
// folder that holds the blob, the output and the name files.
class PackedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("QUILLON_BIN_DIR");
    fixture_ = fs::path(bin ? bin : ".") / "skn_fixture";
    if (!fs::exists(fixture_)) GTEST_SKIP() << "no " << fixture_ << " (Free Pascal missing when the tests were built)";
  }

  // The file the fixture writes around its stream and `blob`.
  std::string Write(const std::string& blob, const std::vector<Item>& items,
                    const std::string& filler = "0000000000000000000000", std::uint32_t high = 0) {
    const fs::path blob_file = dir_ / "blob";
    EXPECT_TRUE(platform::WriteFileBytes(blob_file, blob));
    const fs::path out = dir_ / "out.skn";
    // The fixture's arguments are the output path, the blob path, the filler and the high value,
    // followed by each item's three arguments.
    QStringList args{QString::fromStdString(out.string()), QString::fromStdString(blob_file.string()),
                     QString::fromStdString(filler), QString::number(high)};
    for (const Item& item : items) {
      args << QString::fromStdString(item.name) << QString::number(item.postion) << QString::number(item.size);
    }
    QProcess process;
    process.start(QString::fromStdString(fixture_.string()), args);
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // A missing output file gives an empty string, so the checks that follow fail on a short file
    // instead of the call throwing.
    return platform::ReadFileBytes(out).value_or("");
  }

  fs::path NameFile(std::string_view bytes) {
    // The pre-increment gives each call its own file (name1, name2, …), so two @ names in one case
    // don't overwrite each other's bytes.
    const fs::path file = dir_ / ("name" + std::to_string(++names_));
    EXPECT_TRUE(platform::WriteFileBytes(file, bytes));
    return file;
  }

  fs::path fixture_;
  platform::TempDir dir_;
  int names_ = 0;
};

// Fills the blob with bytes that change from one to the next: i=1 gives 131, and i=2 gives 262 &
// 0xFF = 6. The i/251 term shifts the pattern further along, so a blob read back shifted or cut
// short compares unequal.
std::string Blob(std::size_t size) {
  std::string blob(size, '\0');
  for (std::size_t i = 0; i < size; ++i) blob[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return blob;
}

TEST_F(PackedFile, ReadsWhatTheClassLibraryWrites) {
  const std::string long_name = std::string(300, 'x') + ".png";
  const std::string blob = Blob(40100);
  const std::string gbk_name = "\xC0\xB6\xC9\xAB.png";  // 蓝色 in GBK
  struct Case {
    const char* what;
    std::vector<Item> items;
    std::vector<TKZSkinFileItem> expected;
  };
  // Each case's numbers are chosen to need the widths its name gives. The @ case shows that a name
  // the fixture wrote as raw GBK bytes and one written as UTF-8 bytes both come back as UTF-8
  // text.
  const Case cases[] = {
      {"omitted Postion and an 8-bit size",
       {{"skin.xml", 0, 100}},
       {{"skin.xml", 0, 100}}},
      {"8-, 16- and 32-bit numbers",
       {{"a", 5, 120}, {"b", 300, 20000}, {"c", 40000, 100}},
       {{"a", 5, 120}, {"b", 300, 20000}, {"c", 40000, 100}}},
      {"a name longer than 255 bytes and an empty one",
       {{long_name, 1, 2}, {"", 0, 0}},
       {{long_name, 1, 2}, {"", 0, 0}}},
      {"a name that is not UTF-8",
       {{"@" + NameFile(gbk_name).string(), 7, 3}, {"@" + NameFile("b\xC3\xA4r.png").string(), 0, 0}},
       {{"蓝色.png", 7, 3}, {"bär.png", 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Write(blob, c.items);
    TPackedSkin packed;
    std::string message;
    // The ASSERTs sit inside the loop, so the first case that fails to load ends the whole test;
    // later cases don't run.
    ASSERT_TRUE(ReadPackedSkinBytes(file, packed, message)) << message;
    ASSERT_EQ(packed.Pack.SkinFileList.Count(), static_cast<int>(c.expected.size()));
    for (int i = 0; i < packed.Pack.SkinFileList.Count(); ++i) {
      EXPECT_EQ(*packed.Pack.SkinFileList.Items(i), c.expected[static_cast<std::size_t>(i)]) << "item " << i;
    }
    // Everything after the header and the stream comes back unchanged as Blob, whatever the item
    // list says.
    EXPECT_EQ(packed.Blob.toStdString(), blob);

    // Our own writer (the packer's, which writes UTF-8 names) writes the
    // very same stream.
    if (c.items.front().name.starts_with("@")) continue;
    TKZSkinFileListPack ours;
    for (const TKZSkinFileItem& item : c.expected) ours.SkinFileList.Add() = item;
    // Reads only bytes 19 and 20, the low half of the little-endian length at bytes 19 to 22 (see
    // SetLength). That is enough while the stream is under 64 KiB. The stream starts right after
    // the header.
    const std::size_t n = static_cast<std::uint8_t>(file[19]) | (static_cast<std::uint8_t>(file[20]) << 8);
    EXPECT_EQ(WriteComponentStream(ours), file.substr(kPackedHeaderSize, n));
  }
}

TEST_F(PackedFile, TheHeaderIgnoresBytes8To18AndTheHighHalfOfTheLength) {
  const std::string blob = "<Skin version=\"1\"/>" + Blob(50);
  const std::vector<Item> items{{"skin.xml", 0, 19}, {"p.bin", 19, 50}};
  // Four headers: all zeros, mixed filler bytes, a set high half, and all ones. Each must load the
  // same two items and the same blob.
  for (const auto& [filler, high] : {std::pair<std::string, std::uint32_t>{"0000000000000000000000", 0},
                                     {"5AA5FF0013E7C2019B7D44", 0},
                                     {"0000000000000000000000", 1},
                                     {"FFFFFFFFFFFFFFFFFFFFFF", 0xFFFFFFFF}}) {
    SCOPED_TRACE(filler + " " + std::to_string(high));
    const std::string file = Write(blob, items, filler, high);
    TPackedSkin packed;
    std::string message;
    ASSERT_TRUE(ReadPackedSkinBytes(file, packed, message)) << message;
    ASSERT_EQ(packed.Pack.SkinFileList.Count(), 2);
    // Only p.bin's span is compared: the 50 bytes after the 19-byte description.
    EXPECT_EQ(packed.Blob.mid(19, 50).toStdString(), blob.substr(19));
  }
}

TEST_F(PackedFile, A64BitNumberIsReadWhole) {
  // Read whole, an offset past 4 GiB lies outside any blob here; cut to 32
  // bits it would be 5 and load.
  const std::int64_t big = (std::int64_t{1} << 32) + 5;
  const std::string file = Write(Blob(64), {{"skin.xml", big, 3}});
  // One length byte is enough here, since a single short item makes a stream under 256 bytes.
  const std::size_t n = static_cast<std::uint8_t>(file[19]);
  TKZSkinFileListPack pack;
  // Reading the stream alone checks the number apart from the blob bounds. The whole load below
  // must then refuse, because the offset lies past the 64-byte blob.
  ReadComponentStream(std::string_view(file).substr(kPackedHeaderSize, n), pack);
  ASSERT_EQ(pack.SkinFileList.Count(), 1);
  EXPECT_EQ(pack.SkinFileList.Items(0)->Postion, big);
  TPackedSkin packed;
  std::string message;
  EXPECT_FALSE(ReadPackedSkinBytes(file, packed, message));
}

// ---- Damaged files, through the whole load.

constexpr std::string_view kDescription =
    R"(<Skin version="1"><Windows><NormalWindow><Button id="Ok"/></NormalWindow></Windows></Skin>)";

// Writes n little-endian into bytes 19 to 22, the stream length, and leaves the rest of the file
// alone. For example, n=30 stores 30, 0, 0, 0.
std::string SetLength(std::string file, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) file[19 + static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return file;
}

std::uint32_t Length(const std::string& file) {
  std::uint32_t n = 0;
  // Rebuilds the length from byte 22 down to byte 19, the reverse of SetLength.
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<std::uint8_t>(file[19 + static_cast<std::size_t>(i)]);
  return n;
}

// A good file is loaded first. Each damaged file must then fail, and afterwards the first file's
// name, its NormalWindow Ok button and its p.png bytes must all still be in place.
TEST_F(PackedFile, DamagedFilesFailCleanlyAndKeepTheSkinThatWasLoaded) {
  const std::string blob = std::string(kDescription) + "PICTURE";
  const auto size = static_cast<std::int64_t>(kDescription.size());
  const std::string good = Write(blob, {{"skin.xml", 0, size}, {"p.png", size, 7}});
  struct Case {
    const char* what;
    std::string file;
    std::string_view message;
  };
  // The kNotASkinFile cases fail on the header alone. The others pass the header and fail later.
  // Examples: an item of size 8 runs one byte past the 7-byte PICTURE; a size of INT64_MAX
  // starting at 1 overflows a 64-bit sum; 0xFFFFFFF0 is far longer than the file.
  const Case cases[] = {
      {"wrong magic", "\xDA" + good.substr(1), kNotASkinFile},
      {"second magic word wrong", good.substr(0, 7) + "\x01" + good.substr(8), kNotASkinFile},
      {"shorter than the header", good.substr(0, 26), kNotASkinFile},
      {"empty", "", kNotASkinFile},
      {"shorter than header and stream", good.substr(0, kPackedHeaderSize + Length(good) - 1), kSkinFileFailed},
      {"an item past the blob's end", Write(blob, {{"skin.xml", 0, size}, {"p.png", size, 8}}), kSkinFileFailed},
      {"an item starting past the end", Write(blob, {{"skin.xml", 0, size}, {"p.png", 9000, 0}}), kSkinFileFailed},
      {"a negative size", Write(blob, {{"skin.xml", 0, size}, {"p.png", size, -5}}), kSkinFileFailed},
      {"a negative offset", Write(blob, {{"skin.xml", -1, 1}}), kSkinFileFailed},
      {"an offset past 4 GiB", Write(blob, {{"skin.xml", (std::int64_t{1} << 32), size}}), kSkinFileFailed},
      {"a size that wraps the end", Write(blob, {{"skin.xml", 1, INT64_MAX}}), kSkinFileFailed},
      {"a truncated stream", SetLength(good, Length(good) - 3), kSkinFileFailed},
      {"a stream cut inside a name", SetLength(good, 30), kSkinFileFailed},
      {"a huge N", SetLength(good, 0xFFFFFFF0u), kSkinFileFailed},
      {"no signature", good.substr(0, kPackedHeaderSize) + "TPF1" + good.substr(kPackedHeaderSize + 4),
       kSkinFileFailed},
  };

  const fs::path first = dir_ / "first.skn";
  ASSERT_TRUE(platform::WriteFileBytes(first, good));
  TKZSkinData data;
  std::string message;
  ASSERT_TRUE(data.LoadSkinFile(first, &message)) << message;
  const fs::path bad = dir_ / "bad.skn";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(platform::WriteFileBytes(bad, c.file));
    EXPECT_FALSE(data.LoadSkinFile(bad, &message));
    // kSkinFileFailed messages may carry detail after the prefix; a kNotASkinFile message must
    // match exactly.
    EXPECT_TRUE(message.starts_with(c.message)) << message;
    if (c.message == kNotASkinFile) {
      EXPECT_EQ(message, kNotASkinFile);
    }
    EXPECT_EQ(data.SkinFileName(), first);
    EXPECT_NE(FindSkinObject(data.FindFormSkin("NormalWindow"), TDataButtonSkinObject::kKind, "Ok"), nullptr);
    QByteArray item;
    data.Reader().ItemStreamByName("p.png", item);
    EXPECT_EQ(item, "PICTURE");
  }
}

TEST(ComponentStream, RefusesWhatAFileListPackIsNotWrittenWith) {
  // A well-formed stream, then one change at a time.
  TKZSkinFileListPack pack;
  // The kept item in each target (below) shows that a failed read commits nothing.
  pack.SkinFileList.Add() = {"a.xml", 0, 3};
  const std::string good = WriteComponentStream(pack);
  // The property's name (not the class name, which contains it), then its
  // collection type byte.
  const std::size_t property = good.find("\x0CSkinFileList") + 1;
  // The +1 steps past the byte before the name; property + 12 then lands right after the name's 12
  // letters.
  const std::size_t items = property + 12;
  struct Case {
    const char* what;
    std::string stream;
  };
  const Case cases[] = {
      {"another property", std::string(good).replace(property, 12, "SkinFileLisX")},
      {"no collection", std::string(good).replace(items, 1, "\x01")},
      {"an item that is no list", std::string(good).replace(items + 1, 1, "\x02")},
      {"an item property it lacks", std::string(good).replace(good.find("Size"), 4, "Sise")},
      {"a number as text", std::string(good).replace(good.find("Size") + 4, 1, "\x06")},
      {"text as a number", std::string(good).replace(good.find("FileName") + 8, 1, "\x02")},
      {"a child component", good.substr(0, good.size() - 1) + "\x05"},
      {"nothing after the signature", "TPF0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKZSkinFileListPack out;
    out.SkinFileList.Add() = {"kept", 1, 1};
    EXPECT_THROW(ReadComponentStream(c.stream, out), TSkinFileError);
    ASSERT_EQ(out.SkinFileList.Count(), 1);  // untouched
  }
  TKZSkinFileListPack out;
  // A good read replaces the list's contents instead of appending: one item before, one after.
  ReadComponentStream(good, out);
  ASSERT_EQ(out.SkinFileList.Count(), 1);
  EXPECT_EQ(*out.SkinFileList.Items(0), (TKZSkinFileItem{"a.xml", 0, 3}));
}

// When two names differ only in case, the earlier one wins. Case folding covers Ä and ä as well,
// and only a whole name matches, so logo.png finds nothing. An index out of range gives nullptr.
TEST(SkinFileList, FindsTheFirstNameIgnoringCase) {
  TKZSkinFileList list;
  list.Add() = {"Images/Logo.png", 0, 1};
  list.Add() = {"IMAGES/LOGO.PNG", 1, 1};
  list.Add() = {"Ärger.png", 2, 1};
  EXPECT_EQ(list.FindItem("images/logo.png")->Postion, 0);
  EXPECT_EQ(list.FindItem("ärger.PNG")->Postion, 2);
  EXPECT_EQ(list.FindItem("logo.png"), nullptr);
  EXPECT_EQ(list.Items(3), nullptr);
  EXPECT_EQ(list.Items(-1), nullptr);
}

}  // namespace
}  // namespace quillon::skin
