// The XML tree the system builds its request documents with and reads
// service replies into: elements and text nodes, serialised without any
// whitespace of its own. Text is UTF-8 throughout.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon {

inline constexpr int kElementNode = 1;
inline constexpr int kTextNode = 3;

// The declaration that documents sent as "UTF-8 XML" begin with.
inline constexpr std::string_view kXMLDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// How element texts and attribute values are escaped when serialising.
enum class TXMLEscapeStyle {
  // XMLEscapeText: the five predefined entities already in the text are kept.
  Tag,
  // XMLEscapeAll: every "&" is escaped, so an entity in the text is escaped again.
  AllEntities,
};

class TXMLNode {
 public:
  TXMLNode() = default;
  TXMLNode(const TXMLNode&) = delete;
  TXMLNode& operator=(const TXMLNode&) = delete;
  virtual ~TXMLNode() = default;

  const std::string& GetName() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  int GetNodeType() const { return type_; }
  void SetNodeType(int type) { type_ = type; }
  bool IsTag() const { return type_ == kElementNode; }

  std::string GetXML() const;
  virtual void AppendXML(std::string& out, TXMLEscapeStyle style = TXMLEscapeStyle::Tag) const;
  virtual std::unique_ptr<TXMLNode> Clone() const;

 protected:
  std::string name_;
  int type_ = 0;
};

// A text node ("#TEXT") or a CDATA section ("#CDATA").
class TXMLCData : public TXMLNode {
 public:
  TXMLCData();
  // Sets the text through SetText.
  explicit TXMLCData(std::string text);

  // Stores the text as it is. A text that carries "<![CDATA[" (in any
  // case) makes the node a CDATA section; the marker stays part of the text.
  void SetText(std::string text);
  // Stores the text as it is; `cdata` names the node "#CDATA".
  void SetRawText(std::string text, bool cdata);
  void AppendToText(std::string_view more) { text_.append(more); }
  const std::string& GetText() const { return text_; }
  bool IsCData() const { return name_ == "#CDATA"; }

  // A text node is escaped; a CDATA node is written as "<![CDATA[ " + text
  // + " ]]>" with every "]]>" of the text split across two sections, so the
  // section never ends inside the text and a reader gets the text back whole.
  void AppendXML(std::string& out, TXMLEscapeStyle style = TXMLEscapeStyle::Tag) const override;
  std::unique_ptr<TXMLNode> Clone() const override;

 private:
  std::string text_;
};

class TXMLTag;

// A result list of elements. It does not own them: they belong to the tree
// it was taken from and stay valid as long as that tree does.
class TXMLTagList {
 public:
  TXMLTag* GetTag(std::size_t index) const {
    return index < tags_.size() ? tags_[index] : nullptr;
  }
  std::size_t Count() const { return tags_.size(); }
  bool Empty() const { return tags_.empty(); }
  void Add(TXMLTag* tag) { tags_.push_back(tag); }
  void Append(const TXMLTagList& other) {
    tags_.insert(tags_.end(), other.tags_.begin(), other.tags_.end());
  }
  bool Contains(const TXMLTag* tag) const;
  auto begin() const { return tags_.begin(); }
  auto end() const { return tags_.end(); }

 private:
  std::vector<TXMLTag*> tags_;
};

using TXMLAttributes = std::vector<std::pair<std::string, std::string>>;

class TXMLTag : public TXMLNode {
 public:
  TXMLTag();
  explicit TXMLTag(std::string name);
  // An element holding one text node, even when the text is empty (it is
  // then serialised as an opening and a closing tag).
  TXMLTag(std::string name, std::string text);
  // A deep copy of `other` (see Assign), without a parent.
  explicit TXMLTag(const TXMLTag& other);
  // Takes the tree apart without recursion, however deep it is.
  ~TXMLTag() override;

