// The credit reply of the identity service (ModuleAuth).
#include "core/services/account_queries.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TModuleAuthReply reply;
  (void)ParseModuleAuthReply(fuzz::AsText(data, size), reply);
  return 0;
}
