// Reading and writing the XML of SOAP envelopes, shared by the client and
// by local test servers that speak the same services.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace quillon {

// The name without its namespace prefix.
std::string_view SoapLocalName(const char* name);
// The first child element with that local name, or an empty node.
pugi::xml_node SoapChild(pugi::xml_node parent, std::string_view local_name);
// The first child that is an element, or an empty node.
pugi::xml_node SoapFirstElement(pugi::xml_node parent);
// At most 200 characters of a reply on one line, for an error message.
std::string SoapSnippet(std::string_view body);
// All character data directly inside the element, as it stands.
std::string SoapText(pugi::xml_node node);
// Element text for an envelope: "&", "<", ">" escaped, and CR written as a
// character reference so that CR LF line breaks survive the receiving parser.
void AppendSoapText(std::string& out, std::string_view text);
// "<name>text</name>" with the text escaped as AppendSoapText does.
void AppendSoapElement(std::string& out, std::string_view name, std::string_view text);

}  // namespace quillon
