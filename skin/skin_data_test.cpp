/*
 * Tests TKZSkinData and its reader from the outside by writing descriptions to scratch folders and
 * loading them. They check attribute defaults, per-kind rules, lookup by kind and id, and how
 * malformed values and foreign roots fail while the previous skin stays. Further tests read
 * pictures and a cursor from a plain and a packed copy of the same skin, confine plain skins to
 * their folder and parse cursor files directly. Stub forms log each skin message, which shows the
 * owner-first broadcast order.
 */
#include "skin/skin_data.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "skin/cursor_file.h"
#include "testdata.h"

namespace quillon::skin {
namespace {

namespace fs = std::filesystem;
using testing::TestData;

// Loads descriptions from a scratch folder; each test starts with a skin in
// place, so that a failed load can show it kept it.
class SkinData : public ::testing::Test {
 protected:
  // Every fixture test starts with kFirst loaded, so ExpectFirstSkinKept can prove that a later
  // failed load changed nothing.
  void SetUp() override { ASSERT_TRUE(Load(kFirst)) << message_; }

  // Writes the description under `name` in the scratch folder and loads it. Passing a different
  // name lets ExpectFirstSkinKept compare file names.
  bool Load(std::string_view xml, const char* name = "skin.xml") {
    const fs::path file = dir_ / name;
    EXPECT_TRUE(platform::WriteFileBytes(file, xml));
    return data_.LoadSkinFile(file, &message_);
  }
  const TDataFormSkinObject* Window(std::string_view name = "NormalWindow") { return data_.FindFormSkin(name); }
  template <class T>
  T* Find(std::string_view id, std::string_view window = "NormalWindow") {
    return dynamic_cast<T*>(FindSkinObject(Window(window), T::kKind, id));
  }
  void ExpectFirstSkinKept() {
    EXPECT_EQ(data_.SkinFileName(), dir_ / "skin.xml");
    ASSERT_NE(Window("First"), nullptr);
    EXPECT_NE(Find<TDataButtonSkinObject>("Kept", "First"), nullptr);
    EXPECT_EQ(data_.BorderColor(), 0x0000FF);
    EXPECT_EQ(data_.MenuColors().FontColor, 0x00FF00);
  }

