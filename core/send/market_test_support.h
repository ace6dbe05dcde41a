// A data market served in memory, for the tests of its client and window.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/config/strings.h"
#include "core/send/data_market.h"
#include "core/xml/xml_parser.h"
#include "kzcommon/stream.h"

namespace quillon::testing {

// Builds "139" plus the row zero-padded to eight digits, so row 5 gives "13900000005"; sixteen
// bytes hold the widest int this way.
inline std::string Number(int row) {
  char text[16];
  std::snprintf(text, sizeof text, "139%08d", row);
  return text;
}

// A data market of `rows` contacts as the provider serves it: the page of
// a search, the numbers of pages PageIndex..EndIndex. Records each request.
struct FakeCatalogue {
  int rows = 0;
  // Each request in the order received, with its action code, including those answered by `reply`.
  std::vector<std::pair<int, std::string>> calls;  // action, request
  // When set, answers instead (or throws).
  std::function<std::string(int action)> reply;

  // Rows run 1-based across pages of kMarketPageItems, from the first row of first_page to the end
  // of last_page, clipped at `rows`; numbers_only gives bare mobiles, else full contacts with an
  // escaped ampersand in comp.
  std::string Items(int first_page, int last_page, bool numbers_only) const {
    std::string items;
    for (int row = (first_page - 1) * kMarketPageItems + 1; row <= last_page * kMarketPageItems && row <= rows;
         ++row) {
      items += numbers_only ? "<item><mobile>" + Number(row) + "</mobile></item>"
                            : "<item><id>" + std::to_string(row) + "</id><name>联系人" + std::to_string(row) +
                                  "</name><mobile>" + Number(row) + "</mobile><comp>公司&amp;" +
                                  std::to_string(row) + "</comp></item>";
    }
    return items;
  }
  std::string Answer(int action, const std::string& request) {
    // Recorded before `reply` is consulted, so overridden answers are logged too.
    calls.emplace_back(action, request);
    if (reply) return reply(action);
    auto root = ParseFirstTag(request);
    // A missing PageIndex means page 1, a missing EndIndex a single page.
    const int page = ToIntDef(root->ChildText("PageIndex"), 1);
    const int end = ToIntDef(root->ChildText("EndIndex"), page);
    const std::string ok = "<ResultInfo><MsgCode>100</MsgCode><MsgInfo>成功</MsgInfo></ResultInfo>";
    // Action 911 answers compressed numbers of pages page..end; any other action one uncompressed
    // search page.
    if (action == 911) return kz::Compress("<ActionInfo>" + ok + "<Records>" + Items(page, end, true) + "</Records></ActionInfo>");
    // Rounded up: 45 rows at 20 a page gives 3 pages.
    const int pages = (rows + kMarketPageItems - 1) / kMarketPageItems;
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ActionInfo>" + ok + "<TotalRecords>" + std::to_string(rows) +
           "</TotalRecords><TotalPages>" + std::to_string(pages) + "</TotalPages><Records>" +
           Items(page, page, false) + "</Records></ActionInfo>";
  }
};

class FakeSoap : public SMSWSSoap {
 public:
  // The catalogue is held by reference and must outlive this object.
  explicit FakeSoap(FakeCatalogue& c) : c_(c) {}
  bool Ping() override { return true; }
  std::string DoAction(int code, std::string_view xml) override { return c_.Answer(code, std::string(xml)); }
  std::string DoActionEx(int code, std::string_view bytes) override { return c_.Answer(code, std::string(bytes)); }

 private:
  FakeCatalogue& c_;
};

}  // namespace quillon::testing
