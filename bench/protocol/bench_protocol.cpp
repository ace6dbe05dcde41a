// Run: build/bin/bench_protocol
// items_per_second: status items parsed, or header pages built, per second;
// bytes_per_second of XMLTreeParse is the tree's parsing rate (goal: at
// least 20 MB/s on status replies).
#include <benchmark/benchmark.h>

#include "core/services/action_codec.h"
#include "core/xml/xml_parser.h"

namespace {

using namespace quillon;

// A status reply (action 620) of `n` items, as the service writes it.
std::string StatusReply(int n) {
  std::string reply = "<ActionResult><ResultInfo><MsgCode>100</MsgCode><MsgInfo>成功</MsgInfo></ResultInfo><SMSInfo>";
  for (int i = 0; i < n; ++i) {
    std::string id = "4f1c2a9be07d4c53a8b1e2f3" + std::to_string(10000000 + i);
    reply += "<Item><MsgID>" + id + "</MsgID><PostNum>100000</PostNum><SuccNum>99873</SuccNum>"
             "<FailNum>127</FailNum><XMLFile>" + id + ".xml</XMLFile><MobileFile>" + id +
             ".mob</MobileFile><FailFile>" + id + ".fail</FailFile></Item>";
  }
  reply += "</SMSInfo></ActionResult>";
  return reply;
}

void ParseStatusReply10000(benchmark::State& state) {
  const std::string reply = StatusReply(10000);
  for (auto _ : state) {
    TStatusReply parsed = ParseStatusReply(reply);
    benchmark::DoNotOptimize(parsed);
    if (parsed.Items.size() != 10000) state.SkipWithError("wrong item count");
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(ParseStatusReply10000)->Unit(benchmark::kMillisecond);

void XMLTreeParse(benchmark::State& state) {
  const std::string reply = StatusReply(10000);
  for (auto _ : state) {
    TXMLTagParser parser;
    parser.Parse(reply);
    auto root = parser.TakeFirst();
    benchmark::DoNotOptimize(root);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(XMLTreeParse)->Unit(benchmark::kMillisecond);

void BuildTaskXML20Pages(benchmark::State& state) {
  TActionAuth auth;
  auth.PID = "P1001";
  auth.AccessCode = "07";
  TArrSendItem pages;
  for (int i = 0; i < 20; ++i) {
    pages.push_back({"9d2f6c1ab34e4f0f8a7b5c6d" + std::to_string(10000000 + i),
                     "尊敬的客户：本店周末全场八折，凭短信到店另有好礼相送 & 欢迎光临！<详询> (第" +
                         std::to_string(i + 1) + "/20条)"});
  }
  for (auto _ : state) {
    std::string header = BuildTaskXML(auth, 100000, "2024-03-06 08:00:00", "", pages, false);
    benchmark::DoNotOptimize(header);
  }
  state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BuildTaskXML20Pages);

}  // namespace

BENCHMARK_MAIN();
