/*
 * Byte-level helpers for searching, counting, trimming, comparing, parsing and filling strings.
 * The search and count routines scan 16-byte blocks with SSE2 when it is available and give the
 * remaining bytes to a plain loop. That loop handles all bytes when SSE2 is off, so the results
 * are the same either way. The other routines each make one pass over their input and keep no
 * state.
 */
#include "core/config/strings.h"

#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kzcommon/text.h"

namespace quillon {

std::size_t FindAnyByte(std::string_view text, std::size_t from, char a, char b, char c) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, va), _mm_cmpeq_epi8(block, vb)), _mm_cmpeq_epi8(block, vc));
    // The movemask holds one bit per byte, so its lowest set bit is the first hit in the block;
    // for example, mask 0b1000 means offset 3.
    if (const int mask = _mm_movemask_epi8(hits)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  // This loop finishes the last bytes, fewer than 16, after the vector loop. A start at or beyond
  // the end finds nothing and returns size.
  for (; i < text.size(); ++i) {
    if (text[i] == a || text[i] == b || text[i] == c) return i;
  }
  return text.size();
}

std::size_t CountBytes(std::string_view text, char a, char b) {
  std::size_t count = 0, i = 0;
#if defined(__SSE2__)
  // Each lane counts its hits (a hit is -1) for up to 255 blocks; the
  // lanes are then summed.
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), zero = _mm_setzero_si128();
  while (i + 16 <= text.size()) {
    __m128i lanes = zero;
    // Each 8-bit lane gains at most one per block, so the 255-block cap keeps a lane from wrapping
    // before it is summed.
    for (int blocks = 0; blocks < 255 && i + 16 <= text.size(); ++blocks, i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      lanes = _mm_sub_epi8(lanes, _mm_or_si128(_mm_cmpeq_epi8(block, va), _mm_cmpeq_epi8(block, vb)));
    }
    // Against zero, sad_epu8 sums the 16 lane bytes into two 64-bit halves, and the two halves are
    // added.
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; i < text.size(); ++i) count += text[i] == a || text[i] == b;
  return count;
}

std::string_view TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsBlankByte(s[b])) ++b;
  return s.substr(b);
}

std::string_view TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsBlankByte(s[e - 1])) --e;
  return s.substr(0, e);
}

std::string_view Trim(std::string_view s) { return kz::TrimBlanks(s); }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

int ToIntDef(std::string_view text, int fallback) {
  // Only one leading '+' is allowed. '+-1' and '++1' fall back, and from_chars itself takes '-'
  // but not '+'.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return fallback;
  }
  if (text.empty() || text.front() == '+') return fallback;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An out-of-range value such as 99999999999 and trailing text such as '1.5' both give the
  // fallback.
  if (ec != std::errc() || end != text.data() + text.size()) return fallback;
  return value;
}

std::vector<std::string_view> SplitTextLines(std::string_view text) {
  std::vector<std::string_view> lines;
  ForEachLine(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

std::string FillPercentS(std::string_view format, std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  size_t pos = 0;
  // Each %s takes the next value in turn. Once the values run out, any further %s stay as typed.
  // The search resumes after the placeholder, so a value's own %s is never filled.
  for (size_t p; next != values.end() && (p = format.find("%s", pos)) != format.npos; pos = p + 2, ++next) {
    out.append(format.substr(pos, p - pos));
    out.append(*next);
  }
  out.append(format.substr(pos));
  return out;
}

}  // namespace quillon
