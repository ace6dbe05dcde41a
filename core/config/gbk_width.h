// How many bytes a character takes in GBK (private to this folder): the
// SMS length rules were defined on GBK bytes.
#pragma once

namespace quillon {

enum class GbkWidth : unsigned char {
  kNone,        // GBK cannot hold the character
  kAscii,       // one byte below 0x80
  kSingleHigh,  // one byte at or above 0x80
  kDouble,      // two bytes
};

GbkWidth GbkWidthOf(char32_t c);

}  // namespace quillon
