// Small text, file and date helpers shared by the pages and the engine.
// Texts are UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// A-Z, a-z, 0-9, "-", "." and "_" as they are; a space as "+" (when
// `space_as_plus`) or "%20"; every other byte of the UTF-8 text as "%XX".
std::string URLEncodeText(std::string_view text, bool space_as_plus);
// Standard Base64 with "=" fill, CR LF after every 76 output characters
// (not after the last group).
std::string EncodeBase64(std::string_view bytes);
// A new random identifier as 32 lower-case hexadecimal digits.
std::string NewGuidHex();
// Lower-case hexadecimal MD5 of the text's bytes.
std::string MD5Hex(std::string_view text);

// The pieces between separators; empty pieces stay, and the rest after the
// last separator is always a piece (an empty text gives one empty piece).
std::vector<std::string> SplitString(std::string_view text, std::string_view separator);
// The index-th (from 1, given as decimal text) piece of the text split at
// "/"; empty when there are fewer pieces or the index is not a number.
std::string GetSlashField(std::string_view text, std::string_view index);
// The text before the first separator, or all of it.
std::string CopyBefore(std::string_view separator, std::string_view text);
std::string ReplaceSeparator(std::string_view separator, std::string_view replacement, std::string_view text);
// Appends each line of the text and ";" to `result`, without the last ";".
void AppendLinesWithSemicolon(std::string_view text, std::string& result);
// Control characters other than TAB, LF and CR become spaces.
std::string ReplaceControlChars(std::string_view text);
std::string RemoveQuestionMarks(std::string_view text);
// Without blanks and "?" at either end.
std::string TrimBlankAndQuestion(std::string_view text);

// The file name with the extension (".txt" or "txt") appended unless it
// already ends in it (ASCII letter case ignored).
std::string AddFileExt(std::string_view file_name, std::string_view extension);
// True when no byte is above 0x80.
bool IsAsciiText(std::string_view text);
// UTF-8 as it is; text in another encoding (GBK) converted.
std::string ToUTF8IfNeeded(std::string_view text);
// Creates the folder of the path (one level) when missing; true when the
// path has a folder part.
bool ForceFileDir(const std::string& path);
// Copies every file of the source folder into the target folder, keeping
// files that exist there, and every subfolder the same way (links and other
// special files are left out). It copies the user's own data (send lists):
// the folders it makes are the user's alone (0700), and so are the copies
// (0600). False when the source holds nothing, and when anything could not
// be copied: `failed` (when given) then gets the source path of every file
// not written and of every folder that could not be read.
bool CopyFolder(const std::string& source, const std::string& target, std::vector<std::string>* failed = nullptr);

// "0" in front of a one-character text.
std::string TwoDigits(std::string_view text);
// A date written year first with "-" or "/" between its parts (year of 1 to
// 4 digits, month and day of 1 or 2) as "yyyy-MM-dd"; empty when it is not
// a date.
std::string NormalizeDateText(std::string_view text);
// A date as another program stored it: the forms NormalizeDateText reads,
// "." between its parts too, and a time of day after a blank
// ("2008/1/5 8:00:00"); as "yyyy-MM-dd", empty when it is not a date.
std::string NormalizeStoredDateText(std::string_view text);
// A date of the form "yyyy<sep>MM<sep>dd" rewritten in `format` ("yyyy",
// "yy", "MM"/"mm", "M"/"m", "dd", "d"; any other character as it is);
// empty when the input is empty or not such a date.
std::string FormatDateText(std::string_view date_text, std::string_view format, char separator = '-');

}  // namespace quillon
