/*
 * Tests the tolerant parser by reparsing inputs and comparing the serialised result. They cover
 * recovery from malformed markup, the depth limit with its skipped start and end tags, the stop
 * tag, entity decoding, CDATA, the merging of adjacent character data, queue order with parent
 * links, and the round trip of what the tree writes.
 */
#include "core/xml/xml_parser.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// Parses and serialises every completed top-level element, joined by "|".
std::string Reparse(std::string_view text, std::string_view stop = {}) {
  TXMLTagParser parser;
  parser.Parse(text, stop);
  std::string out;
  // TakeFirst gives null once the queue is empty, ending the loop; elements come out in the order
  // they completed.
  while (auto tag = parser.TakeFirst()) {
    if (!out.empty()) out += '|';
    out += tag->GetXML();
  }
  return out;
}

TEST(XMLParser, RecoversFromMalformedMarkupAsDocumented) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  };
  // Outputs are re-serialised, so escaping shows too: in "1 < 2" the stray "<" is kept as text and
  // written back as "&lt;", and the bare attribute w gets an empty value. In the wrong-end-tag
  // case, "</c>" closes b, so y lands in a.
  const Case cases[] = {
      {"plain", "<a><b>x</b><c/></a>", "<a><b>x</b><c/></a>"},
      {"declaration, comment, doctype and PI are skipped",
       "<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><!-- c --><a><?pi x?>t</a>", "<a>t</a>"},
      {"an end tag closes the current element whatever its name", "<a><b>x</c>y</a>",
       "<a><b>x</b>y</a>"},
      {"two roots", "<a/><b>1</b>", "<a/>|<b>1</b>"},
      {"an unclosed root is dropped", "<a><b>x</b>", ""},
      {"an unclosed second root is dropped", "<a/><b><c/>", "<a/>"},
      {"blank text adds no node", "<a>  \r\n\t<b/>  </a>", "<a><b/></a>"},
      {"text keeps its blanks", "<a> x </a>", "<a> x </a>"},
      {"text before the root is ignored", "junk<a/>", "<a/>"},
      {"not XML at all", "Service Unavailable", ""},
      {"a tag cut off by the end", "<a><b attr=\"x", ""},
      {"a stray less-than sign is text", "<a>1 < 2</a>", "<a>1 &lt; 2</a>"},
      {"extra end tags are ignored", "</x><a/></a></b>", "<a/>"},
      {"attributes in both quotes and none", "<a x='1' y=\"2\" z=3 w/>",
       "<a x=\"1\" y=\"2\" z=\"3\" w=\"\"/>"},
      {"greater-than inside an attribute value", "<a x=\"1>2\">t</a>", "<a x=\"1&gt;2\">t</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Reparse(c.in), c.out);
  }
}

// A broken or hostile reply: a million nested elements, closed or not.
TEST(XMLParser, DeepNestingNeitherFailsNorOverflows) {
  constexpr int kDepth = 1000000;
  std::string open;
  for (int i = 0; i < kDepth; ++i) open += "<a>";
  // Only the first 256 start tags build elements and the rest are counted as skipped; with no end
  // tags the root never completes.
  EXPECT_EQ(ParseFirstTag(open), nullptr);  // never closed: dropped
  std::string closed = open;
  for (int i = 0; i < kDepth; ++i) closed += "</a>";
  // The first 999744 end tags only use up the skipped count, and the last 256 close the kept
  // elements.
  auto root = ParseFirstTag(closed);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->ChildText("a"), "");
}

