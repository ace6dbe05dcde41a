/*
 * Wraps the XML tree types for the skin code. Text operations parse the given string afresh on
 * each call and read its root; file operations read the bytes, decode them and normalise line ends
 * in DescriptionText, then give the caller ownership of the first element; node operations answer
 * on an already-parsed tree. Every node operation accepts null and returns an empty or default
 * answer instead. Lookups by attribute match element names and values ignoring case, while
 * attribute names are compared exactly everywhere.
 */
#include "skin/xml_parser.h"

#include <QString>

#include <system_error>

#include "core/xml/xml_parser.h"
#include "platform/encoding.h"
#include "platform/file_io.h"
#include "skin/skin_types.h"

namespace quillon::skin {

namespace {

// Lets std::visit take one lambda per alternative of the variant, as VariantToText does.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Returns a pointer rather than a copy so a missing attribute (null) differs from one whose value
// is empty; names compare exactly, case included.
const std::string* FindAttribute(const TXMLTag& tag, std::string_view name) {
  for (const auto& [key, value] : tag.Attributes()) {
    if (key == name) return &value;
  }
  return nullptr;
}

// The first child element named `tag` whose attribute `attr` is `value`.
const TXMLTag* FindChildByAttribute(const TXMLTag& parent, std::string_view tag, std::string_view value,
                                    std::string_view attr) {
  for (const TXMLTag* child : parent.ChildTags()) {
    if (!SameTextIgnoringCase(child->GetName(), tag)) continue;
    const std::string* found = FindAttribute(*child, attr);
    if (found && SameTextIgnoringCase(*found, value)) return child;
  }
  return nullptr;
}

// The root of a text held in memory.
std::unique_ptr<TXMLTag> ParseRoot(std::string_view xml) { return ParseFirstTag(xml); }

// The root of a description file's bytes. Only the first element is the
// root; whatever follows it is dropped with the parser, so that nothing of
// one file is handed out for the next.
std::unique_ptr<TXMLTag> ParseDescription(std::string_view bytes) {
  TXMLTagParser parser;
  parser.Parse(DescriptionText(bytes));
  return parser.TakeFirst();
}

// The file's bytes, or none when it does not exist (or is no readable file).
std::optional<std::string> ReadDescriptionFile(const std::filesystem::path& path) {
  return platform::ReadFileBytes(path);
}

// The root without its child `removed`: the tree has no way to take a child
// out, so the root is built again from copies of the rest.
std::unique_ptr<TXMLTag> WithoutChild(const TXMLTag& root, const TXMLTag* removed) {
  // Copies the name, every attribute and each child except `removed`; removal matches by pointer,
  // so only that one node goes even when siblings share its name.
  auto copy = std::make_unique<TXMLTag>(root.GetName());
  for (const auto& [key, value] : root.Attributes()) copy->SetAttribute(key, value);
  for (const auto& child : root.Children()) {
    if (child.get() == removed) continue;
    std::unique_ptr<TXMLNode> node = child->Clone();
    // Clone gives back a plain node, so tags are cast back to TXMLTag and character data to
    // TXMLCData before ownership passes to the copy; a node that is neither is not carried over.
    if (node->IsTag()) {
      copy->AdoptChild(std::unique_ptr<TXMLTag>(static_cast<TXMLTag*>(node.release())));
    } else if (auto* text = dynamic_cast<TXMLCData*>(node.get())) {
      node.release();
      copy->AddNode(std::unique_ptr<TXMLCData>(text));
    }
  }
  copy->AppendText(root.GetAppendedText());
  return copy;
}

}  // namespace

std::string VariantToText(const TKZVariant& value) {
  return std::visit(Overloaded{
                        [](std::monostate) { return std::string(); },
                        [](const std::string& text) { return text; },
                        [](std::int64_t number) { return std::to_string(number); },
                        [](double number) { return QString::number(number, 'g', 15).toStdString(); },
                        [](bool flag) { return std::string(flag ? "True" : "False"); },
                    },
                    value);
}

std::string DescriptionText(std::string_view bytes) {
  // Each CR, LF or CR LF pair ends one line, and every line, the last included, is written back
  // with CR LF. For "a\n\rb" the LF ends "a", the following CR ends an empty line and "b" runs to
  // the end, giving "a\r\n\r\nb\r\n"; empty input stays empty.
  const std::string text = platform::DecodeForeignText(bytes);
  std::string joined;
  joined.reserve(text.size() + text.size() / 16 + 2);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    joined.append(text, start, end - start);
    joined.append("\r\n");
    // Only a CR directly followed by LF is skipped as one line end; LF then CR counts as two.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return joined;
}

// ---- Text operations

std::string TKZLibXMLParser::ChildXmlByName(std::string& xml, std::string_view child, bool remove) {
  // With `remove` the text is rewritten from a rebuilt root, and only when the child was found; no
  // root or no match leaves `xml` untouched.
  const std::unique_ptr<TXMLTag> root = ParseRoot(xml);
  if (!root) return {};
  const TXMLTag* found = root->FindChild(child);
  if (!found) return {};
  std::string result = found->GetXML();
  if (remove) xml = WithoutChild(*root, found)->GetXML();
  return result;
}

std::string TKZLibXMLParser::ChildXmlByAttribute(std::string_view xml, std::string_view tag, std::string_view value,
                                                 std::string_view attr) {
  const std::unique_ptr<TXMLTag> root = ParseRoot(xml);
  if (!root) return {};
  const TXMLTag* found = FindChildByAttribute(*root, tag, value, attr);
  return found ? found->GetXML() : std::string();
}

TKZVariant TKZLibXMLParser::RootAttribute(std::string_view xml, std::string_view attr, TKZVariant default_value) {
  // Blank or whitespace-only text returns the default before any parse is tried.
  if (TrimXMLText(xml).empty()) return default_value;
  const std::unique_ptr<TXMLTag> root = ParseRoot(xml);
  if (!root) return default_value;
  const std::string* found = FindAttribute(*root, attr);
  // A found attribute comes back as text whatever kind the default has; only a missing one returns
  // the default unchanged.
  return found ? TKZVariant(*found) : default_value;
}

std::string TKZLibXMLParser::RootAttributeText(std::string_view xml, std::string_view attr) {
  return VariantToText(RootAttribute(xml, attr, std::string()));
}

std::string TKZLibXMLParser::RootName(std::string_view xml) {
  const std::unique_ptr<TXMLTag> root = ParseRoot(xml);
  return root ? root->GetName() : std::string();
}

bool TKZLibXMLParser::RootHasAttribute(std::string_view xml, std::string_view attr) {
  const std::unique_ptr<TXMLTag> root = ParseRoot(xml);
  return root && FindAttribute(*root, attr);
}

void TKZLibXMLParser::ChildNames(std::string_view xml, std::vector<std::string>& names) {
  // Cleared first, so the caller sees an empty list when the text has no root.
  names.clear();
  const std::unique_ptr<TXMLTag> root = ParseRoot(xml);
  if (!root) return;
  for (const TXMLTag* child : root->ChildTags()) names.push_back(child->GetName());
}

// ---- Files

void TKZLibXMLParser::CheckFile(const std::filesystem::path& path, std::string& text) {
  // Only an unreadable path changes `text`, clearing it; a readable file is parsed and its tree
  // discarded, leaving `text` as it was.
  const std::optional<std::string> bytes = ReadDescriptionFile(path);
  if (!bytes) {
    text.clear();
    return;
  }
  (void)ParseDescription(*bytes);
}

std::string TKZLibXMLParser::FileXml(const std::filesystem::path& path) {
  const std::optional<std::string> bytes = ReadDescriptionFile(path);
  if (!bytes) return {};
  const std::unique_ptr<TXMLTag> root = ParseDescription(*bytes);
  return root ? root->GetXML() : std::string();
}

std::unique_ptr<TXMLTag> TKZLibXMLParser::OpenFile(const std::filesystem::path& path) {
  const std::optional<std::string> bytes = ReadDescriptionFile(path);
  if (!bytes) return nullptr;
  return ParseDescription(*bytes);
}

std::unique_ptr<TXMLTag> TKZLibXMLParser::OpenData(std::string_view bytes) { return ParseDescription(bytes); }

// ---- Nodes

bool TKZLibXMLParser::HasAttribute(const TXMLTag* node, std::string_view attr) {
  return node && FindAttribute(*node, attr);
}

TKZVariant TKZLibXMLParser::NodeText(const TXMLTag* node) {
  if (!node) return {};
  return node->GetText();
}

TKZVariant TKZLibXMLParser::GetAttribute(const TXMLTag* node, std::string_view attr, TKZVariant default_value) {
  if (!node) return default_value;
  const std::string* found = FindAttribute(*node, attr);
  return found ? TKZVariant(*found) : default_value;
}

const TXMLTag* TKZLibXMLParser::ChildByName(const TXMLTag* node, std::string_view name) {
  return node ? node->FindChild(name) : nullptr;
}

// Indexes element children only, skipping text between them; a negative index gives null before
// the list is reached.
const TXMLTag* TKZLibXMLParser::ChildAt(const TXMLTag* node, int index) {
  if (!node || index < 0) return nullptr;
  return node->ChildTags().GetTag(static_cast<std::size_t>(index));
}

const TXMLTag* TKZLibXMLParser::ChildByAttribute(const TXMLTag* node, std::string_view tag, std::string_view value,
                                                 std::string_view attr) {
  return node ? FindChildByAttribute(*node, tag, value, attr) : nullptr;
}

int TKZLibXMLParser::ChildCount(const TXMLTag* node) {
  // -1 for null, so a loop `i < ChildCount(n)` runs zero times.
  return node ? static_cast<int>(node->ChildTags().Count()) : -1;
}

std::string TKZLibXMLParser::NodeName(const TXMLTag* node) { return node ? node->GetName() : std::string(); }

}  // namespace quillon::skin