  // Names one window, one button, a border colour and a menu font colour. These are the four
  // things ExpectFirstSkinKept checks after a failed load.
  static constexpr std::string_view kFirst =
      R"(<Skin version="1" bordercolor="#0000FF"><MenuColor fontcolor="#00FF00"/>)"
      R"(<Windows><First><Button id="Kept"/></First></Windows></Skin>)";
  platform::TempDir dir_;
  TKZSkinData data_;
  std::string message_;
};

TEST_F(SkinData, AWindowWithoutAttributesHasTheDefaults) {
  // "Small" checks that "$10" is read as hex, giving 16, and that a negative maximum is kept as it
  // is.
  ASSERT_TRUE(Load(R"(<Skin version="1"><Windows><NormalWindow/><Small minwidth="$10" maxheight="-3"/>)"
                   R"(</Windows></Skin>)"));
  const TDataFormSkinObject* window = Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->MinWidth, 450);
  EXPECT_EQ(window->MinHeight, 400);
  EXPECT_EQ(window->MaxWidth, 0);
  EXPECT_EQ(window->MaxHeight, 0);
  EXPECT_EQ(window->LeftWidth, 0);
  EXPECT_EQ(window->TopHeight, 8);
  EXPECT_EQ(window->RightWidth, 0);
  EXPECT_EQ(window->BottomHeight, 8);
  EXPECT_EQ(window->HitWidth, 10);
  EXPECT_EQ(window->HitHeight, 10);
  // There is no SysButton element, so the close button keeps its constructed size and no picture.
  EXPECT_EQ(window->CloseButton.Width, 0);
  EXPECT_TRUE(window->CloseButton.NormalPicture.Empty());
  EXPECT_EQ(Window("Small")->MinWidth, 16);
  EXPECT_EQ(Window("Small")->MaxHeight, -3);
  // The skin-wide border colour when the root names none.
  EXPECT_EQ(data_.BorderColor(), 13871990);
  // The first skin's menu colours stay where this one names none.
  EXPECT_EQ(data_.MenuColors().FontColor, 0x00FF00);
  EXPECT_EQ(data_.MenuColors().TitleBarColor, 16768664);
}

TEST_F(SkinData, ElementsFollowTheirKindsRules) {
  // Covers each kind once, plus edge cases. "Black" has a colour without '#', "EmptyColour" has an
  // empty one, and "Bottom" has a signed left and a '$' top. Then come a lower-case kind, a
  // missing id, a blank id and an unknown kind.
  ASSERT_TRUE(Load(R"(<Skin version="1" bordercolor="#112233"><Windows><NormalWindow>)"
                   R"(<Button id="Plain"/>)"
                   R"(<Button id="Red" bordercolor="#0000FF" visible="false" transparent="0"/>)"
                   R"(<Button id="Black" bordercolor="FF0000" zindex="4"/>)"
                   R"(<Button id="EmptyColour" bordercolor=""/>)"
                   R"(<Button id="RightOnly"><Anchors right="True"/></Button>)"
                   R"(<Button id="NoSides"><Anchors left="false" top="FALSE"/></Button>)"
                   R"(<Button id="Bottom" left="-4" top="$1F" create="1"><Anchors bottom="1"/></Button>)"
                   R"(<button id="Lower"/><Button/><Button id="   "/><Unknown id="U"/>)"
                   R"(<Picture id="Pic"/>)"
                   R"(<ListBox id="List" transparent="true"/>)"
                   R"(<WinButton id="Win" bordercolor="#0000FF"/>)"
                   R"(<Panel id="Pan"><Button id="In1"/><Button id=" "/><button id="x"/><Button id="In2"/></Panel>)"
                   R"(<ButtonGroup id="Group" buttonwidth="40"><Button id="G1"/></ButtonGroup>)"
                   R"(<CheckBox id="Check"/><RadioBox id="Radio" checkcolor="#000001"/><PageControl id="Pages"/>)"
                   R"(</NormalWindow></Windows></Skin>)"))
      << message_;
  const TColor red = RGBColor(255, 0, 0);
  // The description's "#0000FF" gives 0x0000FF, which the test expects RGBColor(255, 0, 0) to
  // equal.
  const TColor skin = 0x112233;  // the hex digits are the value
  struct Case {
    const char* id;
    std::string_view kind;
    int anchors;
    int zorder;
    bool transparent;
  };
  // Pictures alone default to z-order 1. The list box reads no transparent attribute, so its
  // "true" is ignored and it stays not transparent.
  const Case cases[] = {
      {"Plain", TDataButtonSkinObject::kKind, 3, 0, true},
      {"RightOnly", TDataButtonSkinObject::kKind, 7, 0, true},
      {"NoSides", TDataButtonSkinObject::kKind, 0, 0, true},
      {"Bottom", TDataButtonSkinObject::kKind, 11, 0, true},
      {"Black", TDataButtonSkinObject::kKind, 3, 4, true},
      {"Red", TDataButtonSkinObject::kKind, 3, 0, false},
      {"Pic", TDataPictureSkinObject::kKind, 3, 1, true},
      {"List", TDataSkinListBox::kKind, 3, 0, false},
      {"Win", TDataWinButtonSkinObject::kKind, 3, 0, true},
      {"Pan", TDataSkinPanel::kKind, 3, 0, true},
      {"Group", TDataSkinButtonGroup::kKind, 3, 0, true},
      {"Check", TDataSkinCheckBox::kKind, 3, 0, true},
      {"Radio", TDataSkinRadioBox::kKind, 3, 0, true},
      {"Pages", TDataSkinPageControl::kKind, 3, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const TDataSkinObject* element = FindSkinObject(Window(), c.kind, c.id);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->KindName(), c.kind);
    EXPECT_EQ(element->Anchors, c.anchors);
    EXPECT_EQ(element->ZOrder, c.zorder);
    EXPECT_EQ(element->Transparent, c.transparent);
  }
  // Skipped: the lower-case kind, blank ids, unknown kinds.
  EXPECT_EQ(Window()->Elements.size(), std::size(cases) + 1);
  EXPECT_EQ(FindSkinObject(Window(), TDataButtonSkinObject::kKind, "Lower"), nullptr);

  EXPECT_EQ(Find<TDataButtonSkinObject>("Plain")->BorderColor, skin);
  EXPECT_EQ(Find<TDataButtonSkinObject>("Red")->BorderColor, red);
  EXPECT_FALSE(Find<TDataButtonSkinObject>("Red")->Visible);
  EXPECT_FALSE(Find<TDataButtonSkinObject>("Red")->NormalPicture.Transparent());
  EXPECT_TRUE(Find<TDataButtonSkinObject>("Plain")->IconPicture.Transparent());
  // "FF0000" lacks '#', so ParseColor gives clBlack rather than throwing.
  EXPECT_EQ(Find<TDataButtonSkinObject>("Black")->BorderColor, clBlack);
  EXPECT_EQ(Find<TDataButtonSkinObject>("EmptyColour")->BorderColor, skin);
  const auto* bottom = Find<TDataButtonSkinObject>("Bottom");
  EXPECT_EQ(bottom->Left, -4);
  EXPECT_EQ(bottom->Top, 31);
  EXPECT_TRUE(bottom->Create);
  // WinButton reads no bordercolor, so its "#0000FF" is ignored.
  EXPECT_EQ(Find<TDataWinButtonSkinObject>("Win")->BorderColor, clNone);
  EXPECT_EQ(Find<TDataSkinListBox>("List")->BorderColor, skin);
  EXPECT_EQ(Find<TDataSkinListBox>("List")->SelectColor, clHighlight);
  EXPECT_EQ(Find<TDataSkinCheckBox>("Check")->CheckColor, skin);
  EXPECT_EQ(Find<TDataSkinRadioBox>("Radio")->CheckColor, 0x000001);
  const auto* panel = Find<TDataSkinPanel>("Pan");
  // Only "In1" and "In2" stay. The blank id and the lower-case button are skipped, and their order
  // is kept.
  ASSERT_EQ(panel->Buttons.size(), 2u);
  EXPECT_EQ(panel->Buttons[0]->Id, "In1");
  EXPECT_EQ(panel->Buttons[1]->Id, "In2");
  EXPECT_EQ(panel->BorderColor, skin);
  const auto* group = Find<TDataSkinButtonGroup>("Group");
  EXPECT_EQ(group->Kind, "Horizontal");
  EXPECT_EQ(group->ButtonAlign, "Center");
  EXPECT_EQ(group->ButtonWidth, 40);
  EXPECT_EQ(group->ButtonHeight, 32);
  ASSERT_EQ(group->Buttons.size(), 1u);
}

TEST_F(SkinData, LookupRules) {
  // Two windows differ only in case, and the first holds a Button and a Picture sharing the id
  // "OK".
  ASSERT_TRUE(Load(R"(<Skin version="1"><Windows>)"
                   R"(<Main><Button id="Default" text="first"/><Button id="OK"/><Picture id="OK"/></Main>)"
                   R"(<main><Button id="Default" text="second window"/></main>)"
                   R"(</Windows></Skin>)"));
  const TDataFormSkinObject* main = data_.FindFormSkin("MAIN");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->Name, "Main");  // the first of the two
  struct Case {
    std::string_view kind;
    const char* id;
    std::string_view expected_kind;  // empty: none found
  };
  // A blank id finds "Default", while a kind name and an id match ignoring case. An id with a
  // leading space, a kind with no element under that id and an unknown kind find nothing.
  const Case cases[] = {
      {TDataButtonSkinObject::kKind, "", TDataButtonSkinObject::kKind},
      {TDataButtonSkinObject::kKind, "   ", TDataButtonSkinObject::kKind},
      {TDataButtonSkinObject::kKind, "ok", TDataButtonSkinObject::kKind},
      {"tdatapictureskinobject", "Ok", TDataPictureSkinObject::kKind},
      {TDataButtonSkinObject::kKind, " OK", ""},  // an id is not trimmed
      {TDataSkinPanel::kKind, "OK", ""},
      {"TDataProgressBar", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + "/" + c.id);
    const TDataSkinObject* found = FindSkinObject(main, c.kind, c.id);
    if (c.expected_kind.empty()) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->KindName(), c.expected_kind);
    }
  }
  EXPECT_EQ(static_cast<TDataButtonSkinObject*>(FindSkinObject(main, TDataButtonSkinObject::kKind, ""))->Text,
            "first");
  EXPECT_EQ(FindSkinObject(nullptr, TDataButtonSkinObject::kKind, ""), nullptr);
}

