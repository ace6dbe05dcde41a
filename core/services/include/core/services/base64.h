// Base64 with the standard alphabet and "=" fill (RFC 4648), as the SOAP
// byte arrays (base64Binary) and the message parts carry it.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// `line_length` > 0 puts CR LF after every that many output characters
// (not after the last line).
std::string Base64Encode(std::string_view bytes, std::size_t line_length = 0);

// Blanks and line breaks are skipped; false on any other character outside
// the alphabet or on a length that is not a whole number of groups.
bool Base64Decode(std::string_view text, std::string& out);

}  // namespace quillon
