// How the skin library reads XML: an interface over whichever parser is
// used, and its implementation over the program's own XML tree. Names and
// values pass as UTF-8 text; nodes are elements of that tree, none being
// null.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/xml/xml_tree.h"

namespace quillon::skin {

// An attribute result or default: no value, a text, or a number or flag a
// caller passed as its default.
using TKZVariant = std::variant<std::monostate, std::string, std::int64_t, double, bool>;

// The text of a value: a text as it is, a number in decimal, a flag as
// "True"/"False", no value as "".
std::string VariantToText(const TKZVariant& value);

// The text of a description file, as the parser reads it: valid UTF-8 as
// it is, anything else read as GBK, cut into lines at CR, LF or CR LF and
// joined again with CR LF after every line.
std::string DescriptionText(std::string_view bytes);

class TKZXMLParser {
 public:
  virtual ~TKZXMLParser() = default;

  // ---- On XML held as text; each call parses it anew. The root is the
  // first complete element of the text.

  // The XML of the root's first child named `child`; empty when there is
  // none. With `remove` that child also leaves the root, and `xml` becomes
  // the root's XML without it.
  virtual std::string ChildXmlByName(std::string& xml, std::string_view child, bool remove) = 0;
  // The XML of the root's first child named `tag` whose attribute `attr` is
  // `value` (name and value compared ignoring case); empty when none.
  virtual std::string ChildXmlByAttribute(std::string_view xml, std::string_view tag, std::string_view value,
                                          std::string_view attr) = 0;
  // The root's attribute, or `default_value` when the text is blank or the
  // root lacks it.
  virtual TKZVariant RootAttribute(std::string_view xml, std::string_view attr, TKZVariant default_value) = 0;
  virtual std::string RootAttributeText(std::string_view xml, std::string_view attr) = 0;
  virtual std::string RootName(std::string_view xml) = 0;
  virtual bool RootHasAttribute(std::string_view xml, std::string_view attr) = 0;
  // Replaces `names` with the names of the root's child elements, in order.
  virtual void ChildNames(std::string_view xml, std::vector<std::string>& names) = 0;

  // ---- On files.

  // Reads the file through the parser, leaving `text` as it is; a missing
  // file clears `text`.
  virtual void CheckFile(const std::filesystem::path& path, std::string& text) = 0;
  // The XML of the file's root; empty for a missing file.
  virtual std::string FileXml(const std::filesystem::path& path) = 0;
  // The file's root, which the caller then owns; none for a missing file.
  virtual std::unique_ptr<TXMLTag> OpenFile(const std::filesystem::path& path) = 0;
  // As OpenFile, for the bytes of a description held in memory.
  virtual std::unique_ptr<TXMLTag> OpenData(std::string_view bytes) = 0;

  // ---- On nodes.

  virtual bool HasAttribute(const TXMLTag* node, std::string_view attr) = 0;
  // The node's text; no value for none.
  virtual TKZVariant NodeText(const TXMLTag* node) = 0;
  // The attribute's value, or `default_value` unchanged when the node (or
  // the attribute) is missing.
  virtual TKZVariant GetAttribute(const TXMLTag* node, std::string_view attr, TKZVariant default_value) = 0;
  virtual const TXMLTag* ChildByName(const TXMLTag* node, std::string_view name) = 0;
  // None when the index is not a position among the child elements.
  virtual const TXMLTag* ChildAt(const TXMLTag* node, int index) = 0;
  // The first child element named `tag` whose attribute `attr` is `value`,
  // name and value compared ignoring case.
  virtual const TXMLTag* ChildByAttribute(const TXMLTag* node, std::string_view tag, std::string_view value,
                                          std::string_view attr) = 0;
  // The number of child elements; -1 for none, so that a loop over the
  // children of a missing element runs zero times.
  virtual int ChildCount(const TXMLTag* node) = 0;
  virtual std::string NodeName(const TXMLTag* node) = 0;
};

// Over the program's XML tree (core/xml).
class TKZLibXMLParser : public TKZXMLParser {
 public:
  std::string ChildXmlByName(std::string& xml, std::string_view child, bool remove) override;
  std::string ChildXmlByAttribute(std::string_view xml, std::string_view tag, std::string_view value,
                                  std::string_view attr) override;
  TKZVariant RootAttribute(std::string_view xml, std::string_view attr, TKZVariant default_value) override;
  std::string RootAttributeText(std::string_view xml, std::string_view attr) override;
  std::string RootName(std::string_view xml) override;
  bool RootHasAttribute(std::string_view xml, std::string_view attr) override;
  void ChildNames(std::string_view xml, std::vector<std::string>& names) override;

  void CheckFile(const std::filesystem::path& path, std::string& text) override;
  std::string FileXml(const std::filesystem::path& path) override;
  std::unique_ptr<TXMLTag> OpenFile(const std::filesystem::path& path) override;
  std::unique_ptr<TXMLTag> OpenData(std::string_view bytes) override;

  bool HasAttribute(const TXMLTag* node, std::string_view attr) override;
  TKZVariant NodeText(const TXMLTag* node) override;
  TKZVariant GetAttribute(const TXMLTag* node, std::string_view attr, TKZVariant default_value) override;
  const TXMLTag* ChildByName(const TXMLTag* node, std::string_view name) override;
  const TXMLTag* ChildAt(const TXMLTag* node, int index) override;
  const TXMLTag* ChildByAttribute(const TXMLTag* node, std::string_view tag, std::string_view value,
                                  std::string_view attr) override;
  int ChildCount(const TXMLTag* node) override;
  std::string NodeName(const TXMLTag* node) override;
};

}  // namespace quillon::skin
