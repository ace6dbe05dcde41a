/*
 * Checks selection against one parsed tree, reporting each result as the comma-joined ID
 * attributes of the selected elements in order.
 */
#include "core/xml/xpath_lite.h"

#include <gtest/gtest.h>

#include "core/xml/xml_parser.h"

namespace quillon {
namespace {

std::string Ids(const TXMLTagList& list) {
  std::string out;
  for (TXMLTag* t : list) {
    if (!out.empty()) out += ',';
    // An element without an ID adds an empty entry, which is why "/UserData" selects the root yet
    // reads as an empty string.
    out += t->GetAttribute("ID");
  }
  return out;
}

class XPLiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = ParseFirstTag(
        "<UserData>"
        "<Module ID=\"m1\" Kind=\"SMS\"/>"
        "<Module ID=\"m2\" Kind=\"mms\"><Item ID=\"2a\"/></Module>"
        "<Group ID=\"g\">"
        "  <Item ID=\"20\"><Item ID=\"21\"/></Item>"
        "  <Item ID=\"1\"><Item ID=\"22\"/></Item>"
        "  <Sub><Item ID=\"23\" Name='say \"hi\"'/></Sub>"
        "</Group>"
        "</UserData>");
    ASSERT_TRUE(root_);
  }
  std::string Select(std::string_view path, bool single = false) {
    return Ids(root_->SelectPath(path, single));
  }
  std::unique_ptr<TXMLTag> root_;
};

TEST_F(XPLiteTest, PathsSelectAsDocumented) {
  struct Case {
    const char* path;
    const char* ids;
  };
  // For "//Item[@ID="2*"]" the root is not an Item, so FindTags collects 2a, 20, 1 and 23, but not
  // 21 or 22, which sit inside a matching Item; the condition then drops 1.
  const Case cases[] = {
      {"/UserData/Module", "m1,m2"},
      {"/Other/Module", ""},             // the first step names the root
      {"/UserData", ""},                 // the root itself (it has no ID)
      {"/UserData/Module[@Kind=\"MMS\"]", "m2"},  // values ignore case
      {"/UserData/Module[@Kind=\"s*\"]", "m1"},   // prefix
      {"/UserData/*[@ID=\"g\"]", "g"},
      {"/UserData/Module/Item", "2a"},
      // Items whose ID begins with "2" at any depth, but not inside another Item.
      {"/UserData//Item[@ID=\"2*\"]", "2a,20,23"},
      {"//Item[@ID=\"2*\"]", "2a,20,23"},
      {"/UserData/Group//Item[@Name=\"say \"\"hi\"\"\"]", "23"},
      {"/UserData/Module@Kind@", "m1,m2"},  // an empty condition always holds
      {"UserData/Module", ""},              // a path must begin with a slash
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Select(c.path), c.ids);
  }
}

TEST_F(XPLiteTest, SingleStopsAtTheFirstResult) {
  EXPECT_EQ(Select("/UserData/Module", true), "m1");
  EXPECT_EQ(Select("/UserData//Item[@ID=\"2*\"]", true), "2a");
  // Item 20 fails the condition and is passed over; the first one that passes, 1, ends the search.
  EXPECT_EQ(Select("/UserData/Group/Item[@ID=\"1\"]", true), "1");
}

TEST(XPMatch, ParsesNameAndConditions) {
  TXPMatch m;
  // The step mixes a prefix value, a doubled quote that reads as one, and the "@Flag@" form with
  // its empty value.
  m.Parse("Item[@ID=\"2*\"][@Name=\"a\"\"b\"]@Flag@", true);
  EXPECT_EQ(m.Name(), "Item");
  EXPECT_TRUE(m.Descendant());
  ASSERT_EQ(m.Conditions().size(), 3u);
  EXPECT_EQ(m.Conditions()[0], (std::pair<std::string, std::string>{"ID", "2*"}));
  EXPECT_EQ(m.Conditions()[1], (std::pair<std::string, std::string>{"Name", "a\"b"}));
  EXPECT_EQ(m.Conditions()[2], (std::pair<std::string, std::string>{"Flag", ""}));
}

}  // namespace
}  // namespace quillon