TEST_F(SkinData, AMalformedValueFailsTheLoadAndKeepsTheSkin) {
  // One malformed value at each level: the root, MenuColor, a window, an element, Anchors, a
  // panel's button, a background piece and a SysButton. There is an empty and a non-hex colour, an
  // empty, exponent, too large and nine-digit hex integer, and non-Boolean text.
  const char* cases[] = {
      R"(<Skin version="1" bordercolor="#12G4"/>)",
      R"(<Skin version="1" bordercolor="#"/>)",
      R"(<Skin version="1"><MenuColor menucolor="#-1"/></Skin>)",
      R"(<Skin version="1"><Windows><W minwidth="abc"/></Windows></Skin>)",
      R"(<Skin version="1"><Windows><W minwidth=""/></Windows></Skin>)",
      R"(<Skin version="1"><Windows><W minwidth="1e3"/></Windows></Skin>)",
      R"(<Skin version="1"><Windows><W minwidth="2147483648"/></Windows></Skin>)",
      R"(<Skin version="1"><Windows><W minwidth="$123456789"/></Windows></Skin>)",
      R"(<Skin version="1"><Windows><W><Button id="b" visible="yes"/></W></Windows></Skin>)",
      R"(<Skin version="1"><Windows><W><Button id="b"><Anchors right="maybe"/></Button></W></Windows></Skin>)",
      R"(<Skin version="1"><Windows><W><Panel id="p"><Button id="b" width="x"/></Panel></W></Windows></Skin>)",
      R"(<Skin version="1"><Windows><W><WinBackground><P id="p" stretch="2x"/></WinBackground></W></Windows></Skin>)",
      R"(<Skin version="1"><Windows><W><SysButton><Button id="MinButton" top="-"/></SysButton></W></Windows></Skin>)",
  };
  for (const char* xml : cases) {
    SCOPED_TRACE(xml);
    EXPECT_FALSE(Load(xml, "bad.xml"));
    // Value errors come back with the kSkinFileFailed prefix, whichever reader method threw them.
    EXPECT_TRUE(message_.starts_with(kSkinFileFailed)) << message_;
    ExpectFirstSkinKept();
  }
}

