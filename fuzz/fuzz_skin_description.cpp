// A skin description read from bytes (a file, or the description packed in a
// skin file): decoded, its lines joined with CR LF, parsed, and walked with
// every question the skin reader asks. The XML-text operations get the
// bytes as they are.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "skin/xml_parser.h"

using namespace quillon;
using namespace quillon::skin;

namespace {

void Walk(TKZXMLParser& parser, const TXMLTag* root) {
  // Depth first without recursion: a description may nest deeply.
  std::vector<const TXMLTag*> stack{root};
  while (!stack.empty()) {
    const TXMLTag* node = stack.back();
    stack.pop_back();
    (void)parser.NodeName(node);
    (void)parser.NodeText(node);
    (void)parser.HasAttribute(node, "version");
    (void)parser.GetAttribute(node, "id", std::int64_t{0});
    (void)parser.ChildByName(node, "Window");
    (void)parser.ChildByAttribute(node, "Button", "MinButton", "id");
    const int count = parser.ChildCount(node);
    FUZZ_CHECK(count >= 0);
    FUZZ_CHECK(parser.ChildAt(node, count) == nullptr);
    for (int i = 0; i < count; ++i) {
      const TXMLTag* child = parser.ChildAt(node, i);
      FUZZ_CHECK(child != nullptr);
      stack.push_back(child);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  const std::string text = DescriptionText(bytes);
  // Every line ends with CR LF, and there is no other line end.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') FUZZ_CHECK(i + 1 < text.size() && text[i + 1] == '\n');
    if (text[i] == '\n') FUZZ_CHECK(i > 0 && text[i - 1] == '\r');
  }
  FUZZ_CHECK(text.empty() || text.ends_with("\r\n"));

  TKZLibXMLParser parser;
  if (auto root = parser.OpenData(bytes)) Walk(parser, root.get());

  (void)parser.RootName(bytes);
  (void)parser.RootHasAttribute(bytes, "version");
  (void)parser.RootAttribute(bytes, "version", std::int64_t{1});
  (void)parser.RootAttributeText(bytes, "name");
  std::vector<std::string> names;
  parser.ChildNames(bytes, names);
  (void)parser.ChildXmlByAttribute(bytes, "Window", "NormalWindow", "id");
  std::string xml(bytes);
  const std::string child = parser.ChildXmlByName(xml, "Window", true);
  if (child.empty()) FUZZ_CHECK(xml == bytes);
  return 0;
}
