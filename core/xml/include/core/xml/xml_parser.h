// Turns XML text into TXMLTag trees, tolerantly: malformed markup gives
// fewer or shallower elements, never an error. Every end tag closes the
// current element, whatever its name; an element still open at the end of
// the text is dropped. Texts and attribute values have the five predefined
// entities and numeric character references decoded.
#pragma once

#include <deque>
#include <memory>
#include <string_view>

#include "core/xml/xml_tree.h"

namespace quillon {

class TXMLTagParser {
 public:
  // Parses the text and queues every top-level element it completes. A
  // start tag named `stop_tag` is closed at once, like an empty element.
  void Parse(std::string_view text, std::string_view stop_tag = {});
  // Completed top-level elements waiting.
  std::size_t Count() const { return done_.size(); }
  // Removes and returns the first one; null when none waits.
  std::unique_ptr<TXMLTag> TakeFirst();

 private:
  std::deque<std::unique_ptr<TXMLTag>> done_;
};

// The first top-level element of the text, or null when it has none.
std::unique_ptr<TXMLTag> ParseFirstTag(std::string_view text);

// Decodes "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and "&#N;"/"&#xH;";
// any other "&" stays as it is.
std::string DecodeXMLEntities(std::string_view text);

}  // namespace quillon