TEST_F(SkinData, OnlyASkinRootWithAVersionLoads) {
  struct Case {
    const char* xml;
    bool loads;
  };
  // The last case loads because the root name is compared ignoring case and "version" is present,
  // even though it is empty. The failing cases come first so that each can still be checked
  // against kFirst.
  const Case cases[] = {
      {R"(<Skin/>)", false},
      {R"(<Skin Version="1"/>)", false},
      {R"(<Theme version="1"/>)", false},
      {"not xml at all", false},
      {"", false},
      {R"(<skin VERSION="1" version=""/>)", true},  // last: it replaces the first skin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(Load(c.xml, "other.xml"), c.loads);
    // A foreign root, missing version or unparsable text makes LoadSkinFile return false with no
    // message.
    EXPECT_EQ(message_, "");
    if (!c.loads) ExpectFirstSkinKept();
  }
  // A missing file and a folder fail the is_regular_file check in OpenSkin.
  EXPECT_FALSE(data_.LoadSkinFile(dir_ / "missing.xml", &message_));
  EXPECT_FALSE(data_.LoadSkinFile(dir_.path(), &message_));
}

// ---- Pictures and cursors

// The plain test skin copied to a scratch folder under the given name.
fs::path CopyPlainSkin(const fs::path& to, const char* description_name) {
  // The whole test skin folder is copied. A different description name is made by renaming, which
  // the upper-case ".XML" case uses.
  fs::copy(TestData("plain-skin"), to, fs::copy_options::recursive);
  if (std::string_view(description_name) != "skin.xml") fs::rename(to / "skin.xml", to / description_name);
  return to / description_name;
}

