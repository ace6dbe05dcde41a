// The data market's search reply (action 910): any text reads as a reply,
// never raises, and the rows it yields are numbered from the page's start.
#include "core/send/data_market.h"
#include "fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TMarketSearchReply r = ParseMarketSearchReply(fuzz::AsText(data, size), 3);
  FUZZ_CHECK(r.Ok || r.Rows.empty());
  FUZZ_CHECK(r.TotalRecords >= 0 && r.TotalPages >= 0);
  for (std::size_t i = 0; i < r.Rows.size(); ++i) {
    FUZZ_CHECK(r.Rows[i].RowNo == 2 * kMarketPageItems + static_cast<int>(i) + 1);
  }
  return 0;
}
