/*
 * Exercises TKZLibXMLParser on the sample skin in kSkin, on description files from testdata and
 * from a temporary folder, and on VariantToText. The fixture parses kSkin once per test with
 * OpenData and keeps the owned root, so node tests reach into that tree through the parser's
 * null-tolerant calls while text tests pass kSkin itself. The expected answers pin down the
 * matching rules: exact names for attributes and for lookups by name, case-folded element names
 * and values for lookups by attribute, and text between elements left out of child counts.
 */
#include "skin/xml_parser.h"

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "testdata.h"

namespace quillon::skin {
namespace {

using testing::TestData;

// Built to exercise those rules: tags spelled Button, button and BUTTON, a button with both ID and
// id, text between Menu and the second Window, and two Window elements with different ids.
constexpr std::string_view kSkin =
    R"(<Skin version="2" name="Blue">)"
    R"(<Window id="NormalWindow" caption="Main"><Button id="MinButton" /><button ID="x" id="maxbutton"/>)"
    R"(<BUTTON id="CloseButton">close it</BUTTON></Window>)"
    R"(<Menu/>text between<Window id="Dialog"/></Skin>)";

class Wrapper : public ::testing::Test {
 protected:
  // Runs before each test, so each one reads a freshly parsed tree.
  void SetUp() override { root_ = parser_.OpenData(kSkin); }
  TKZLibXMLParser parser_;
  std::unique_ptr<TXMLTag> root_;
};

TEST_F(Wrapper, ChildCountAndChildAtWalkTheElementChildrenOnly) {
  ASSERT_TRUE(root_);
  EXPECT_EQ(parser_.NodeName(root_.get()), "Skin");
  EXPECT_EQ(parser_.ChildCount(root_.get()), 3);  // the text between is no child
  const char* names[] = {"Window", "Menu", "Window"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(parser_.NodeName(parser_.ChildAt(root_.get(), i)), names[i]);
  EXPECT_EQ(parser_.ChildAt(root_.get(), 3), nullptr);   // the count itself
  EXPECT_EQ(parser_.ChildAt(root_.get(), -1), nullptr);
  const TXMLTag* menu = parser_.ChildAt(root_.get(), 1);
  EXPECT_EQ(parser_.ChildCount(menu), 0);
  EXPECT_EQ(parser_.ChildAt(menu, 0), nullptr);
}

TEST_F(Wrapper, NoneGivesNoneAndALoopOverItRunsZeroTimes) {
  EXPECT_EQ(parser_.ChildCount(nullptr), -1);
  int runs = 0;
  for (int i = 0; i < parser_.ChildCount(nullptr); ++i) ++runs;
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(parser_.ChildAt(nullptr, 0), nullptr);
  EXPECT_EQ(parser_.ChildByName(nullptr, "Window"), nullptr);
  EXPECT_EQ(parser_.ChildByAttribute(nullptr, "Button", "MinButton", "id"), nullptr);
  EXPECT_FALSE(parser_.HasAttribute(nullptr, "id"));
  EXPECT_EQ(parser_.NodeText(nullptr), TKZVariant());
  EXPECT_EQ(parser_.NodeName(nullptr), "");
  EXPECT_EQ(parser_.GetAttribute(nullptr, "id", std::int64_t{7}), TKZVariant(std::int64_t{7}));
}

TEST_F(Wrapper, GetAttributeGivesTheDefaultUnchanged) {
  const TXMLTag* window = parser_.ChildByName(root_.get(), "Window");
  ASSERT_TRUE(window);
  struct Case {
    const char* attr;
    TKZVariant default_value;
    TKZVariant expected;
  };
  // A found value is text even when the default is a number, and a missing attribute returns a
  // default of any kind unchanged; "ID" counts as missing because the Window only has "id".
  const Case cases[] = {
      {"id", std::string("x"), std::string("NormalWindow")},
      {"id", std::int64_t{3}, std::string("NormalWindow")},
      {"missing", std::int64_t{13871990}, std::int64_t{13871990}},
      {"missing", true, true},
      {"missing", 2.5, 2.5},
      {"missing", std::string("fallback"), std::string("fallback")},
      {"missing", TKZVariant(), TKZVariant()},
      {"ID", std::string("names match exactly"), std::string("names match exactly")},
  };
  for (const Case& c : cases) EXPECT_EQ(parser_.GetAttribute(window, c.attr, c.default_value), c.expected) << c.attr;
}

TEST(WrapperAttributes, AnAttributeWithAnEmptyValueIsThere) {
  // The tree answers "" both for a missing attribute and for an empty one;
  // only the second is there.
  TKZLibXMLParser parser;
  auto root = parser.OpenData(R"(<Skin empty=""/>)");
  EXPECT_TRUE(parser.HasAttribute(root.get(), "empty"));
  EXPECT_FALSE(parser.HasAttribute(root.get(), "missing"));
  EXPECT_EQ(parser.GetAttribute(root.get(), "empty", std::string("d")), TKZVariant(std::string()));
  EXPECT_TRUE(parser.RootHasAttribute(R"(<Skin empty=""/>)", "empty"));
  EXPECT_EQ(parser.RootAttribute(R"(<Skin empty=""/>)", "empty", std::int64_t{1}), TKZVariant(std::string()));
}

TEST_F(Wrapper, ChildByAttributeIgnoresCaseInNameAndValue) {
  const TXMLTag* window = parser_.ChildByName(root_.get(), "Window");
  struct Case {
    const char* tag;
    const char* value;
    const char* attr;
    const char* found_id;  // null: none
  };
  const Case cases[] = {
      {"Button", "MinButton", "id", "MinButton"},
      {"button", "minbutton", "id", "MinButton"},
      {"Button", "MaxButton", "id", "maxbutton"},    // written <button id="maxbutton">
      {"Button", "CLOSEBUTTON", "id", "CloseButton"},  // written <BUTTON>
      {"Button", "MinButton", "ID", nullptr},        // attribute names match exactly
      {"Button", "MinButto", "id", nullptr},
      {"Menu", "MinButton", "id", nullptr},
  };
  for (const Case& c : cases) {
    const TXMLTag* found = parser_.ChildByAttribute(window, c.tag, c.value, c.attr);
    if (!c.found_id) {
      EXPECT_EQ(found, nullptr) << c.tag << " " << c.value;
    } else {
      ASSERT_NE(found, nullptr) << c.tag << " " << c.value;
      EXPECT_EQ(VariantToText(parser_.GetAttribute(found, "id", {})), c.found_id);
    }
  }
  // Beyond ASCII, case folds too.
  auto greek = parser_.OpenData(R"(<W><Σ id="ΑΒΓ"/></W>)");
  EXPECT_NE(parser_.ChildByAttribute(greek.get(), "σ", "αβγ", "id"), nullptr);
}

TEST_F(Wrapper, ChildByNameAndNodeText) {
  const TXMLTag* window = parser_.ChildByName(root_.get(), "Window");
  EXPECT_EQ(VariantToText(parser_.GetAttribute(window, "id", {})), "NormalWindow");  // the first of two
  EXPECT_EQ(parser_.ChildByName(root_.get(), "window"), nullptr);                 // exact names
  EXPECT_EQ(parser_.NodeText(parser_.ChildByName(window, "BUTTON")), TKZVariant(std::string("close it")));
  EXPECT_EQ(parser_.NodeText(window), TKZVariant(std::string()));
}

TEST(WrapperText, OperationsOnXmlText) {
  TKZLibXMLParser parser;
  const std::string xml(kSkin);
  EXPECT_EQ(parser.RootName(xml), "Skin");
  // Empty text and text without any element both have no root, so the name is empty.
  EXPECT_EQ(parser.RootName(""), "");
  EXPECT_EQ(parser.RootName("just text"), "");
  EXPECT_TRUE(parser.RootHasAttribute(xml, "version"));
  EXPECT_FALSE(parser.RootHasAttribute(xml, "Version"));
  EXPECT_EQ(parser.RootAttribute(xml, "version", std::int64_t{0}), TKZVariant(std::string("2")));
  EXPECT_EQ(parser.RootAttribute(xml, "none", std::int64_t{5}), TKZVariant(std::int64_t{5}));
  // Whitespace-only text, line ends included, falls back to the default number.
  EXPECT_EQ(parser.RootAttribute("  \r\n ", "version", std::int64_t{5}), TKZVariant(std::int64_t{5}));
  EXPECT_EQ(parser.RootAttributeText(xml, "name"), "Blue");
  EXPECT_EQ(parser.RootAttributeText(xml, "none"), "");

  // Seeded with a stale entry to show the list is replaced rather than appended to.
  std::vector<std::string> names{"stale"};
  parser.ChildNames(xml, names);
  EXPECT_EQ(names, (std::vector<std::string>{"Window", "Menu", "Window"}));
  parser.ChildNames("", names);
  EXPECT_TRUE(names.empty());

  // Tag and value both match case-folded here; the result is the child's own XML with its
  // attributes.
  EXPECT_EQ(parser.ChildXmlByAttribute(xml, "WINDOW", "dialog", "id"), R"(<Window id="Dialog"/>)");
  EXPECT_EQ(parser.ChildXmlByAttribute(xml, "Window", "nope", "id"), "");
  EXPECT_EQ(parser.ChildXmlByAttribute("", "Window", "Dialog", "id"), "");
}

TEST(WrapperText, ChildXmlByNameCanTakeTheChildOut) {
  TKZLibXMLParser parser;
  // Two x children with text between show that each removal takes only the first match and keeps
  // the text, the other elements and the root's attribute in order.
  std::string xml = R"(<R a="1"><x>1</x>t<y/><x>2</x></R>)";
  EXPECT_EQ(parser.ChildXmlByName(xml, "x", false), "<x>1</x>");
  EXPECT_EQ(xml, R"(<R a="1"><x>1</x>t<y/><x>2</x></R>)");
  EXPECT_EQ(parser.ChildXmlByName(xml, "x", true), "<x>1</x>");
  EXPECT_EQ(xml, R"(<R a="1">t<y/><x>2</x></R>)");
  EXPECT_EQ(parser.ChildXmlByName(xml, "x", true), "<x>2</x>");
  EXPECT_EQ(xml, R"(<R a="1">t<y/></R>)");
  // No match and no root leave the text as it was.
  EXPECT_EQ(parser.ChildXmlByName(xml, "x", true), "");
  EXPECT_EQ(xml, R"(<R a="1">t<y/></R>)");
  std::string empty;
  EXPECT_EQ(parser.ChildXmlByName(empty, "x", true), "");
  EXPECT_EQ(empty, "");
}

// A CR directly followed by LF is one line end, any other CR or LF one on its own, and a line end
// follows the last line too.
TEST(DescriptionText, EveryLineEndBecomesCrLf) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"a\rb\rc", "a\r\nb\r\nc\r\n"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\n\rb", "a\r\n\r\nb\r\n"},  // LF then CR: two line ends
      {"a\r\r\nb", "a\r\n\r\nb\r\n"},
      {"", ""},
      {"\xC0\xB6", "\xE8\x93\x9D\r\n"},  // GBK 蓝
  };
  for (const Case& c : cases) EXPECT_EQ(DescriptionText(c.bytes), c.text) << c.bytes;
}

// Both files hold the same description in two encodings; decoding must yield the same text so the
// same lookups, case-folded ones included, succeed on each.
TEST(WrapperFiles, ReadsGbkAndUtf8DescriptionsAlike) {
  TKZLibXMLParser parser;
  for (const char* name : {"description-utf8.xml", "description-gbk.xml"}) {
    auto root = parser.OpenFile(TestData(name));
    ASSERT_TRUE(root) << name;
    EXPECT_EQ(parser.NodeName(root.get()), "Skin");
    EXPECT_EQ(VariantToText(parser.GetAttribute(root.get(), "name", {})), "蓝色天空") << name;
    const TXMLTag* window = parser.ChildByAttribute(root.get(), "window", "主窗口", "id");
    ASSERT_TRUE(window) << name;
    EXPECT_EQ(VariantToText(parser.GetAttribute(window, "caption", {})), "短信群发") << name;
    const TXMLTag* button = parser.ChildByAttribute(window, "Button", "minbutton", "id");
    EXPECT_EQ(VariantToText(parser.GetAttribute(button, "hint", {})), "最小化") << name;
  }
}

TEST(WrapperFiles, CrOnlyLinesAreJoinedWithCrLf) {
  platform::TempDir dir("skin-xml");
  const auto path = dir / "cr.xml";
  // Every line ends in a lone CR, including one inside the Note's text, which comes back joined
  // with CR LF.
  ASSERT_TRUE(platform::WriteFileBytes(path, "<Skin version=\"1\">\r<Note>first\rsecond</Note>\r<Window/>\r</Skin>\r"));
  TKZLibXMLParser parser;
  auto root = parser.OpenFile(path);
  ASSERT_TRUE(root);
  EXPECT_EQ(parser.ChildCount(root.get()), 2);
  EXPECT_EQ(parser.NodeText(parser.ChildByName(root.get(), "Note")), TKZVariant(std::string("first\r\nsecond")));
  // FileXml reads and parses the file again and must serialise the same tree OpenFile gave.
  EXPECT_EQ(parser.FileXml(path), root->GetXML());
}

TEST(WrapperFiles, AMissingFileGivesNone) {
  platform::TempDir dir("skin-xml");
  TKZLibXMLParser parser;
  EXPECT_EQ(parser.OpenFile(dir / "missing.xml"), nullptr);
  EXPECT_EQ(parser.OpenFile(dir.path()), nullptr);  // a folder is no file
  EXPECT_EQ(parser.FileXml(dir / "missing.xml"), "");
  std::string text = "kept?";
  // A missing file clears `text`, while a readable one leaves it as it was.
  parser.CheckFile(dir / "missing.xml", text);
  EXPECT_EQ(text, "");
  text = "kept";
  parser.CheckFile(TestData("description-utf8.xml"), text);
  EXPECT_EQ(text, "kept");
}

TEST(WrapperFiles, EachFileGivesItsOwnRootAndTheCallerOwnsIt) {
  // A file with two top-level elements hands out the first; the second is
  // no root of the next file.
  platform::TempDir dir("skin-xml");
  ASSERT_TRUE(platform::WriteFileBytes(dir / "two.xml", "<First/><Second/>"));
  ASSERT_TRUE(platform::WriteFileBytes(dir / "one.xml", "<Only/>"));
  TKZLibXMLParser parser;
  // Opened back to back from one parser, so the second root must not be the first file's leftover
  // <Second/>.
  auto first = parser.OpenFile(dir / "two.xml");
  auto next = parser.OpenFile(dir / "one.xml");
  ASSERT_TRUE(first);
  ASSERT_TRUE(next);
  EXPECT_EQ(parser.NodeName(first.get()), "First");
  EXPECT_EQ(parser.NodeName(next.get()), "Only");
  // The trees outlive the parser that made them.
  std::unique_ptr<TXMLTag> kept;
  {
    TKZLibXMLParser short_lived;
    kept = short_lived.OpenFile(TestData("description-utf8.xml"));
  }
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->GetName(), "Skin");
}

TEST(VariantToText, EachKindAsText) {
  EXPECT_EQ(VariantToText(TKZVariant()), "");
  EXPECT_EQ(VariantToText(std::string("abc")), "abc");
  EXPECT_EQ(VariantToText(std::int64_t{-42}), "-42");
  // 2.5 is exact in binary, so the 15-digit form prints it without extra digits.
  EXPECT_EQ(VariantToText(2.5), "2.5");
  EXPECT_EQ(VariantToText(true), "True");
  EXPECT_EQ(VariantToText(false), "False");
}

}  // namespace
}  // namespace quillon::skin
