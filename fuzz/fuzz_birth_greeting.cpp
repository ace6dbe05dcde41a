// The birthday greetings over customer values as the address book holds
// them (typed, imported, taken over from older databases): labels filled in
// one pass, the send date of a stored birthday, the agent's failure
// message.
#include <chrono>

#include "core/config/strings.h"
#include "fuzz_support.h"
#include "pages/cust_birth_controller.h"

using namespace quillon;
using namespace std::chrono;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::SplitInput(fuzz::AsText(data, size), 5);
  auto part = [&](std::size_t i) { return i < parts.size() ? std::string(parts[i]) : std::string(); };
  TBirthRow row;
  row.CustName = part(2);
  row.PhoneNum = row.CustTel = row.CustEmail = row.CustComp = row.CustAddr = row.CustBirth = part(3);
  const TLocalTime now{2026, 12, 25, 8, 0, 0};
  (void)FillGreeting(part(0), part(1), row, now);
  // A value goes in as it is, whatever it holds.
  FUZZ_CHECK(FillGreeting("{客户名称}", "", row, now) == std::string(Trim(row.CustName)));

  const TBirthSearch range{2026y / December / 20, 2027y / March / 1, ""};
  const std::string date = BirthSendDate(part(3).substr(0, 5), range);
  if (!date.empty()) {
    FUZZ_CHECK(date.size() == 10 && date[4] == '-' && date[7] == '-');
    FUZZ_CHECK(date.starts_with("2026-") || date.starts_with("2027-"));
  }
  const std::string failure = BirthFailureText(part(4));
  FUZZ_CHECK((BirthFailureCode(part(4)) == -1) == (failure == kBirthNetworkTimeout));
  return 0;
}
