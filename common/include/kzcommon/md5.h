// MD5 digest (RFC 1321) over bytes exactly as given: no conversion, no
// terminating NUL. Callers that digest text choose its encoding themselves.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kz {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest DigestOfText(std::string_view bytes);
// 32 lower-case hex digits.
std::string DigestToHex(const Md5Digest& digest);
// DigestToHex(DigestOfText(bytes)).
std::string Md5Hex(std::string_view bytes);

}  // namespace kz
