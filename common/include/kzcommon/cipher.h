// The DES string cipher (FIPS 46-3, ECB, zero padding) with raw and hex
// forms. It exists for compatibility with texts that older installations
// enciphered; it is not a protection worth the name for new data.
//
// Texts are bytes as given; nothing is converted. The key is the first 8
// bytes of the key text, padded with zero bytes. Every call keeps its key
// schedule to itself, so the functions may run on any number of threads.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kz {

// Bad input; what() is the text the callers show.
class CipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The 8-byte blocks of the text padded with zero bytes, enciphered. The
// result may contain zero bytes anywhere; its size is a multiple of 8.
// Throws CipherError("Error: the last char is NULL char.") for a text that
// ends in a zero byte: the padding could not be told from it.
std::string EncryStr(std::string_view text, std::string_view key);

// Deciphers the whole 8-byte blocks (a shorter tail is ignored) and removes
// the zero bytes at the end of the result.
std::string DecryStr(std::string_view cipher, std::string_view key);

// EncryStr as upper-case hex digits.
std::string EncryStrHex(std::string_view text, std::string_view key);

// DecryStr of hex digits (either case; a single trailing digit is ignored).
// Throws CipherError("Error: not a Hex AnsiString") for any other character.
std::string DecryStrHex(std::string_view hex, std::string_view key);

}  // namespace kz
