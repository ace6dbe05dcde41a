// Length, truncation and page splitting of SMS texts (UTF-8).
//
// The provider bills a text by its GBK bytes, and the count shown to the
// user must match the bill: printable ASCII, the space and CR count one;
// other control characters count nothing; a Chinese (GBK double-byte)
// character counts one SMS character, or two when every byte counts. Here
// the rule is applied to characters, giving the same numbers for all text
// GBK can hold; a character GBK lacks counts one in either mode (as the "?"
// a GBK conversion puts in its place).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The page length used when the configured one is not a positive number.
inline constexpr int kDefaultPageLength = 70;

// The CharLimit setting as a page length: kDefaultPageLength unless it is a
// positive decimal number.
int PageLengthOf(std::string_view char_limit);

int SMSTextLength(std::string_view text, bool count_every_byte = false);
// True when a character is above "~" (DEL or non-ASCII).
bool HasNonAsciiChars(std::string_view text);
// The shortest prefix whose SMS length reaches `maximum`, control
// characters other than CR left out; the whole text (control characters
// included) when it stays below the maximum.
std::string TruncateSMSText(std::string_view text, int maximum);

struct SMSCount {
  int length = 0;  // SMSTextLength of the trimmed text
  int parts = 1;   // pages of `page_length`
};
SMSCount CountSMS(std::string_view text, int page_length);

// The page-mark template as typed ("#P" page number, "#T" page count, every
// other character shown as it is) as a format for FormatPageMark: "#P"
// becomes "%1$d", "#T" "%2$d" and a "%" "%%".
std::string MarkTemplateToFormat(std::string_view mark_template);
// A page mark: "%1$d" becomes the page number and "%2$d" the page count
// wherever they stand; a plain "%d" takes the page number, the next one the
// page count; "%%" gives "%"; any other "%" stays as typed.
std::string FormatPageMark(std::string_view format, int page, int pages);
// UTF-16 units that header and marks add to `pages` pages: the header on
// every page but the first, a mark on every page.
int PartMarksLength(int pages, int header_length, std::string_view format);

// Cuts the content into pages of `page_length` UTF-16 units: one page (the
// content alone) when it fits; otherwise the first page is content and mark,
// every later one header, content and mark. All of the content is placed,
// in order, never splitting a character. A page length that is not positive
// or leaves no room for content beside header and mark falls back to 70;
// when even 70 leaves no room, the pages are cut without header and marks.
std::vector<std::string> SplitContent(std::string_view content, std::string_view header,
                                      std::string_view mark_format, int page_length);
int CountContentParts(std::string_view content, std::string_view header, std::string_view mark_format,
                      int page_length);

}  // namespace quillon
