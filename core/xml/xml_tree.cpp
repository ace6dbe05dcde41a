#include "core/xml/xml_tree.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "core/xml/xpath_lite.h"
#include "platform/encoding.h"

namespace quillon {
namespace {

constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kCDataClose = "]]>";

// XML 1.0 Char: TAB, LF, CR and everything from the blank up, except the
// surrogates (which well-formed UTF-8 cannot hold) and U+FFFE, U+FFFF.
bool IsXMLChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsKnownEntity(std::string_view candidate) {
  return candidate == "&amp;" || candidate == "&quot;" || candidate == "&apos;" ||
         candidate == "&lt;" || candidate == "&gt;";
}

// Position of `needle` in `text` ignoring ASCII case, or npos.
std::size_t FindNoCase(std::string_view text, std::string_view needle) {
  auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return up(a) == up(b);
  });
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

void AppendEscaped(std::string& out, std::string_view text, TXMLEscapeStyle style) {
  if (style == TXMLEscapeStyle::Tag) {
    AppendXMLEscaped(out, text, true);
  } else {
    AppendXMLEscapedAll(out, text);
  }
}

// A reader turns a TAB, LF or CR written as it is in an attribute value
// into a blank; written as character references they keep their meaning.
void AppendEscapedAttribute(std::string& out, std::string_view value, TXMLEscapeStyle style) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '\t' && c != '\n' && c != '\r') continue;
    AppendEscaped(out, value.substr(start, i - start), style);
    out += c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : "&#13;";
    start = i + 1;
  }
  AppendEscaped(out, value.substr(start), style);
}

}  // namespace

std::string_view TrimXMLText(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

void AppendXMLEscaped(std::string& out, std::string_view text, bool escape_apostrophes) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '&': {
        // An entity the text already carries is kept, so that a caller may
        // pass escaped text; anything else gets its ampersand escaped.
        std::size_t end = text.find_first_of(" ;", i + 1);
        std::string_view candidate =
            end == std::string_view::npos ? text.substr(i) : text.substr(i, end - i + 1);
        out += IsKnownEntity(candidate) ? "&" : "&amp;";
        break;
      }
      case '\'':
        out += escape_apostrophes ? "&apos;" : "'";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
}

std::string XMLEscape(std::string_view text, bool escape_apostrophes) {
  std::string out;
  out.reserve(text.size());
  AppendXMLEscaped(out, text, escape_apostrophes);
  return out;
}

std::string XMLEscapeText(std::string_view text) { return XMLEscape(text, true); }

void AppendXMLEscapedAll(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

std::string XMLEscapeAll(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendXMLEscapedAll(out, text);
  return out;
}

void AppendCDataSection(std::string& out, std::string_view text) {
  out += "<![CDATA[ ";
  for (;;) {
    std::size_t close = text.find(kCDataClose);
    if (close == std::string_view::npos) break;
    // "]]" ends this section and ">" opens the next one: the reader joins
    // the two back into the text.
    out.append(text.substr(0, close + 2));
    out += "]]><![CDATA[";
    text.remove_prefix(close + 2);
  }
  out.append(text);
  out += " ]]>";
}

std::size_t FindNonXMLChar(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    bool valid = true;
    const char32_t c = platform::NextUtf8(text, pos, &valid);
    if (!valid || !IsXMLChar(c)) return at;
  }
  return std::string_view::npos;
}

std::string DescribeNonXMLChar(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return {};
  std::size_t pos = offset;
  bool valid = true;
  const char32_t c = platform::NextUtf8(text, pos, &valid);
  char buffer[32];
  if (!valid) {
    std::snprintf(buffer, sizeof buffer, "byte 0x%02X (not UTF-8)", static_cast<unsigned char>(text[offset]));
  } else {
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  }
  return buffer;
}

// --- TXMLNode ---

std::string TXMLNode::GetXML() const {
  std::string out;
  AppendXML(out);
  return out;
}

void TXMLNode::AppendXML(std::string&, TXMLEscapeStyle) const {}

