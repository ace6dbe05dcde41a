/*
 * Tests the packer both by calling CollectEntries directly and by running the built skin-pack tool
 * as a child process. Each folder is made in a temporary directory, either copied from test data
 * under the source folder or written from small files whose content is their own name. That way an
 * entry's bytes show which file it came from. Loading a packed skin back through the skin reader
 * checks item order, bytes, picture sizes, cursors and path lookups, comparing the packed result
 * against the unpacked folder.
 */
#include "skin_pack.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "skin/skin_data.h"

namespace quillon::skin_pack {
namespace {

namespace fs = std::filesystem;

// With QUILLON_SOURCE_DIR unset, the test data is looked for under the current directory.
fs::path Source(const char* name) {
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  return fs::path(src ? src : ".") / "skin" / "testdata" / name;
}

// Returns the exit code, or -1 when the tool did not exit normally. A run longer than 30 seconds
// is recorded as a test failure.
int RunSkinPack(const QStringList& args) {
  const char* bin = std::getenv("QUILLON_BIN_DIR");
  QProcess process;
  process.start(QString::fromStdString((fs::path(bin ? bin : ".") / "skin-pack").string()), args);
  EXPECT_TRUE(process.waitForFinished(30000));
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(SkinPack, PacksAFolderThatLoadsBackWithTheSameItemsAndBytes) {
  platform::TempDir dir;
  const fs::path folder = dir / "skin";
  fs::copy(Source("plain-skin"), folder, fs::copy_options::recursive);
  // Packed into its own folder twice: the second run leaves the first
  // result out.
  const fs::path out = folder / "Default.skn";
  // The second run finds the first run's Default.skn inside the folder. Without the skip in
  // CollectEntries it would be packed as an item, and the count of four below would fail.
  ASSERT_EQ(RunSkinPack({QString::fromStdString(folder.string()), QString::fromStdString(out.string())}), 0);
  ASSERT_EQ(RunSkinPack({QString::fromStdString(folder.string()), QString::fromStdString(out.string())}), 0);

  skin::TKZSkinData data;
  std::string message;
  ASSERT_TRUE(data.LoadSkinFile(out, &message)) << message;
  const skin::TKZSkinFileList& list = data.Reader().FileListPack().SkinFileList;
  // The description comes first, then the others in byte order: "hand.cur" sorts before
  // "images/...".
  const std::vector<std::string> expected{"skin.xml", "hand.cur", "images/ok.png", "images/top.png"};
  ASSERT_EQ(list.Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < list.Count(); ++i) {
    const std::string& name = expected[static_cast<std::size_t>(i)];
    SCOPED_TRACE(name);
    EXPECT_EQ(list.Items(i)->FileName, name);
    QByteArray item;
    data.Reader().ItemStreamByIndex(i, item);
    EXPECT_EQ(item.toStdString(), platform::ReadFileBytes(folder / name).value());
  }
  const skin::TDataFormSkinObject* window = data.FindFormSkin("NormalWindow");
  ASSERT_NE(window, nullptr);
  const auto* ok = static_cast<skin::TDataButtonSkinObject*>(
      skin::FindSkinObject(window, skin::TDataButtonSkinObject::kKind, "Ok"));
  ASSERT_NE(ok, nullptr);
  // The width 20 and hotspot (5, 9) come from the test data. Reaching them shows that the
  // description's references resolve inside the pack.
  EXPECT_EQ(ok->NormalPicture.Width(), 20);
  ASSERT_NE(data.Cursor(ok->Cursor), nullptr);
  EXPECT_EQ(data.Cursor(ok->Cursor)->hotSpot(), QPoint(5, 9));
}

TEST(SkinPack, FindsTheDescriptionOrSaysWhy) {
  platform::TempDir dir;
  // The "sub" folder is always created, and each file holds its own name, so a packed entry's Data
  // equals the expected name.
  const auto make = [&](const char* name, std::vector<const char*> files) {
    const fs::path folder = dir / name;
    fs::create_directories(folder / "sub");
    for (const char* file : files) EXPECT_TRUE(platform::WriteFileBytes(folder / file, file));
    return folder;
  };
  struct Case {
    fs::path folder;
    std::string description;
    std::string first;  // empty: refused
  };
  // "one" shows the extension is matched ignoring case and a nested .xml is no candidate. "nested"
  // shows a named description may sit in a subfolder. "none" has only a nested .xml, so nothing
  // qualifies.
  const Case cases[] = {
      {make("one", {"Skin.XML", "a.png", "sub/b.xml"}), "", "Skin.XML"},
      {make("named", {"a.xml", "b.xml"}), "b.xml", "b.xml"},
      {make("nested", {"a.xml", "sub/d.xml"}), "sub/d.xml", "sub/d.xml"},
      {make("two", {"a.xml", "b.xml"}), "", ""},
      {make("none", {"a.png", "sub/b.xml"}), "", ""},
      {make("named-missing", {"a.xml"}), "c.xml", ""},
      {dir / "no-such-folder", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.filename().string());
    std::vector<skin::TSkinPackEntry> entries;
    std::string error;
    const bool packed = CollectEntries(c.folder, c.description, {}, entries, error);
    EXPECT_EQ(packed, !c.first.empty()) << error;
    if (packed) {
      ASSERT_FALSE(entries.empty());
      EXPECT_EQ(entries.front().Name, c.first);
      EXPECT_EQ(entries.front().Data.toStdString(), c.first);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
  // The tool itself must also exit nonzero and leave no output file when the description is
  // ambiguous.
  EXPECT_NE(RunSkinPack({QString::fromStdString((dir / "two").string()), QString::fromStdString((dir / "x.skn").string())}), 0);
  EXPECT_FALSE(fs::exists(dir / "x.skn"));
}

// Whatever separators a description writes, a picture it finds in its
// folder is found the same once the folder is packed, and one it does not
// find stays missing in both.
TEST(SkinPack, APackedSkinFindsWhatItsFolderFinds) {
  platform::TempDir dir;
  const fs::path folder = dir / "skin";
  fs::create_directories(folder / "images" / "sub");
  fs::copy_file(Source("plain-skin/images/ok.png"), folder / "images" / "sub" / "ok.png");
  struct Case {
    const char* name;
    bool found;
  };
  // Backslashes, letter case, a leading ".\" and doubled separators all still find the picture. A
  // ".." segment, a leading separator or the wrong folder finds nothing.
  const Case cases[] = {
      {"images/sub/ok.png", true},     {"images\\sub\\ok.png", true}, {"IMAGES\\Sub/OK.PNG", true},
      {".\\images\\sub\\ok.png", true}, {"images//sub\\\\ok.png", true}, {"images\\sub\\..\\sub\\ok.png", false},
      {"\\images\\sub\\ok.png", false}, {"images\\ok.png", false},     {"sub\\ok.png", false},
  };
  std::string xml = R"(<Skin version="1"><Windows><W>)";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    xml += "<Picture id=\"p" + std::to_string(i) + "\" image=\"" + cases[i].name + "\"/>";
  }
  xml += "</W></Windows></Skin>";
  ASSERT_TRUE(platform::WriteFileBytes(folder / "skin.xml", xml));
  const fs::path packed = dir / "skin.skn";
  ASSERT_EQ(RunSkinPack({QString::fromStdString(folder.string()), QString::fromStdString(packed.string())}), 0);

  // The description is loaded both from the plain folder and from the pack, and each case must
  // give the same answer in both.
  for (const fs::path& file : {folder / "skin.xml", packed}) {
    SCOPED_TRACE(file.filename().string());
    skin::TKZSkinData data;
    std::string message;
    ASSERT_TRUE(data.LoadSkinFile(file, &message)) << message;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].name);
      const auto* picture = static_cast<const skin::TDataPictureSkinObject*>(skin::FindSkinObject(
          data.FindFormSkin("W"), skin::TDataPictureSkinObject::kKind, "p" + std::to_string(i)));
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(!picture->Picture.Empty(), cases[i].found);
    }
  }
}

// The lookup ignores letter case, so of two such names a packed skin would
// show one where the folder shows the other: the packer refuses, naming
// both.
TEST(SkinPack, RefusesTwoNamesThatDifferOnlyInLetterCase) {
  platform::TempDir dir;
  struct Case {
    std::vector<const char*> files;
    std::string clash;  // both names as the error gives them; empty: packed
  };
  // The "Ä" case shows the case folding goes beyond ASCII. The last case packs, because
  // "dup.png.bak" and "img/dup.png" differ by more than case.
  const Case cases[] = {
      {{"skin.xml", "dup.png", "DUP.PNG"}, "\"DUP.PNG\" and \"dup.png\""},
      {{"skin.xml", "img/a.png", "IMG/a.png"}, "\"IMG/a.png\" and \"img/a.png\""},
      {{"skin.xml", "Ärger.png", "ärger.png"}, "\"Ärger.png\" and \"ärger.png\""},
      {{"skin.xml", "dup.png", "dup.png.bak", "img/dup.png"}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own numbered folder, so folder "1" holds the dup.png clash used below.
    const fs::path folder = dir / std::to_string(++n);
    for (const char* file : c.files) {
      fs::create_directories((folder / file).parent_path());
      ASSERT_TRUE(platform::WriteFileBytes(folder / file, file));
    }
    SCOPED_TRACE(folder.string());
    std::vector<skin::TSkinPackEntry> entries;
    std::string error;
    EXPECT_EQ(CollectEntries(folder, "", {}, entries, error), c.clash.empty()) << error;
    if (!c.clash.empty()) {
      EXPECT_NE(error.find(c.clash), std::string::npos) << error;
    }
  }
  // The tool refuses the clash too, and writes nothing.
  EXPECT_NE(RunSkinPack({QString::fromStdString((dir / "1").string()), QString::fromStdString((dir / "x.skn").string())}),
            0);
  EXPECT_FALSE(fs::exists(dir / "x.skn"));
}

}  // namespace
}  // namespace quillon::skin_pack