  TXMLTag* AddChild(std::string name);
  TXMLTag* AddChild(std::string name, std::string text);
  // Takes ownership of an element built elsewhere and makes it a child.
  TXMLTag* AdoptChild(std::unique_ptr<TXMLTag> child);
  TXMLCData* AddText(std::string text);
  TXMLCData* AddNode(std::unique_ptr<TXMLCData> node);
  // Raw markup written after the children, not escaped: only for text that
  // the program builds itself.
  void AppendText(std::string_view text) { appended_.append(text); }
  const std::string& GetAppendedText() const { return appended_; }

  // Empty when the attribute is missing.
  std::string GetAttribute(std::string_view name) const;
  // Replaces the value, or appends the attribute.
  void SetAttribute(std::string_view name, std::string value);
  const TXMLAttributes& Attributes() const { return attributes_; }

  TXMLTag* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<TXMLNode>>& Children() const { return children_; }

  // Name arguments are trimmed; comparisons are exact and case-sensitive.
  TXMLTagList ChildTags() const;
  TXMLTagList ChildrenByName(std::string_view name) const;
  // Matching elements at any depth; the descendants of a match are not
  // searched. With `single`, each level contributes at most its first match.
  TXMLTagList FindTags(std::string_view name, bool single) const;
  bool HasChild(std::string_view name) const { return FindChild(name) != nullptr; }
  TXMLTag* FindChild(std::string_view name) const;
  // GetText of that child; empty when it is missing.
  std::string ChildText(std::string_view name) const;
  // The first text or CDATA child, trimmed; later text children do not count.
  std::string GetText() const;
  // The elements a TXPLite path selects from this element.
  TXMLTagList SelectPath(std::string_view path, bool single = false) const;

  // Copies name, attributes, appended text and every child (deep).
  void Assign(const TXMLTag& other);

  void AppendXML(std::string& out, TXMLEscapeStyle style = TXMLEscapeStyle::Tag) const override;
  std::unique_ptr<TXMLNode> Clone() const override;

 private:
  TXMLAttributes attributes_;
  std::vector<std::unique_ptr<TXMLNode>> children_;
  std::string appended_;
  TXMLTag* parent_ = nullptr;
};

// The serialised element with every text and attribute value escaped by
// XMLEscapeAll, so that a reader gets back each text as it was given, an
// "&amp;" in it included.
std::string GetEscapedXML(const TXMLTag& root);
// The same behind the declaration.
std::string GetDeclaredXML(const TXMLTag& root);

// Escapes "<", ">", the double quote, the apostrophe (when asked) and every
// "&" that does not begin one of "&amp;", "&quot;", "&apos;", "&lt;", "&gt;".
std::string XMLEscape(std::string_view text, bool escape_apostrophes);
void AppendXMLEscaped(std::string& out, std::string_view text, bool escape_apostrophes);
std::string XMLEscapeText(std::string_view text);
// Escapes all five characters, "&" included, whatever follows it.
std::string XMLEscapeAll(std::string_view text);
void AppendXMLEscapedAll(std::string& out, std::string_view text);

// "<![CDATA[ " + text + " ]]>", with every "]]>" of the text written as
// "]]]]><![CDATA[>".
void AppendCDataSection(std::string& out, std::string_view text);

// The offset of the first character an XML 1.0 document cannot carry: a
// control character other than TAB, LF and CR, U+FFFE or U+FFFF, or a byte
// that does not begin well-formed UTF-8. npos when there is none. Escaping
// cannot help such a character: not even a character reference may name it.
std::size_t FindNonXMLChar(std::string_view text);
// "U+0001", or "byte 0xFF (not UTF-8)", for the character at `offset`.
std::string DescribeNonXMLChar(std::string_view text, std::size_t offset);

// Exact, case-sensitive.
inline bool CompareTagNames(std::string_view a, std::string_view b) { return a == b; }

// Removes bytes up to and including the blank (all controls) at both ends.
std::string_view TrimXMLText(std::string_view text);

}  // namespace quillon
