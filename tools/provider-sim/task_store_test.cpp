// What the simulator keeps of accepted messages: a packet's numbers as its
// text, numbers given one by one as they came, an outcome for each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/services/action_bytes.h"
#include "core/services/action_codec.h"
#include "core/services/smsws.h"
#include "kzcommon/stream.h"
#include "tools/provider_sim/simulator.h"

namespace quillon::sim {
namespace {

TSimMessage Page(const std::string& msg_id) {
  TSimMessage m;
  m.MsgID = msg_id;
  m.Content = "周末全场八折";
  return m;
}

TEST(SimTaskStore, NumbersComeBackExactlyAsTheyWereGiven) {
  TSimTaskStore store;
  // A packet's text with and without the CR LF after its last number; two
  // pages share it.
  store.AddPages({Page("m1"), Page("m2")}, "13800000001\r\n13800000002\r\n");
  store.AddPages({Page("m3")}, "13800000003");
  // One by one, a number may hold what separates a packet's numbers.
  TSimMessage odd = Page("m4");
  odd.Numbers = {"138\r\n01", "", "13800000004"};
  store.Add(odd);
  // More numbers for a message it has: appended, with the default outcome.
  store.AddPages({Page("m1")}, "13800000005");

  const struct {
    const char* msg_id;
    std::vector<std::string> numbers;
  } cases[] = {
      {"m1", {"13800000001", "13800000002", "13800000005"}},
      {"m2", {"13800000001", "13800000002"}},
      {"m3", {"13800000003"}},
      {"m4", {"138\r\n01", "", "13800000004"}},
  };
  for (const auto& c : cases) {
    std::optional<TSimMessage> m = store.Find(c.msg_id);
    ASSERT_TRUE(m) << c.msg_id;
    EXPECT_EQ(m->Numbers, c.numbers) << c.msg_id;
    EXPECT_EQ(m->Outcomes, std::vector<TSimOutcome>(c.numbers.size(), TSimOutcome::Delivered)) << c.msg_id;
  }

  // Outcomes follow the numbers across the message's blocks.
  ASSERT_TRUE(store.SetOutcome("m1", "13800000002", TSimOutcome::Failed));
  ASSERT_TRUE(store.SetOutcome("m1", "13800000005", TSimOutcome::Failed));
  EXPECT_FALSE(store.SetOutcome("m1", "13800000009", TSimOutcome::Failed));
  EXPECT_EQ(store.FailedNumbers(TSimTaskStore::FailFileName("m1")), "13800000002\r\n13800000005");
  EXPECT_EQ(store.FailedNumbers(TSimTaskStore::FailFileName("m2")), "");
  EXPECT_EQ(store.FailedNumbers("nobody.fail"), std::nullopt);
}

// Without the bytes in its record of calls, the simulator still takes and
// keeps the packet.
TEST(SimTaskStore, APacketIsKeptWhenTheCallsKeepNoBytes) {
  for (bool keep : {true, false}) {
    TSimOptions options;
    options.KeepCallBytes = keep;
    ProviderSimulator sim(options);
    sim.Start();
    const TActionAuth auth = MakeActionAuth(LoginOf(options.Accounts[0]), sim.Settings());
    const std::string packet =
        BuildSendPacket(BuildTaskXML(auth, 2, "", "", {{"m1", "周末全场八折"}}, false), "13800000001\r\n13800000002");
    EXPECT_EQ(ParsePacketReply(GetSMSWSSoap(sim.Settings())->DoActionEx(100, packet)), 100);

    ASSERT_EQ(sim.Calls().size(), 1u);
    const TReceivedCall call = sim.Calls().front();
    EXPECT_EQ(call.ActionCode, 100);
    EXPECT_EQ(call.ActionBytes.empty(), !keep);
    EXPECT_EQ(call.PacketNumbers, keep ? "13800000001\r\n13800000002" : "");
    std::optional<TSimMessage> m = sim.Tasks().Find("m1");
    ASSERT_TRUE(m) << keep;
    EXPECT_EQ(m->Numbers, (std::vector<std::string>{"13800000001", "13800000002"})) << keep;
  }
}

// The simulator reads a packet as the client's ReadSendPacket does: what
// that refuses is refused (code 201), bytes after the stream are ignored.
TEST(SimTaskStore, APacketIsTakenExactlyWhenItReadsAsOne) {
  ProviderSimulator sim;
  sim.Start();
  const TActionAuth auth = MakeActionAuth(LoginOf(TSimOptions{}.Accounts[0]), sim.Settings());
  const std::string header = BuildTaskXML(auth, 2, "", "", {{"m1", "周末全场八折"}}, false);
  const std::string numbers = "13800000001\r\n13800000002";
  auto packed = [](std::string plain) { return kz::Compress(plain); };
  auto layout = [](std::string_view magic, std::int32_t header_length, std::string_view head, std::int32_t numbers_length,
                   std::string_view rest) {
    std::string plain(magic);
    AppendInt32LE(plain, header_length);
    plain += head;
    AppendInt32LE(plain, numbers_length);
    plain += rest;
    return plain;
  };
  const auto h = static_cast<std::int32_t>(header.size()), n = static_cast<std::int32_t>(numbers.size());
  const std::string whole = BuildSendPacket(header, numbers);
  const struct {
    const char* what;
    std::string bytes;
    int code;
  } cases[] = {
      {"a packet", whole, 100},
      {"bytes after the stream", whole + "trailing", 100},
      {"bytes after the numbers", packed(layout(kPacketMagic, h, header, n, numbers + "\r\nextra")), 100},
      {"a stream cut short", whole.substr(0, whole.size() - 6), 201},
      {"no stream", "VOZAR100 plain", 201},
      {"another magic", packed(layout("VOZAR101", h, header, n, numbers)), 201},
      {"numbers cut short", packed(layout(kPacketMagic, h, header, n + 1, numbers)), 201},
      {"a negative length", packed(layout(kPacketMagic, -1, header, n, numbers)), 201},
      {"no numbers' length", packed(std::string(kPacketMagic) + layout("", h, header, 0, "").substr(0, 4 + header.size() + 2)), 201},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePacketReply(GetSMSWSSoap(sim.Settings())->DoActionEx(100, c.bytes)), c.code) << c.what;
    TSendPacket read;
    EXPECT_EQ(ReadSendPacket(c.bytes, read), c.code == 100) << c.what;
  }
}

}  // namespace
}  // namespace quillon::sim
