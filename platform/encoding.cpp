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

// Length of the UTF-8 sequence at the start of `s`, or 0 when it is malformed.
size_t Utf8SequenceLength(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  size_t len;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (size_t i = 2; i < len; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return len;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t n = Utf8SequenceLength(bytes);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  // glibc's decoder accepts some malformed input (surrogates); check first.
  if (!IsValidUtf8(utf8)) return std::nullopt;
  return Strict("GBK", "UTF-8", utf8);
}

std::string Utf8ToGbkLossy(std::string_view utf8, char replacement) {
  Converter conv("GBK", "UTF-8");
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    // Convert the longest valid UTF-8 run in one go, then deal with the
    // character that stopped it.
    size_t run = 0;
    for (std::string_view rest = utf8; !rest.empty();) {
      size_t n = Utf8SequenceLength(rest);
      if (n == 0) break;
      run += n;
      rest.remove_prefix(n);
    }
    std::string_view chunk = utf8.substr(0, run);
    while (!chunk.empty()) {
      if (conv.Run(chunk, out) == Converter::Stop::kDone) break;
      // A valid character that GBK lacks: replace it and go on after it.
      out.push_back(replacement);
      chunk.remove_prefix(Utf8SequenceLength(chunk));
    }
    utf8.remove_prefix(run);
    if (!utf8.empty()) {  // an invalid byte
      out.push_back(replacement);
      utf8.remove_prefix(1);
    }
  }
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
