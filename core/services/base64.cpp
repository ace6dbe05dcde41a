/*
 * Converts bytes to Base64 text with '=' padding and back. Encoding packs each 3-byte group into a
 * 24-bit number and writes four 6-bit symbols, with optional CRLF line wrapping. Decoding skips
 * whitespace and looks each symbol up in a reverse table built at compile time from the same
 * alphabet.
 */
#include "core/services/base64.h"

#include <array>
#include <cstdint>

#include "platform/memory.h"

namespace quillon {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps every byte value to its 6-bit index in kAlphabet, or to -1 for any byte outside it,
// including '='.
constexpr std::array<std::int8_t, 256> MakeReverse() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kReverse = MakeReverse();

}  // namespace

std::string Base64Encode(std::string_view bytes, std::size_t line_length) {
  std::string out;
  std::size_t groups = (bytes.size() + 2) / 3;
  // Each line break adds two characters, so the room needed for breaks is about
  // groups*8/line_length. For 256 bytes, 86 groups give 344 characters, and the 11 spare
  // characters cover the 4 breaks actually written.
  out.reserve(groups * 4 + (line_length ? groups * 8 / line_length + 2 : 0));
  platform::PrefaultForWriting(out.data(), out.capacity());
  std::size_t column = 0;
  auto put = [&](char c) {
    // A break is written only before a next character, so the output never ends with CRLF, and
    // exactly 76 characters get no break.
    if (line_length && column == line_length) {
      out += "\r\n";
      column = 0;
    }
    out += c;
    ++column;
  };
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    std::size_t left = bytes.size() - i;
    if (left > 1) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (left > 2) n |= static_cast<unsigned char>(bytes[i + 2]);
    put(kAlphabet[(n >> 18) & 63]);
    put(kAlphabet[(n >> 12) & 63]);
    // For "f" (0x66), the first two symbols are index 25 'Z' and index 32 'g', and the two missing
    // bytes become "==", giving "Zg==".
    put(left > 1 ? kAlphabet[(n >> 6) & 63] : '=');
    put(left > 2 ? kAlphabet[n & 63] : '=');
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3);
  platform::PrefaultForWriting(out.data(), out.capacity());
  std::uint32_t acc = 0;
  int count = 0;  // sextets in the current group
  int fill = 0;   // "=" seen
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    // Padding shifts in a zero sextet so the group still closes at four. One '=' yields two bytes
    // and two yield one, and '=' before the second sextet is rejected.
    if (c == '=') {
      if (count < 2) return false;
      ++fill;
      acc <<= 6;
      if (++count == 4) {
        out += static_cast<char>((acc >> 16) & 0xFF);
        if (fill == 1) out += static_cast<char>((acc >> 8) & 0xFF);
        acc = 0;
        count = 0;
      }
      continue;
    }
    if (fill) return false;  // nothing may follow the fill
    std::int8_t v = kReverse[static_cast<unsigned char>(c)];
    if (v < 0) return false;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>((acc >> 16) & 0xFF);
      out += static_cast<char>((acc >> 8) & 0xFF);
      out += static_cast<char>(acc & 0xFF);
      acc = 0;
      count = 0;
    }
  }
  // Text that ends mid-group, such as "Zm9", fails, while empty text succeeds. On failure, out
  // keeps the bytes decoded so far.
  return count == 0;
}

}  // namespace quillon
