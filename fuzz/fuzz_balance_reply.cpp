// The balance reply of the identity service (GetUserBalanceEx).
#include "core/services/account_queries.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string code;
  TUserBalance balance;
  (void)ParseBalanceReply(fuzz::AsText(data, size), code, balance);
  return 0;
}
