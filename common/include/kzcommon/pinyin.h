// Pinyin initials of Chinese text, found from the GBK code of each
// character (GB 2312 orders its level-1 characters by pinyin).
#pragma once

#include <string>
#include <string_view>

namespace kz {

// The initial of the first GBK character of `gbk`: the letter code 'A'..'Z'
// (never I, U or V), or 0 when the code has none. With `upper` false, 32 is
// added: a lower-case letter, or 32 (a blank) for no letter. The code is read
// from the first two bytes whatever they are; a missing second byte counts
// as 0.
int PinyinInitialOfGbk(std::string_view gbk, bool upper);

// The initials of a GBK text, taking every two bytes as one character (so
// single-byte characters shift the pairs that follow). A pair without a
// letter ends the result in upper-case mode and gives a blank in lower-case
// mode.
std::string PinyinInitialsOfGbk(std::string_view gbk, bool upper);

// The same for UTF-8 text, which is converted to GBK first; characters that
// GBK lacks become "?".
int GetPYIndexChar(std::string_view utf8, bool upper);
std::string GetPYIndexStr(std::string_view utf8, bool upper);

}  // namespace kz