// The tree's walkers recurse; a reply cannot make them overflow the stack.
TEST(XMLParser, NestingIsBoundedForTheTreesWalkers) {
  constexpr int kDepth = 1000000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<a>";
  text += "deep<b/>";
  for (int i = 0; i < kDepth; ++i) text += "</a>";
  text += "<after/>";
  TXMLTagParser parser;
  parser.Parse(text);
  // "deep" goes to the deepest kept element, while the empty <b/> below the limit is left out
  // without being counted, so the end tags still balance and <after/> completes as the second
  // root.
  ASSERT_EQ(parser.Count(), 2u);  // the end tags of left-out elements close nothing kept
  auto root = parser.TakeFirst();
  int depth = 1;
  const TXMLTag* deepest = root.get();
  while (const TXMLTag* child = deepest->FindChild("a")) {
    deepest = child;
    ++depth;
  }
  // The root counts as 1, so the chain stops at kMaxDepth.
  EXPECT_EQ(depth, 256);
  EXPECT_EQ(deepest->GetText(), "deep");
  EXPECT_FALSE(deepest->HasChild("b"));
  // FindTags does not search below a match, so the whole chain of a elements counts once.
  EXPECT_EQ(root->FindTags("a", false).Count(), 1u);
  EXPECT_EQ(root->SelectPath("//b").Count(), 0u);
  EXPECT_EQ(TXMLTag(*root).GetXML(), root->GetXML());
  EXPECT_EQ(parser.TakeFirst()->GetName(), "after");
}

TEST(XMLParser, StopTagIsClosedAtOnce) {
  // Without the stop tag, br stays open, b goes inside it, and "</a>" closes br, leaving a
  // unclosed and dropped.
  EXPECT_EQ(Reparse("<a><br><b>x</b></a>", "br"), "<a><br/><b>x</b></a>");
  EXPECT_EQ(Reparse("<a><br><b>x</b></a>"), "");  // without it the br swallows the end tag of a
}

TEST(XMLParser, DecodesEntitiesAndCharacterReferences) {
  auto tag = ParseFirstTag(
      "<a t=\"&quot;&amp;&#x4E2D;\">&lt;x&gt; &amp;amp; &apos;&#25991;&#x1F600; &bogus; &#0; &#xD800; &</a>");
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->GetAttribute("t"), "\"&中");
  EXPECT_EQ(tag->GetText(), "<x> &amp; '文😀 &bogus; &#0; &#xD800; &");
}

TEST(XMLParser, CDataIsKeptVerbatim) {
  auto tag = ParseFirstTag("<a><![CDATA[<b>&amp;</b>]]></a>");
  ASSERT_TRUE(tag);
  ASSERT_EQ(tag->Children().size(), 1u);
  EXPECT_EQ(tag->Children()[0]->GetName(), "#CDATA");
  EXPECT_EQ(tag->GetText(), "<b>&amp;</b>");
}

TEST(XMLParser, AdjacentCharacterDataIsOneText) {
  // "x &" is flushed as text at the first CDATA, both CDATA sections and "z" join it, and the
  // blanks around the comment follow b, not text, so they add nothing.
  auto tag = ParseFirstTag("<a>x &amp;<![CDATA[ a]]]]><![CDATA[>b ]]>z<b/>  <!--c-->  </a>");
  ASSERT_TRUE(tag);
  ASSERT_EQ(tag->Children().size(), 2u);  // the blank after <b/> adds nothing
  EXPECT_EQ(tag->GetText(), "x & a]]>b z");
}

TEST(XMLParser, ParentsAndQueueOrder) {
  TXMLTagParser parser;
  parser.Parse("<first><inner/></first>");
  // A second Parse adds to the same queue behind what is already waiting.
  parser.Parse("<second/>");
  EXPECT_EQ(parser.Count(), 2u);
  auto first = parser.TakeFirst();
  EXPECT_EQ(first->GetName(), "first");
  EXPECT_EQ(first->Parent(), nullptr);
  EXPECT_EQ(first->FindChild("inner")->Parent(), first.get());
  EXPECT_EQ(parser.TakeFirst()->GetName(), "second");
  EXPECT_EQ(parser.TakeFirst(), nullptr);
}

TEST(XMLParser, RoundTripsWhatTheTreeWrites) {
  TXMLTag root("r");
  root.SetAttribute("a", "x\"y'<>&");
  root.AddChild("t", "中文 & <tags> \"q\" 'a'");
  root.AddChild("e");
  // Serialising escapes every special character and parsing decodes it again, so the text comes
  // back unchanged.
  auto back = ParseFirstTag(root.GetXML());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetXML(), root.GetXML());
  EXPECT_EQ(back->ChildText("t"), "中文 & <tags> \"q\" 'a'");
}

}  // namespace
}  // namespace quillon
