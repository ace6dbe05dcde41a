// Number lists that users import into a send page's recipient list: text
// files read by the text-file rule, one number a line. Properties: every
// number taken passes the mobile-number check and carries no blanks; the
// file read from disk gives what its bytes give; adding them to a list with
// forced de-duplication leaves a sorted list without repeats.
#include <algorithm>

#include "core/config/strings.h"
#include "fuzz_support.h"
#include "kzcommon/text.h"
#include "pages/recipient_list.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  const std::vector<std::string> numbers = NumbersOfTextBytes(bytes);
  for (const std::string& n : numbers) {
    FUZZ_CHECK(kz::CheckMobileNumber(n));
    FUZZ_CHECK(Trim(n) == n);
  }
  FUZZ_CHECK(ReadNumbersFile(fuzz::WriteScratchFile("numbers.txt", bytes), T3GInfo{}) == numbers);
  const std::string list = AppendNumbers("", numbers, true);
  const std::vector<std::string_view> lines = SplitTextLines(list);
  FUZZ_CHECK(std::is_sorted(lines.begin(), lines.end()));
  FUZZ_CHECK(std::adjacent_find(lines.begin(), lines.end()) == lines.end());
  return 0;
}