std::unique_ptr<TXMLNode> TXMLNode::Clone() const {
  auto copy = std::make_unique<TXMLNode>();
  copy->name_ = name_;
  copy->type_ = type_;
  return copy;
}

// --- TXMLCData ---

TXMLCData::TXMLCData() {
  name_ = "#TEXT";
  type_ = kTextNode;
}

TXMLCData::TXMLCData(std::string text) : TXMLCData() { SetText(std::move(text)); }

void TXMLCData::SetText(std::string text) {
  // The marker only chooses the form; the text itself is never cut, so no
  // part of it can close the section early (AppendXML splits every "]]>").
  if (FindNoCase(text, kCDataOpen) != std::string::npos) name_ = "#CDATA";
  text_ = std::move(text);
}

void TXMLCData::SetRawText(std::string text, bool cdata) {
  text_ = std::move(text);
  name_ = cdata ? "#CDATA" : "#TEXT";
}

void TXMLCData::AppendXML(std::string& out, TXMLEscapeStyle style) const {
  if (IsCData()) {
    AppendCDataSection(out, text_);
  } else {
    AppendEscaped(out, text_, style);
  }
}

std::unique_ptr<TXMLNode> TXMLCData::Clone() const {
  auto copy = std::make_unique<TXMLCData>();
  copy->SetRawText(text_, IsCData());
  return copy;
}

// --- TXMLTagList ---

bool TXMLTagList::Contains(const TXMLTag* tag) const {
  return std::find(tags_.begin(), tags_.end(), tag) != tags_.end();
}

// --- TXMLTag ---

TXMLTag::TXMLTag() { type_ = kElementNode; }

TXMLTag::TXMLTag(std::string name) : TXMLTag() { name_ = std::move(name); }

TXMLTag::TXMLTag(std::string name, std::string text) : TXMLTag(std::move(name)) {
  AddText(std::move(text));
}

TXMLTag::TXMLTag(const TXMLTag& other) : TXMLTag() { Assign(other); }

// A reply may nest elements a million deep; destroying such a tree one
// destructor inside the next would overflow the stack. The tree is taken
// apart from its last leaf, each element freed once its children are gone:
// the walk keeps only the path down (as long as the tree is deep), and
// frees the nodes in the reverse order of their making, which keeps the
// allocator from sorting its free lists for every large reply.
TXMLTag::~TXMLTag() {
  std::vector<TXMLTag*> path{this};
  while (!path.empty()) {
    TXMLTag* tag = path.back();
    if (tag->children_.empty()) {
      path.pop_back();
      if (!path.empty()) path.back()->children_.pop_back();  // now a leaf
      continue;
    }
    TXMLNode* last = tag->children_.back().get();
    auto* below = last->IsTag() ? dynamic_cast<TXMLTag*>(last) : nullptr;
    if (below && !below->children_.empty()) {
      path.push_back(below);
    } else {
      tag->children_.pop_back();
    }
  }
}

TXMLTag* TXMLTag::AddChild(std::string name) {
  return AdoptChild(std::make_unique<TXMLTag>(std::move(name)));
}

TXMLTag* TXMLTag::AddChild(std::string name, std::string text) {
  return AdoptChild(std::make_unique<TXMLTag>(std::move(name), std::move(text)));
}

TXMLTag* TXMLTag::AdoptChild(std::unique_ptr<TXMLTag> child) {
  child->parent_ = this;
  TXMLTag* raw = child.get();
  children_.push_back(std::move(child));
  return raw;
}

TXMLCData* TXMLTag::AddText(std::string text) {
  return AddNode(std::make_unique<TXMLCData>(std::move(text)));
}

TXMLCData* TXMLTag::AddNode(std::unique_ptr<TXMLCData> node) {
  TXMLCData* raw = node.get();
  children_.push_back(std::move(node));
  return raw;
}

std::string TXMLTag::GetAttribute(std::string_view name) const {
  for (const auto& [key, value] : attributes_) {
    if (key == name) return value;
  }
  return {};
}

