// The XML tree parser, as replies are read: every top-level element of the
// text, then the questions readers ask of a tree. And the round trip of the
// writer: a text and an attribute value written into a document read back
// the same.
#include "core/xml/xml_parser.h"
#include "core/xml/xml_tree.h"
#include "fuzz_support.h"

using namespace quillon;

namespace {

void Query(const TXMLTag& root) {
  (void)root.ChildText("ResultInfo");
  (void)root.GetText();
  (void)root.GetAttribute("ID");
  (void)root.ChildrenByName("Item");
  (void)root.FindTags("Item", false);
  (void)root.FindTags("Module", true);
  (void)root.SelectPath("/UserData/Module");
  (void)root.SelectPath("//Item[@ID=\"2*\"]/*");
  std::string xml = root.GetXML();
  std::string declared = GetDeclaredXML(root);
  TXMLTag copy(root);
  FUZZ_CHECK(copy.GetXML() == xml);
}

// As a text node or as a CDATA section (whose "]]>" is split), the text
// comes back as it was written.
void RoundTrip(std::string_view text, std::string_view value) {
  for (bool cdata : {false, true}) {
    TXMLTag root("Root");
    root.SetAttribute("a", std::string(value));
    auto node = std::make_unique<TXMLCData>();
    node->SetRawText(std::string(text), cdata);
    root.AddChild("T")->AddNode(std::move(node));
    std::string written = GetDeclaredXML(root);
    FUZZ_CHECK(written == std::string(kXMLDeclaration) + GetEscapedXML(root));
    auto back = ParseFirstTag(written);
    FUZZ_CHECK(back != nullptr);
    FUZZ_CHECK(back->GetAttribute("a") == value);
    FUZZ_CHECK(back->ChildText("T") == TrimXMLText(text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  TXMLTagParser parser;
  parser.Parse(input);
  while (auto tag = parser.TakeFirst()) Query(*tag);
  // A start tag named like the stop tag closes at once.
  TXMLTagParser stopping;
  stopping.Parse(input, "Item");
  (void)stopping.Count();

  auto parts = fuzz::SplitInput(input, 2);
  RoundTrip(parts[0], parts.size() > 1 ? parts[1] : parts[0]);
  return 0;
}
