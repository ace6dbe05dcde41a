/*
 * Checks the XML tree end to end: the two escaping styles, how elements, appended text and
 * attributes are written, when text becomes a CDATA section, which characters XML cannot carry,
 * and how lookups, descendant searches and copies behave. Several cases read the written XML back
 * with ParseFirstTag, so the writer and the parser are checked against each other.
 */
#include "core/xml/xml_tree.h"

#include <gtest/gtest.h>

#include "core/xml/xml_parser.h"

namespace quillon {
namespace {

TEST(XMLEscape, KeepsKnownEntitiesAndEscapesTheRest) {
  struct Case {
    const char* in;
    const char* tag;  // XMLEscapeText
    const char* all;  // XMLEscapeAll
  };
  // Tag style keeps only the five named entities, taking each candidate up to the next blank or
  // semicolon: "&ampx;" and "& " match none and get escaped, and so does a numeric reference such
  // as "&#65;"; the All style escapes every ampersand.
  const Case cases[] = {
      {"a&b", "a&amp;b", "a&amp;b"},
      {"&amp;", "&amp;", "&amp;amp;"},
      {"x &lt; y", "x &lt; y", "x &amp;lt; y"},
      {"&quot;&apos;&gt;", "&quot;&apos;&gt;", "&amp;quot;&amp;apos;&amp;gt;"},
      {"&ampx;", "&amp;ampx;", "&amp;ampx;"},
      {"& amp;", "&amp; amp;", "&amp; amp;"},
      {"&#65;", "&amp;#65;", "&amp;#65;"},
      {"trailing &", "trailing &amp;", "trailing &amp;"},
      {"<b>\"it's\"</b>", "&lt;b&gt;&quot;it&apos;s&quot;&lt;/b&gt;",
       "&lt;b&gt;&quot;it&apos;s&quot;&lt;/b&gt;"},
      // Text stays UTF-8: nothing outside a code page is lost.
      {"短信 ✓ 😀", "短信 ✓ 😀", "短信 ✓ 😀"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(XMLEscapeText(c.in), c.tag);
    EXPECT_EQ(XMLEscapeAll(c.in), c.all);
  }
  // With apostrophes left alone the text passes unchanged.
  EXPECT_EQ(XMLEscape("it's", false), "it's");
}

// AddChild with an empty text still adds a text node, so "EmptyText" gets an open and close pair
// while the childless "Empty" is written as "/>".
TEST(XMLTree, SerialisesWithoutWhitespaceOrDeclaration) {
  TXMLTag root("ActionInfo");
  root.SetAttribute("version", "1.0");
  TXMLTag* auth = root.AddChild("AuthInfo");
  auth->AddChild("loginname", "a<b");
  root.AddChild("Empty");
  root.AddChild("EmptyText", "");
  root.AddChild("Quoted")->SetAttribute("q", "say \"hi\" & 'bye'");
  EXPECT_EQ(root.GetXML(),
            "<ActionInfo version=\"1.0\"><AuthInfo><loginname>a&lt;b</loginname></AuthInfo>"
            "<Empty/><EmptyText></EmptyText>"
            "<Quoted q=\"say &quot;hi&quot; &amp; &apos;bye&apos;\"/></ActionInfo>");
}

// Appended text is written as it stands after all children, even ones added later, and it alone
// keeps the element from closing as "/>".
TEST(XMLTree, AppendedTextFollowsTheChildrenUnescaped) {
  TXMLTag tag("par");
  tag.AppendText("<img src=\"1.jpg\"/>");
  EXPECT_EQ(tag.GetXML(), "<par><img src=\"1.jpg\"/></par>");
  tag.AddChild("text", "t");
  EXPECT_EQ(tag.GetXML(), "<par><text>t</text><img src=\"1.jpg\"/></par>");
}

TEST(XMLTree, ACDataSectionNeverEndsInsideItsText) {
  // What the node is written as, and that the reader gets exactly the text
  // back, whether it was written as a CDATA section or escaped.
  struct Case {
    const char* text;
    const char* name;
    const char* xml;
  };
  // The second case finds the marker regardless of case, and each "]]>" is cut after its "]]": "a
  // < b]]> tail" becomes "a < b]]", then "]]><![CDATA[", then "> tail". Text without the marker,
  // as in the last case, is escaped instead.
  const Case cases[] = {
      {"no marker", "#TEXT", "no marker"},
      {"<![cdata[a < b]]> tail", "#CDATA", "<![CDATA[ <![cdata[a < b]]]]><![CDATA[> tail ]]>"},
      {"<![CDATA[x]]>]]></Content><RevMobile>1</RevMobile>", "#CDATA",
       "<![CDATA[ <![CDATA[x]]]]><![CDATA[>]]]]><![CDATA[></Content><RevMobile>1</RevMobile> ]]>"},
      {"<![CDATA[ends with ]]", "#CDATA", "<![CDATA[ <![CDATA[ends with ]] ]]>"},
      {"<![CDATA[]]]]>>", "#CDATA", "<![CDATA[ <![CDATA[]]]]]]><![CDATA[>> ]]>"},
      {"a]]>b", "#TEXT", "a]]&gt;b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TXMLCData node(c.text);
    EXPECT_EQ(node.GetName(), c.name);
    EXPECT_EQ(node.GetText(), c.text);
    EXPECT_EQ(node.GetXML(), c.xml);

    TXMLTag root("r");
    root.AddChild("Content", c.text);
    root.AddChild("After", "kept");
    // ChildText trims, which drops the blanks written inside the CDATA markers; two child tags
    // back means nothing in the text was read as markup, not even the closing Content tag in the
    // third case.
    auto back = ParseFirstTag(root.GetXML());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ChildText("Content"), c.text);
    EXPECT_EQ(back->ChildTags().Count(), 2u);
    EXPECT_EQ(back->ChildText("After"), "kept");
  }
}

TEST(XMLTree, FindsTheCharactersXMLCannotCarry) {
  struct Case {
    std::string text;
    std::size_t offset;  // npos: every character may be sent
    const char* described;
  };
  const std::size_t none = std::string::npos;
  // Offsets count bytes and point at the first byte of the bad character: "中" takes three bytes,
  // so the U+FFFE after it is at 3. DEL and U+FFFD are allowed; overlong forms, encoded surrogates
  // and a cut sequence are reported by their first byte. The NUL case is built with a length so
  // that the NUL stays in the string.
  const Case cases[] = {
      {"plain 中文 😀", none, ""},
      {"tab\tline\ncr\r\x7f", none, ""},
      {"\xEF\xBF\xBD replacement character", none, ""},
      {"a\x01" "b", 1, "U+0001"},
      {std::string("nul\0", 4), 3, "U+0000"},
      {"\x1f", 0, "U+001F"},
      {"\x0b\x0c", 0, "U+000B"},
      {"中\xEF\xBF\xBE", 3, "U+FFFE"},
      {"\xEF\xBF\xBF", 0, "U+FFFF"},
      {"ok\xFFrest", 2, "byte 0xFF (not UTF-8)"},
      {"\xC0\xAF overlong", 0, "byte 0xC0 (not UTF-8)"},
      {"\xED\xA0\x80 surrogate", 0, "byte 0xED (not UTF-8)"},
      {"cut \xE4\xB8", 4, "byte 0xE4 (not UTF-8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FindNonXMLChar(c.text), c.offset);
    if (c.offset != none) {
      EXPECT_EQ(DescribeNonXMLChar(c.text, c.offset), c.described);
    }
  }
}

TEST(XMLTree, DeclaredFormEscapesEveryEntity) {
  TXMLTag root("ActionInfo");
  root.SetAttribute("version", "1.0");
  // The declared form uses the all-entities style, so the already escaped "&amp;" is escaped once
  // more.
  root.AddChild("Content", "&amp; 'x' <y>");
  EXPECT_EQ(GetDeclaredXML(root),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ActionInfo version=\"1.0\">"
            "<Content>&amp;amp; &apos;x&apos; &lt;y&gt;</Content></ActionInfo>");
}

TEST(XMLTree, LookupsTrimNamesAndCompareExactly) {
  TXMLTag root("r");
  root.AddText("  first  ");
  root.AddChild("a", " one ");
  root.AddChild("A", "upper");
  root.AddChild("a", "two");
  root.AddText("second");
  EXPECT_EQ(root.GetText(), "first");  // only the first text child
  // Names are trimmed but compared with case, so "a" and "A" are different children and the first
  // "a" gives its trimmed text.
  EXPECT_EQ(root.ChildText(" a "), "one");
  EXPECT_EQ(root.ChildText("A"), "upper");
  EXPECT_EQ(root.ChildText("missing"), "");
  EXPECT_TRUE(root.HasChild("A"));
  EXPECT_EQ(root.ChildrenByName("a").Count(), 2u);
  EXPECT_EQ(root.ChildTags().Count(), 3u);
  // An index past the end gives a null pointer.
  EXPECT_EQ(root.ChildTags().GetTag(3), nullptr);
  EXPECT_EQ(root.GetAttribute("none"), "");
  root.SetAttribute("k", "1");
  // Setting an existing attribute replaces its value instead of adding a second entry.
  root.SetAttribute("k", "2");
  EXPECT_EQ(root.Attributes().size(), 1u);
  EXPECT_EQ(root.GetAttribute("k"), "2");
}

TEST(XMLTree, FindTagsDoesNotSearchInsideAMatch) {
  TXMLTag root("r");
  TXMLTag* outer = root.AddChild("x");
  outer->AddChild("Item", "inner-of-x");
  TXMLTag* item = root.AddChild("Item", "top");
  item->AddChild("Item", "nested");
  TXMLTag* deep = root.AddChild("y")->AddChild("z");
  deep->AddChild("Item", "deep1");
  deep->AddChild("Item", "deep2");

  TXMLTagList all = root.FindTags("Item", false);
  std::vector<std::string> texts;
  for (TXMLTag* t : all) texts.push_back(t->GetText());
  // Direct matches come first, then each child that does not match is searched in order; "nested"
  // is never reached because its parent matched.
  EXPECT_EQ(texts, (std::vector<std::string>{"top", "inner-of-x", "deep1", "deep2"}));

  // Single: a direct match ends the search at once.
  TXMLTagList one = root.FindTags("Item", true);
  ASSERT_EQ(one.Count(), 1u);
  EXPECT_EQ(one.GetTag(0)->GetText(), "top");
}

TEST(XMLTree, CopiesAreDeepAndIndependent) {
  TXMLTag root("r");
  root.SetAttribute("v", "1");
  TXMLTag* child = root.AddChild("c", "text");
  child->AddChild("g")->SetAttribute("x", "y");
  root.AppendText("<raw/>");

  TXMLTag copy(root);
  EXPECT_EQ(copy.GetXML(), root.GetXML());
  // The copied child points to the copy as its parent, and changing the copy leaves the source
  // untouched.
  EXPECT_EQ(copy.FindChild("c")->Parent(), &copy);
  copy.FindChild("c")->SetAttribute("changed", "1");
  EXPECT_EQ(child->GetAttribute("changed"), "");

  // Assigning an element's own descendant to it is safe.
  root.Assign(*child);
  // Assign clones the descendant's children before replacing its own, which would otherwise free
  // the child being copied.
  EXPECT_EQ(root.GetXML(), "<c>text<g x=\"y\"/></c>");
}

}  // namespace
}  // namespace quillon
