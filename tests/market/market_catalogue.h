// The simulator's data-market catalogue that the market tests search: row n
// is contact n with the mobile number testing::Number(n); every row is of
// the trade "餐饮", which the tests search for.
#pragma once

#include <string>

#include "market_test_support.h"
#include "tools/provider_sim/simulator.h"

namespace quillon::testing {

// `rows` contacts with name, company and mobile; with `addresses` also an
// address and a telephone number.
inline sim::TSimOptions MarketCatalogue(int rows, bool addresses) {
  sim::TSimOptions options;
  options.MarketRows.clear();
  for (int row = 1; row <= rows; ++row) {
    const std::string n = std::to_string(row);
    auto& fields = options.MarketRows.emplace_back();
    fields = {{"id", n}, {"name", "联系人" + n}, {"comp", "公司" + n}};
    if (addresses) fields.push_back({"addr", "地址" + n});
    fields.push_back({"mobile", Number(row)});
    if (addresses) fields.push_back({"tel", "010-" + n});
    fields.push_back({"keys", "餐饮"});
  }
  return options;
}

}  // namespace quillon::testing
