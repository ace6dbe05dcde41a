// The service replies and request documents, in process, each beside the
// same work done with pugixml in the same run (medians of interleaved
// runs; MB are 10^6 bytes): the status reply (action 620) of 10000 items
// read into its records by ParseStatusReply, against pugixml parsing the
// same reply and copying the same items out. Goal: at least half of
// pugixml's speed.
//
//   bench_protocol [runs]   (exit status 1 when a goal is missed)
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/services/action_codec.h"
#include "support/bench_support.h"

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

int IntOf(const char* text) {
  int value = 0;
  const char* end = text + std::char_traits<char>::length(text);
  return std::from_chars(text, end, value).ec == std::errc() ? value : 0;
}

// The yardstick's reading of the reply: the same records, the same list of
// ids.
TStatusReply PugiStatusReply(const std::string& reply) {
  pugi::xml_document doc;
  TStatusReply out;
  if (!doc.load_buffer(reply.data(), reply.size())) return out;
  const pugi::xml_node root = doc.first_child();
  out.MsgCode = root.child("ResultInfo").child_value("MsgCode");
  out.MsgInfo = root.child("ResultInfo").child_value("MsgInfo");
  for (pugi::xml_node item : root.child("SMSInfo").children("Item")) {
    TSMSQueryInfo q;
    q.MsgID = item.child_value("MsgID");
    q.PostNum = IntOf(item.child_value("PostNum"));
    q.SuccNum = IntOf(item.child_value("SuccNum"));
    q.FailNum = IntOf(item.child_value("FailNum"));
    q.XMLFile = item.child_value("XMLFile");
    q.MobileFile = item.child_value("MobileFile");
    q.FailFile = item.child_value("FailFile");
    if (q.SuccNum > q.PostNum) q.SuccNum = q.PostNum;
    if (!out.Items.empty()) out.MsgIDs += ',';
    out.MsgIDs += q.MsgID;
    out.Items.push_back(std::move(q));
  }
  return out;
}

bool SameRecords(const TStatusReply& a, const TStatusReply& b) {
  if (a.MsgCode != b.MsgCode || a.MsgInfo != b.MsgInfo || a.MsgIDs != b.MsgIDs || a.Items.size() != b.Items.size())
    return false;
  for (size_t i = 0; i < a.Items.size(); ++i) {
    const TSMSQueryInfo &x = a.Items[i], &y = b.Items[i];
    if (x.MsgID != y.MsgID || x.PostNum != y.PostNum || x.SuccNum != y.SuccNum || x.FailNum != y.FailNum ||
        x.XMLFile != y.XMLFile || x.MobileFile != y.MobileFile || x.FailFile != y.FailFile)
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(bench::kMinRuns, std::atoi(argv[1])) : 15;
  bench::Verdicts verdicts;
  const std::string reply = StatusReply(10000);
  const double mb = static_cast<double>(reply.size()) / 1e6;

  TStatusReply ours, theirs;
  const auto records = bench::InterleavedMedianMs(
      runs, [] {}, [&] { ours = ParseStatusReply(reply); }, [&] { theirs = PugiStatusReply(reply); });
  verdicts.Holds("ParseStatusReply and pugixml read the same 10000 records",
                 ours.Items.size() == 10000 && SameRecords(ours, theirs));
  std::printf("status reply: %.2f MB; ParseStatusReply %.1f MB/s, pugixml with the same copies %.1f MB/s\n", mb,
              mb / (records.ours_ms / 1e3), mb / (records.yardstick_ms / 1e3));
  verdicts.SpeedRatio("status reply of 10000 items into its records", records.ours_ms,
                      "pugixml, parse and the same copies", records.yardstick_ms, 0.5);

  return verdicts.ExitStatus();
}