// Paints the picture at its own size over white, so a pixel check sees the picture's colour rather
// than the canvas.
QImage Drawn(const TKZGDIPPicture& picture) {
  QImage canvas(picture.Width(), picture.Height(), QImage::Format_ARGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  picture.Draw(painter, {0, 0, picture.Width(), picture.Height()});
  return canvas;
}

// Run on both the plain and the packed load, so the two sources must give the same model.
void ExpectPlainSkinLoaded(const TKZSkinData& data) {
  const TDataFormSkinObject* window = data.FindFormSkin("NormalWindow");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->TopHeight, 26);
  ASSERT_EQ(window->Backgrounds.size(), 1u);
  EXPECT_TRUE(window->Backgrounds[0]->Stretch);
  EXPECT_EQ(window->Backgrounds[0]->Picture.Width(), 8);
  EXPECT_EQ(window->CloseButton.NormalPicture.Width(), 8);  // a Windows separator in the name

  const auto* ok = static_cast<TDataButtonSkinObject*>(FindSkinObject(window, TDataButtonSkinObject::kKind, "ok"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->Text, "确定");
  ASSERT_FALSE(ok->NormalPicture.Empty());  // "Images/ok.png" names "images/ok.png"
  const QImage drawn = Drawn(ok->NormalPicture);
  EXPECT_EQ(drawn.size(), QSize(20, 10));
  EXPECT_EQ(drawn.pixelColor(10, 5), QColor(255, 0, 0));
  // The test expects the hover and normal pictures to hold the same data.
  EXPECT_EQ(ok->HoverPicture.Data(), ok->NormalPicture.Data());

  ASSERT_NE(ok->Cursor, 0);
  const QCursor* cursor = data.Cursor(ok->Cursor);
  ASSERT_NE(cursor, nullptr);
  // The hot spot comes from the cursor file, and the pixmap size from its picture.
  EXPECT_EQ(cursor->hotSpot(), QPoint(5, 9));
  EXPECT_EQ(cursor->pixmap().size(), QSize(32, 32));

  // A name that climbs out of the skin's folder finds nothing.
  const auto* outside = FindSkinObject(window, TDataPictureSkinObject::kKind, "Outside");
  ASSERT_NE(outside, nullptr);
  EXPECT_TRUE(static_cast<const TDataPictureSkinObject*>(outside)->Picture.Empty());
}

TEST(SkinFiles, APlainSkinReadsItsPicturesAndCursorFromItsFolder) {
  // Both names are loaded as plain skins, because OpenSkin compares the ".xml" extension ignoring
  // case.
  for (const char* name : {"skin.xml", "SKIN.XML"}) {
    SCOPED_TRACE(name);
    platform::TempDir dir;
    TKZSkinData data;
    std::string message;
    ASSERT_TRUE(data.LoadSkinFile(CopyPlainSkin(dir / "skin", name), &message)) << message;
    EXPECT_FALSE(data.Reader().Packed());
    ExpectPlainSkinLoaded(data);
  }
}

TEST(SkinFiles, APackedSkinServesEverythingFromMemoryAndWritesNothing) {
  platform::TempDir dir;
  const fs::path source = TestData("plain-skin");
  const auto bytes = [&](const char* name) {
    const std::string data = platform::ReadFileBytes(source / name).value();
    return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
  };
  // Item 0 must be the description. A second copy of the top image under an upper-case name with a
  // backslash is also stored. The cursor ends up at index 4.
  const QByteArray packed = WritePackedSkin({{"skin.xml", bytes("skin.xml")},
                                             {"images/top.png", bytes("images/top.png")},
                                             {"IMAGES\\TOP.PNG", bytes("images/top.png")},
                                             {"images/ok.png", bytes("images/ok.png")},
                                             {"hand.cur", bytes("hand.cur")}});
  const fs::path skn = dir / "Default.skn";
  ASSERT_TRUE(platform::WriteFileBytes(skn, packed.toStdString()));
  // The temporary folder of this process: nothing may land there.
  const fs::path temp = dir / "tmp";
  fs::create_directory(temp);
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved = old_tmpdir ? old_tmpdir : "";
  setenv("TMPDIR", temp.c_str(), 1);
  TKZSkinData data;
  std::string message;
  const bool loaded = data.LoadSkinFile(skn, &message);
  // TMPDIR is restored before any assertion, so a failed load cannot leave it changed for later
  // tests.
  if (old_tmpdir) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_TRUE(loaded) << message;
  EXPECT_TRUE(data.Reader().Packed());
  ExpectPlainSkinLoaded(data);
  EXPECT_TRUE(fs::is_empty(temp));
  // Only the packed file and the tmp folder exist, so nothing was unpacked beside the skin.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  QByteArray item;
  data.Reader().ItemStreamByIndex(4, item);
  EXPECT_EQ(item, bytes("hand.cur"));
  // Index 5 is past the five items and gives an empty stream.
  data.Reader().ItemStreamByIndex(5, item);
  EXPECT_TRUE(item.isEmpty());
  // Item names are looked up ignoring case.
  data.Reader().ItemStreamByName("Hand.CUR", item);
  EXPECT_EQ(item, bytes("hand.cur"));
}

TEST(SkinFiles, APlainSkinReadsNothingOutsideItsFolder) {
  platform::TempDir dir;
  const fs::path skin = dir / "skin";
  fs::create_directories(skin / "sub");
  const std::string png = platform::ReadFileBytes(TestData("plain-skin/images/ok.png")).value();
  ASSERT_TRUE(platform::WriteFileBytes(dir / "secret.png", png));
  ASSERT_TRUE(platform::WriteFileBytes(skin / "sub" / "in.png", png));
  // One file link and one directory link point out of the skin folder. Lexically both are inside
  // it, so only canonical paths catch them.
  fs::create_symlink(dir / "secret.png", skin / "link.png");
  fs::create_directory_symlink(dir.path(), skin / "up");
  struct Case {
    std::string name;
    bool found;
  };
  // The backslash and upper-case name is found. The ".." names, the absolute path and both links
  // are refused, as are a folder and a missing file.
  const Case cases[] = {
      {"sub/in.png", true},
      {"sub\\IN.PNG", true},
      {"./sub/../sub/in.png", false},
      {"../secret.png", false},
      {"..\\secret.png", false},
      {(dir / "secret.png").string(), false},
      {"link.png", false},
      {"up/secret.png", false},
      {"sub", false},
      {"missing.png", false},
  };
  // One Picture per case, with id "p" plus the case's index, so each result can be looked up by
  // position.
  std::string xml = R"(<Skin version="1"><Windows><W>)";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    xml += "<Picture id=\"p" + std::to_string(i) + "\" image=\"" + cases[i].name + "\"/>";
  }
  xml += "</W></Windows></Skin>";
  ASSERT_TRUE(platform::WriteFileBytes(skin / "skin.xml", xml));
  TKZSkinData data;
  ASSERT_TRUE(data.LoadSkinFile(skin / "skin.xml"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto* picture = static_cast<const TDataPictureSkinObject*>(
        FindSkinObject(data.FindFormSkin("W"), TDataPictureSkinObject::kKind, "p" + std::to_string(i)));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(!picture->Picture.Empty(), cases[i].found);
  }
}

// Feeds ReadCursorFile whole and damaged files directly. A result must carry both the expected hot
// spot and a 32 by 32 image.
TEST(CursorFile, ReadsTheHotSpotAndRefusesWhatIsNoCursor) {
  const std::string cur = platform::ReadFileBytes(TestData("plain-skin/hand.cur")).value();
  const auto bytes = [](const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
  };
  // Copies of the valid file with one byte changed each. The test expects the far hot spot to be
  // pulled in to 31 and the changed type to be refused.
  std::string far_hot_spot = cur;
  far_hot_spot[10] = '\x50';  // x = 80 in a 32-pixel picture
  std::string icon = cur;
  icon[2] = '\x01';
  struct Case {
    const char* what;
    std::string file;
    std::optional<QPoint> hot_spot;
  };
  const Case cases[] = {
      {"the cursor", cur, QPoint(5, 9)},
      {"a hot spot outside the picture", far_hot_spot, QPoint(31, 9)},
      {"an icon", icon, std::nullopt},
      {"an animated cursor", "RIFF\x10\0\0\0ACONanih" + std::string(40, '\0'), std::nullopt},
      {"cut after the directory", cur.substr(0, 22), std::nullopt},
      {"cut inside the picture", cur.substr(0, 200), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<TCursorFile> file = ReadCursorFile(bytes(c.file));
    ASSERT_EQ(file.has_value(), c.hot_spot.has_value());
    if (file) {
      EXPECT_EQ(file->HotSpot, *c.hot_spot);
      EXPECT_EQ(file->Image.size(), QSize(32, 32));
    }
  }
}

// ---- The broadcast

class StubForm : public QObject {
 public:
  // The registration member registers the form on construction and unregisters it when the form is
  // destroyed.
  StubForm(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log), registration_(this) {}
  bool event(QEvent* event) override {
    // Logs the form's name, the message number and whether WParam decodes to a TKZSkinData, then
    // reports the event as handled.
    if (const TSkinMessageEvent* message = TSkinMessageEvent::From(event)) {
      log_.push_back(name_ + ":" + std::to_string(message->Message()) + ":" +
                     (FromParam<TKZSkinData>(message->WParam()) ? "data" : "none"));
      return true;
    }
    return QObject::event(event);
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  TSkinnedFormRegistration registration_;
};

TEST(SkinBroadcast, ReachesTheOwnerFirstThenTheOtherFormsInOrder) {
  platform::TempDir dir;
  const fs::path good = dir / "good.xml";
  const fs::path bad = dir / "bad.xml";
  ASSERT_TRUE(platform::WriteFileBytes(good, R"(<Skin version="1"/>)"));
  ASSERT_TRUE(platform::WriteFileBytes(bad, R"(<Skin version="1" bordercolor="#x"/>)"));
  std::vector<std::string> log;
  StubForm a("a", log);
  auto b = std::make_unique<StubForm>("b", log);
  StubForm c("c", log);
  StubForm d("d", log);

  // c owns this data, so it is sent the message first. The others follow in registration order
  // with c skipped.
  TKZSkinData owned_by_c(&c);
  ASSERT_TRUE(owned_by_c.LoadSkinFile(good));
  EXPECT_EQ(log, (std::vector<std::string>{"c:2454:data", "a:2454:data", "b:2454:data", "d:2454:data"}));

  log.clear();
  // Destroying b removes its registration, so it is not reached next time.
  b.reset();
  // With no owner, only the registry order applies.
  TKZSkinData shared;
  ASSERT_TRUE(shared.LoadSkinFile(good));
  EXPECT_EQ(log, (std::vector<std::string>{"a:2454:data", "c:2454:data", "d:2454:data"}));

  log.clear();
  // The bad colour makes the load fail, so no form is told.
  EXPECT_FALSE(shared.LoadSkinFile(bad));
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace quillon::skin
