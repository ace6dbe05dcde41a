#include "core/config/sms_text.h"

#include "core/config/strings.h"
#include "gbk_width.h"
#include "utf8.h"

namespace quillon {
namespace {

bool IsControl(char32_t c) { return c < 0x20; }

// The SMS length of a text, kept as the two sums the GBK rule adds up.
struct LengthCounter {
  int single = 0;  // units that count one either way
  int high = 0;    // GBK bytes at or above 0x80

  void Add(char32_t c) {
    if (c == 0x0D || (c >= 0x20 && c <= 0x7E)) {
      ++single;
    } else if (IsControl(c)) {
      // no length
    } else if (c == 0x7F) {
      ++high;
    } else {
      switch (GbkWidthOf(c)) {
        case GbkWidth::kDouble: high += 2; break;
        case GbkWidth::kSingleHigh: high += 1; break;
        case GbkWidth::kAscii: ++single; break;
        case GbkWidth::kNone: ++single; break;
      }
    }
  }
  int Length(bool count_every_byte) const { return single + (count_every_byte ? high : high / 2); }
};

int CeilDivPositive(long long a, long long b) { return static_cast<int>((a + b - 1) / b); }

struct Char {
  size_t offset;  // in the UTF-8 text
  size_t size;    // bytes
  int units;      // UTF-16 units
};

std::vector<Char> Chars(std::string_view text) {
  std::vector<Char> chars;
  chars.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    char32_t c = utf8::Next(text, pos);
    chars.push_back({start, pos - start, static_cast<int>(utf8::Utf16Units(c))});
  }
  return chars;
}

// Pages for a page count that is known to be enough in units; empty when a
// page has no room for content or the content does not fit after all
// (a character of two units cannot be split over a page end).
std::vector<std::string> Place(std::string_view content, const std::vector<Char>& chars,
                               std::string_view header, int header_units, std::string_view format,
                               int page_length, int pages) {
  std::vector<std::string> out;
  size_t next = 0;
  for (int i = 1; i <= pages; ++i) {
    std::string mark = FormatPageMark(format, i, pages);
    int room = page_length - static_cast<int>(utf8::Utf16Length(mark)) - (i > 1 ? header_units : 0);
    if (room < 1) return {};
    size_t first = next;
    while (next < chars.size() && chars[next].units <= room) room -= chars[next++].units;
    std::string page = i > 1 ? std::string(header) : std::string();
    if (next > first) {
      size_t begin = chars[first].offset;
      page.append(content.substr(begin, chars[next - 1].offset + chars[next - 1].size - begin));
    }
    page += mark;
    out.push_back(std::move(page));
  }
  if (next < chars.size()) return {};
  return out;
}

// The least page count whose room holds the content, or 0 when none does.
int PageCount(int units, int header_units, std::string_view format, int page_length) {
  int pages = CeilDivPositive(units, page_length);
  while (true) {
    int needed = CeilDivPositive(units + static_cast<long long>(PartMarksLength(pages, header_units, format)),
                                 page_length);
    if (needed <= pages) return pages;
    // Each page must carry at least one unit of content.
    if (needed > units) return 0;
    pages = needed;
  }
}

std::vector<std::string> SplitWith(std::string_view content, const std::vector<Char>& chars, int units,
                                   std::string_view header, std::string_view format, int page_length) {
  int header_units = static_cast<int>(utf8::Utf16Length(header));
  int pages = PageCount(units, header_units, format, page_length);
  if (pages == 0) return {};
  // A two-unit character that does not fit at a page end moves to the next
  // page; one more page takes up what that pushes out.
  for (; pages <= units; ++pages) {
    auto out = Place(content, chars, header, header_units, format, page_length, pages);
    if (!out.empty()) return out;
  }
  return {};
}

}  // namespace

int PageLengthOf(std::string_view char_limit) {
  int n = ToIntDef(Trim(char_limit), 0);
  return n > 0 ? n : kDefaultPageLength;
}

int SMSTextLength(std::string_view text, bool count_every_byte) {
  LengthCounter counter;
  for (size_t pos = 0; pos < text.size();) counter.Add(utf8::Next(text, pos));
  return counter.Length(count_every_byte);
}

bool HasNonAsciiChars(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 126) return true;
  }
  return false;
}

std::string TruncateSMSText(std::string_view text, int maximum) {
  std::string prefix;
  LengthCounter counter;
  if (maximum <= 0) return prefix;
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    char32_t c = utf8::Next(text, pos);
    if (IsControl(c) && c != 0x0D) continue;
    counter.Add(c);
    prefix.append(text.substr(start, pos - start));
    if (counter.Length(false) >= maximum) return prefix;
  }
  return std::string(text);
}

SMSCount CountSMS(std::string_view text, int page_length) {
  if (page_length <= 0) page_length = kDefaultPageLength;
  SMSCount count;
  count.length = SMSTextLength(Trim(text));
  count.parts = count.length <= page_length ? 1 : CeilDivPositive(count.length, page_length);
  return count;
}

std::string MarkTemplateToFormat(std::string_view mark_template) {
  // Positional marks, so that "#T" standing before "#P" still gets the
  // total; a "%" the user typed is escaped and comes out as typed.
  std::string out;
  out.reserve(mark_template.size() + 8);
  for (size_t i = 0; i < mark_template.size(); ++i) {
    const char c = mark_template[i];
    if (c == '#' && i + 1 < mark_template.size() && (mark_template[i + 1] == 'P' || mark_template[i + 1] == 'T')) {
      out += mark_template[i + 1] == 'P' ? "%1$d" : "%2$d";
      ++i;
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

std::string FormatPageMark(std::string_view format, int page, int pages) {
  std::string out;
  const int args[] = {page, pages};
  size_t used = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      const std::string_view rest = format.substr(i + 1);
      if (rest[0] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (rest.starts_with("1$d") || rest.starts_with("2$d")) {
        out += std::to_string(args[rest[0] - '1']);
        i += 3;
        continue;
      }
      if (rest[0] == 'd' && used < 2) {
        out += std::to_string(args[used++]);
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

int PartMarksLength(int pages, int header_length, std::string_view format) {
  if (pages <= 0) return 0;
  long long total = static_cast<long long>(header_length) * (pages - 1);
  for (int i = 1; i <= pages; ++i) total += static_cast<long long>(utf8::Utf16Length(FormatPageMark(format, i, pages)));
  return static_cast<int>(total);
}

std::vector<std::string> SplitContent(std::string_view content, std::string_view header,
                                      std::string_view mark_format, int page_length) {
  if (page_length <= 0) page_length = kDefaultPageLength;
  std::vector<Char> chars = Chars(content);
  int units = 0;
  for (const Char& c : chars) units += c.units;
  if (units <= page_length) return {std::string(content)};
  auto pages = SplitWith(content, chars, units, header, mark_format, page_length);
  if (pages.empty() && page_length != kDefaultPageLength) {
    page_length = kDefaultPageLength;
    if (units <= page_length) return {std::string(content)};
    pages = SplitWith(content, chars, units, header, mark_format, page_length);
  }
  if (pages.empty()) pages = SplitWith(content, chars, units, "", "", page_length);
  return pages;
}

int CountContentParts(std::string_view content, std::string_view header, std::string_view mark_format,
                      int page_length) {
  return static_cast<int>(SplitContent(content, header, mark_format, page_length).size());
}

}  // namespace quillon
