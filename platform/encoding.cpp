#include "platform/encoding.h"

#include <cerrno>
#include <iconv.h>

#include <stdexcept>

namespace quillon::platform {
namespace {

// One iconv descriptor per conversion; iconv_t is not safe to share between
// threads, so each call opens its own (cheap next to the text it converts).
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  enum class Stop { kDone, kInvalid, kIncomplete };

  // Converts as much as it can; `in` is advanced past what was converted.
  Stop Run(std::string_view& in, std::string& out) {
    char buffer[4096];
    while (true) {
      char* src = const_cast<char*>(in.data());
      size_t src_left = in.size();
      char* dst = buffer;
      size_t dst_left = sizeof buffer;
      size_t rc = iconv(cd_, src_left ? &src : nullptr, &src_left, &dst, &dst_left);
      int err = errno;
      out.append(buffer, dst - buffer);
      in.remove_prefix(in.size() - src_left);
      if (rc != static_cast<size_t>(-1)) {
        if (in.empty()) return Stop::kDone;
        continue;
      }
      if (err == E2BIG) continue;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
      return err == EINVAL ? Stop::kIncomplete : Stop::kInvalid;
    }
  }

 private:
  iconv_t cd_;
};

std::optional<std::string> Strict(const char* to, const char* from, std::string_view text) {
  Converter conv(to, from);
  std::string out;
  out.reserve(text.size() * 3 / 2);
  if (conv.Run(text, out) != Converter::Stop::kDone) return std::nullopt;
  return out;
}

}  // namespace

char32_t NextUtf8(std::string_view s, size_t& pos, bool* valid) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  auto malformed = [&] {
    ++pos;
    if (valid) *valid = false;
    return char32_t{0xFFFD};
  };
  if (valid) *valid = true;
  const unsigned char c = byte(pos);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  size_t len;
  char32_t cp;
  unsigned lo = 0x80, hi = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // no overlongs
    if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return malformed();
  }
  if (s.size() - pos < len) return malformed();
  for (size_t i = 1; i < len; ++i) {
    const unsigned char t = byte(pos + i);
    if (t < (i == 1 ? lo : 0x80) || t > (i == 1 ? hi : 0xBF)) return malformed();
    cp = (cp << 6) | (t & 0x3F);
  }
  pos += len;
  return cp;
}

bool IsValidUtf8(std::string_view bytes) {
  bool valid = true;
  for (size_t pos = 0; pos < bytes.size() && valid;) NextUtf8(bytes, pos, &valid);
  return valid;
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  // glibc's decoder accepts some malformed input (surrogates); check first.
  if (!IsValidUtf8(utf8)) return std::nullopt;
  return Strict("GBK", "UTF-8", utf8);
}

std::string Utf8ToGbkLossy(std::string_view utf8, char replacement) {
  // The text is decoded here and handed to iconv as wide characters: from
  // UTF-8 glibc converts in two steps and, at each character GBK lacks,
  // redoes the first step over the rest of its buffer, which made text
  // full of such characters quadratic. From wide characters it is one step,
  // so a refused character costs no more than a converted one.
  Converter conv("GBK", "WCHAR_T");
  static_assert(sizeof(wchar_t) == sizeof(char32_t), "iconv's WCHAR_T is UCS-4 here");
  std::string out;
  out.reserve(utf8.size());
  constexpr size_t kBlock = 1024;
  char32_t block[kBlock];
  size_t count = 0;
  auto flush = [&] {
    std::string_view wide(reinterpret_cast<const char*>(block), count * sizeof(char32_t));
    while (!wide.empty()) {
      if (conv.Run(wide, out) == Converter::Stop::kDone) break;
      // A character GBK lacks: replace it and go on after it.
      out.push_back(replacement);
      wide.remove_prefix(sizeof(char32_t));
    }
    count = 0;
  };
  for (size_t pos = 0; pos < utf8.size();) {
    bool valid;
    const char32_t c = NextUtf8(utf8, pos, &valid);
    if (!valid) {  // an invalid byte
      flush();
      out.push_back(replacement);
      continue;
    }
    block[count++] = c;
    if (count == kBlock) flush();
  }
  flush();
  return out;
}

std::optional<std::string> GbkToUtf8(std::string_view gbk) { return Strict("UTF-8", "GBK", gbk); }

std::string GbkToUtf8Lossy(std::string_view gbk) {
  Converter conv("UTF-8", "GBK");
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  while (!gbk.empty()) {
    if (conv.Run(gbk, out) == Converter::Stop::kDone) break;
    out += "\xEF\xBF\xBD";  // U+FFFD
    gbk.remove_prefix(1);
  }
  return out;
}

std::string DecodeForeignText(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return GbkToUtf8Lossy(bytes);
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t GbkCharLength(std::string_view gbk) {
  if (gbk.empty()) return 0;
  auto lead = static_cast<unsigned char>(gbk[0]);
  if (lead >= 0x81 && lead <= 0xFE && gbk.size() >= 2) {
    auto trail = static_cast<unsigned char>(gbk[1]);
    if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) return 2;
  }
  return 1;
}

}  // namespace quillon::platform
