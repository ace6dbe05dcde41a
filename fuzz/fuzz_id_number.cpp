// ID-card numbers as the card tools read them. A number that is accepted
// with a check character carries the one its first 17 digits give.
#include "fuzz_support.h"
#include "kzcommon/certid.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view number = fuzz::AsText(data, size);
  auto info = kz::ParseIDNumber(number);
  auto detail = kz::GetCertIDDetailInfo(number);
  FUZZ_CHECK(info.has_value() == detail.has_value());
  (void)kz::RegionName(number.substr(0, 6));
  if (info) {
    FUZZ_CHECK(number.size() == 15 || number.size() == 18);
    FUZZ_CHECK(info->BirthDate.ok());
    if (number.size() == 18) {
      char check = number[17] == 'x' ? 'X' : number[17];
      FUZZ_CHECK(kz::IDCheckChar(number.substr(0, 17)) == check);
    }
  }
  return 0;
}