void TXMLTag::SetAttribute(std::string_view name, std::string value) {
  for (auto& [key, old] : attributes_) {
    if (key == name) {
      old = std::move(value);
      return;
    }
  }
  attributes_.emplace_back(std::string(name), std::move(value));
}

TXMLTagList TXMLTag::ChildTags() const {
  TXMLTagList list;
  for (const auto& child : children_) {
    if (child->IsTag()) list.Add(static_cast<TXMLTag*>(child.get()));
  }
  return list;
}

TXMLTagList TXMLTag::ChildrenByName(std::string_view name) const {
  name = TrimXMLText(name);
  TXMLTagList list;
  for (const auto& child : children_) {
    if (child->IsTag() && CompareTagNames(child->GetName(), name)) {
      list.Add(static_cast<TXMLTag*>(child.get()));
    }
  }
  return list;
}

TXMLTagList TXMLTag::FindTags(std::string_view name, bool single) const {
  name = TrimXMLText(name);
  TXMLTagList result = ChildrenByName(name);
  if (!result.Empty() && single) return result;
  for (const auto& child : children_) {
    if (!child->IsTag() || CompareTagNames(child->GetName(), name)) continue;
    TXMLTagList below = static_cast<const TXMLTag&>(*child).FindTags(name, single);
    if (below.Empty()) continue;
    if (single) {
      result.Add(below.GetTag(0));
    } else {
      result.Append(below);
    }
  }
  return result;
}

TXMLTag* TXMLTag::FindChild(std::string_view name) const {
  name = TrimXMLText(name);
  for (const auto& child : children_) {
    if (child->IsTag() && CompareTagNames(child->GetName(), name)) {
      return static_cast<TXMLTag*>(child.get());
    }
  }
  return nullptr;
}

std::string TXMLTag::ChildText(std::string_view name) const {
  const TXMLTag* child = FindChild(name);
  return child ? child->GetText() : std::string();
}

std::string TXMLTag::GetText() const {
  for (const auto& child : children_) {
    if (child->GetNodeType() == kTextNode) {
      return std::string(TrimXMLText(static_cast<const TXMLCData&>(*child).GetText()));
    }
  }
  return {};
}

TXMLTagList TXMLTag::SelectPath(std::string_view path, bool single) const {
  return TXPLite(path).Select(this, single);
}

void TXMLTag::Assign(const TXMLTag& other) {
  if (&other == this) return;
  // Copy everything before replacing anything: `other` may live inside
  // this element's own tree.
  std::vector<std::unique_ptr<TXMLNode>> children;
  children.reserve(other.children_.size());
  for (const auto& child : other.children_) {
    auto copy = child->Clone();
    if (copy->IsTag()) static_cast<TXMLTag&>(*copy).parent_ = this;
    children.push_back(std::move(copy));
  }
  std::string name = other.name_;
  TXMLAttributes attributes = other.attributes_;
  std::string appended = other.appended_;
  children_ = std::move(children);
  name_ = std::move(name);
  attributes_ = std::move(attributes);
  appended_ = std::move(appended);
}

void TXMLTag::AppendXML(std::string& out, TXMLEscapeStyle style) const {
  out += '<';
  out += name_;
  for (const auto& [key, value] : attributes_) {
    out += ' ';
    out += key;
    out += "=\"";
    AppendEscapedAttribute(out, value, style);
    out += '"';
  }
  if (children_.empty() && appended_.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const auto& child : children_) child->AppendXML(out, style);
  out += appended_;
  out += "</";
  out += name_;
  out += '>';
}

std::unique_ptr<TXMLNode> TXMLTag::Clone() const { return std::make_unique<TXMLTag>(*this); }

std::string GetEscapedXML(const TXMLTag& root) {
  std::string out;
  root.AppendXML(out, TXMLEscapeStyle::AllEntities);
  return out;
}

std::string GetDeclaredXML(const TXMLTag& root) {
  std::string out(kXMLDeclaration);
  root.AppendXML(out, TXMLEscapeStyle::AllEntities);
  return out;
}

}  // namespace quillon
