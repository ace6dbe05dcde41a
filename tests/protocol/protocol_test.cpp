/*
 * Tests the SOAP client for the provider's SMSWS service against an in-process provider simulator,
 * plus a few silent loopback servers. The ProtocolTest fixture starts a fresh simulator for each
 * test, copies its settings and sets a demo login. Its helpers then rebuild the auth data, bind a
 * new client and read the simulator's last recorded call, so changes a test makes to settings_ or
 * login_ apply to the next request. Each test builds a document with a Build* function and sends
 * it by DoAction or DoActionEx under an action number. It parses the reply with the matching
 * Parse* function, then checks what the simulator recorded and stored. Rules set on the simulator
 * force faults, delays and codes; stop tokens and time-outs check cancellation.
 */
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stop_token>
#include <thread>

#include "core/config/error_log.h"
#include "core/config/paths.h"
#include "core/services/action_bytes.h"
#include "core/services/action_codec.h"
#include "core/services/service_error.h"
#include "core/services/service_trace.h"
#include "core/services/smsws.h"
#include "kzcommon/stream.h"
#include "tools/provider_sim/simulator.h"
#include "../support/program_folder.h"
#include "../support/silent_server.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::ProviderSimulator;
using sim::TReplyRule;

// This runs during static initialisation, before any test body, so every test here, including the
// trace test's use of ProgramDir, works in the same folder; the pointer is not read again.
const auto* const kFolder = testing_support::UseScratchProgramFolder();

// Every test gets its own simulator, so its recorded calls and stored tasks start empty; settings_
// and login_ are plain copies that a test may change freely.
class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    settings_ = sim_.Settings();
    login_.LoginName = "demo";
    login_.Password = "demo123";
    login_.PID = "P1001";
  }

  // Rebuilt on each call from the current login_ and settings_, so a changed password, PID, access
  // code or clock affects only the requests made after the change.
  TActionAuth Auth() const { return MakeActionAuth(login_, settings_); }
  // A new client per request, bound to the current settings_, so no client state carries from one
  // request to the next.
  std::unique_ptr<SMSWSSoap> Bind(TSoapTimeouts timeouts = {}) { return GetSMSWSSoap(settings_, timeouts); }
  std::string Call(int action, const std::string& xml) { return Bind()->DoAction(action, xml); }

  // Returns an empty TReceivedCall when nothing was recorded, so a check on its fields fails by
  // value instead of indexing an empty list.
  sim::TReceivedCall LastCall() const {
    auto calls = sim_.Calls();
    return calls.empty() ? sim::TReceivedCall{} : calls.back();
  }

  // Submits one group-send packet of `numbers` with one page per content.
  int SendPacket(const std::vector<std::string>& numbers, const TArrSendItem& pages) {
    std::string text;
    // Joins the numbers with CR LF and no trailing separator, the form a non-marketing packet
    // needs; {"a","b"} gives "a\r\nb".
    for (const auto& n : numbers) text += (text.empty() ? "" : "\r\n") + n;
    // PostNum is the count of numbers and the final false marks the packet as non-marketing, both
    // matching the text built above.
    std::string header = BuildTaskXML(Auth(), static_cast<int>(numbers.size()), "", "", pages, false);
    // Action 100 goes through DoActionEx with header and numbers packed together; the parsed code
    // is 100 on acceptance, while the tests below show 201, 202 and 300 for refusals.
    return ParsePacketReply(Bind()->DoActionEx(100, BuildSendPacket(header, text)));
  }

  ProviderSimulator sim_;
  TServerSettings settings_;
  T3GInfo login_;
};

TEST_F(ProtocolTest, PingAnswersAndFailsQuietlyWithoutAService) {
  EXPECT_TRUE(Bind()->Ping());
  EXPECT_TRUE(PingSMSWS(settings_));
  sim::TReceivedCall call = LastCall();
  EXPECT_EQ(call.Operation, "Ping");
  // The SOAPAction header is the namespace followed by the operation name, wrapped in double
  // quotes.
  EXPECT_EQ(call.SoapAction, "\"" + settings_.SMSWSNamespace + "Ping\"");

  sim_.Stop();  // the port is now closed
  // PingSMSWS reports the failure as false; short connect and receive limits keep the attempt
  // against the closed port brief.
  EXPECT_FALSE(PingSMSWS(settings_, {1000ms, 1000ms}));
  try {
    Bind()->Ping();
    ADD_FAILURE() << "no error";
  } catch (const TServiceError& e) {
    EXPECT_EQ(e.kind(), TServiceError::Kind::Transport);
  }
}

TEST_F(ProtocolTest, DoActionSubmissionRoundTrip) {
  TSMSWSInfo info;
  info.MsgID = "m100";
  info.SMSType = "Per";
  info.Content = "周末特价 <b>&amp; more</b>\r\n第二行";
  info.RevMobile = "13800000000,13800000001";
  // A successful submission returns code "100" with a task id and creation date; an empty
  // AuthProblem means the simulator accepted the credentials.
  TSMSSendResult result = ParseSendReply(Call(100, BuildSendXML(Auth(), info)));
  EXPECT_EQ(result.MsgCode, "100");
  EXPECT_FALSE(result.TaskID.empty());
  EXPECT_FALSE(result.CreateDate.empty());
  EXPECT_EQ(LastCall().AuthProblem, "");

  // The simulator stores the message under its MsgID and splits the comma-separated RevMobile into
  // separate numbers.
  std::optional<sim::TSimMessage> stored = sim_.Tasks().Find("m100");
  ASSERT_TRUE(stored);
  // The text arrives as written, an entity typed into it too, UTF-8 end to
  // end; the service's XML parser normalises the line break, as every
  // conforming parser does.
  EXPECT_EQ(stored->Content, "周末特价 <b>&amp; more</b>\n第二行");
  EXPECT_EQ(stored->Numbers, (std::vector<std::string>{"13800000000", "13800000001"}));
}

TEST_F(ProtocolTest, RefusesWrongCredentialsAndStaleTimestamps) {
  // Each failure below answers code 300, and the simulator records why it refused.
  login_.Password = "wrong";
  EXPECT_EQ(ParseSendReply(Call(250, BuildAuthOnlyXML(Auth(), true))).MsgCode, "300");
  EXPECT_EQ(LastCall().AuthProblem, "loginpass does not match");

  // The password is restored so that only the old timestamp is wrong in the next request.
  login_.Password = "demo123";
  TActionAuth old = Auth();
  // Replacing the clock makes the request carry a 2001 timestamp while the credentials are right.
  old.Clock = [] { return TLocalTime{2001, 1, 1, 0, 0, 0}; };
  std::string code, info;
  ParseResultInfo(Call(620, BuildStatusQueryXML(old, "x", {2024, 1, 1}, {2024, 1, 2})), code, info);
  EXPECT_EQ(code, "300");
  EXPECT_EQ(info, "用户认证失败");
  EXPECT_NE(LastCall().AuthProblem.find("timestamp"), std::string::npos);

  // Left changed, since this is the test's last request.
  settings_.AccessCode = "99";
  ParseResultInfo(Call(410, BuildBlacklistXML(Auth(), "", "query")), code, info);
  EXPECT_EQ(code, "300");
  EXPECT_EQ(LastCall().AuthProblem, "wrong accesscode");
}

TEST_F(ProtocolTest, AccountInformationAppliesToTheLoginState) {
  TOtherInfoReply info = ParseOtherInfoReply(Call(250, BuildAuthOnlyXML(Auth(), true)));
  EXPECT_EQ(info.SMSPageLength, 70);
  EXPECT_EQ(info.MMSMaxLength, 50);
  EXPECT_EQ(info.ChinaTelecom, "133,153,180,189");
  TStatusNameList states;
  // Copies the parsed account data into login_ and fills states, which maps status codes to names.
  ApplyOtherInfoReply(info, login_, states);
  EXPECT_EQ(states.NameOf("1"), "发送失败");
  EXPECT_EQ(login_.SMSService, 1);
  EXPECT_EQ(login_.WapPushService, 1);
  // Without the access code too: the account thread's form.
  EXPECT_EQ(ParseOtherInfoReply(Call(250, BuildAuthOnlyXML(Auth(), false))).MMSMaxLength, 50);
}

TEST_F(ProtocolTest, OnlineChecksAndBlacklist) {
  std::string code, info;
  // The simulator answers 301 with a part of the flagged text as info, and 100 for a text it does
  // not flag.
  ASSERT_TRUE(ParseCheckReply(Call(300, BuildContentCheckXML(Auth(), "代开发票 & 'x'", false)), code, info));
  EXPECT_EQ(code, "301");
  EXPECT_EQ(info, "发票");
  ASSERT_TRUE(ParseCheckReply(Call(300, BuildContentCheckXML(Auth(), "你好", true)), code, info));
  EXPECT_EQ(code, "100");

  // A number text with markup characters stays text: the service sees it as sent.
  ASSERT_TRUE(ParseCheckReply(Call(400, BuildBlacklistCheckXML(Auth(), "13900000000,1&2<3")), code, info));
  EXPECT_EQ(code, "302");
  EXPECT_EQ(info, "13900000000");

  // 13900000000 is already listed, as the 302 check above shows; after adding two numbers and
  // deleting it, the query returns just the two added, in the order they were added.
  ParseResultInfo(Call(410, BuildBlacklistXML(Auth(), "13700000000,13600000000", "add")), code, info);
  EXPECT_EQ(code, "100");
  ParseResultInfo(Call(410, BuildBlacklistXML(Auth(), "13900000000", "delete")), code, info);
  ParseResultInfo(Call(410, BuildBlacklistXML(Auth(), "", "query")), code, info);
  EXPECT_EQ(code, "100");
  EXPECT_EQ(info, "13700000000,13600000000");
}

TEST_F(ProtocolTest, PacketThenStatusThenFailedNumbers) {
  EXPECT_EQ(SendPacket({"13800000000", "13800000001", "13800000002"}, {{"p1", "第1页"}, {"p2", "第2页"}}), 100);
  sim::TReceivedCall call = LastCall();
  EXPECT_EQ(call.Operation, "DoActionEx");
  EXPECT_EQ(call.PacketNumbers, "13800000000\r\n13800000001\r\n13800000002");
  EXPECT_NE(call.PacketHeader.find("<PostNum>3</PostNum>"), std::string::npos);

  // Fails one of p1's three numbers, so the query below reports 3 posted, 2 succeeded and 1 failed
  // for p1, while p2 has no failures and no fail file.
  sim_.Tasks().SetOutcome("p1", "13800000001", sim::TSimOutcome::Failed);
  TStatusReply status = ParseStatusReply(Call(620, BuildStatusQueryXML(Auth(), "p1,p2,unknown", {2024, 1, 1}, {2030, 1, 1})));
  EXPECT_EQ(status.MsgCode, "100");
  EXPECT_EQ(status.MsgIDs, "p1,p2");  // the service answers for what it knows
  ASSERT_EQ(status.Items.size(), 2u);
  EXPECT_EQ(status.Items[0].PostNum, 3);
  EXPECT_EQ(status.Items[0].SuccNum, 2);
  EXPECT_EQ(status.Items[0].FailNum, 1);
  EXPECT_EQ(status.Items[1].FailFile, "");

  std::string failed;
  // Action 701 fetches the fail file named in the status reply; a name the simulator does not know
  // gives code 200.
  EXPECT_EQ(ParseFailFileReply(Bind()->DoActionEx(701, BuildFailFileRequest(status.Items[0].FailFile)), failed), 100);
  EXPECT_EQ(failed, "13800000001");
  EXPECT_EQ(ParseFailFileReply(Bind()->DoActionEx(701, BuildFailFileRequest("nope.fail")), failed), 200);
}

// The text of the first element of that name in the document the
// simulator last received by DoAction, read as the provider reads it.
std::string ReceivedText(const sim::TReceivedCall& call, const char* name) {
  // Parses the raw document the simulator received and finds the first element of that name
  // anywhere in the tree. When no such element exists, the node is empty and the result is "".
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(call.ActionXML.c_str()));
  pugi::xml_node node = doc.find_node([&](pugi::xml_node n) { return std::string_view(n.name()) == name; });
  std::string text;
  // Concatenates text and CDATA children, so a text split over several CDATA sections is joined
  // again; for "<C> a<![CDATA[b]]> </C>" the result is "ab".
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  // Trims spaces, tabs, CR and LF at both ends; the length runs from the first to the last
  // non-blank character inclusive, and an all-blank text gives "".
  const std::size_t b = text.find_first_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

TEST_F(ProtocolTest, UserTextArrivesAsTextAndNeverAsMarkup) {
  struct Case {
    std::string text;
    const char* refused = nullptr;  // the character named when XML cannot carry the text
  };
  // The texts that must round-trip would close a CDATA section or an element, inject sibling
  // elements, or hold XML special characters. The last four hold U+0007, U+001B, U+FFFF or a byte
  // that is not UTF-8, which XML 1.0 cannot carry, and must be refused.
  const Case cases[] = {
      {"]]>"},
      {"a]]>b]]]>c"},
      {"<![CDATA["},
      {"<![cdata[open only"},
      {"</Content>"},
      {"Dear <![CDATA[x]]>]]></Content></SMSInfo><RevMobile>13999999999</RevMobile><SMSInfo><Content>y"},
      {"x<![CDATA[y]]>]]></Content></Item><Item><MsgID>evil</MsgID><Content>z"},
      {"Tom & Jerry"},
      {"&"},
      {"\"quoted\" 'single' <angle>"},
      {"tab\tand\nline"},
      {"bell\x07", "U+0007"},
      {std::string("esc\x1B") + "x", "U+001B"},
      {"\xEF\xBF\xBF", "U+FFFF"},
      {"bad \xFF utf-8", "byte 0xFF (not UTF-8)"},
  };
  const std::vector<std::string> two = {"13800000000", "13800000001"};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The case number makes the message ids s1, mm1, p1 and so on unique, so no case finds another
    // case's stored task.
    const std::string n = std::to_string(++i);
    // Both counts are taken first: a refused text must add no call, and an accepted one exactly
    // four tasks.
    const std::size_t calls = sim_.Calls().size();
    const std::size_t stored = sim_.Tasks().All().size();

    // The text fills two fields, which the checks below read back as Content and SendURL.
    TSMSWSInfo info{"GroupSend", c.text, c.text, "", "s" + n, "", "", "13800000000,13800000001"};
    TMMSSendInfo mms;
    mms.MsgID = "mm" + n;
    mms.Subject = c.text;
    mms.Files = {{"1.txt", "5L2g5aW9", 2, "", 0}};
    mms.RevMobile = "13800000000";
    // Each request is paired with the element name its refusal must mention. The requests run
    // lazily, so the refused branch can call each one inside a try.
    const std::pair<const char*, std::function<std::string()>> requests[] = {
        {"Content", [&] { return Call(100, BuildSendXML(Auth(), info)); }},
        {"Subject", [&] { return Call(110, BuildMMSSendXML(Auth(), mms)); }},
        {"Content", [&] { return Call(300, BuildContentCheckXML(Auth(), c.text, false)); }},
        {"ToMobile", [&] { return Call(410, BuildBlacklistXML(Auth(), c.text, "add")); }},
        {"ToMobile", [&] { return Call(400, BuildBlacklistCheckXML(Auth(), c.text)); }},
        {"Content", [&] { return std::to_string(SendPacket(two, {{"p" + n, c.text}, {"q" + n, "second"}})); }},
    };
    if (c.refused) {
      // Nothing of it is sent: each request is refused naming its field.
      for (const auto& [field, request] : requests) {
        try {
          request();
          ADD_FAILURE() << field << ": sent";
        } catch (const TServiceError& e) {
          EXPECT_EQ(e.kind(), TServiceError::Kind::Unsendable);
          EXPECT_EQ(std::string(e.what()), std::string("the text of ") + field + " holds " + c.refused +
                                               ", which XML cannot carry; nothing was sent");
        }
      }
      // No call reached the simulator, so each refusal happened while the request was being built.
      EXPECT_EQ(sim_.Calls().size(), calls);
      continue;
    }
    // One submission: its text and recipients as given, and nothing more.
    EXPECT_EQ(ParseSendReply(requests[0].second()).MsgCode, "100");
    std::optional<sim::TSimMessage> sent = sim_.Tasks().Find("s" + n);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->Content, c.text);
    EXPECT_EQ(sent->SendURL, c.text);
    EXPECT_EQ(sent->Numbers, two);
    // One MMS with that subject.
    EXPECT_EQ(ParseSendReply(requests[1].second()).MsgCode, "100");
    std::optional<sim::TSimMessage> mm = sim_.Tasks().Find("mm" + n);
    ASSERT_TRUE(mm);
    EXPECT_EQ(mm->Content, c.text);
    EXPECT_EQ(mm->Numbers, std::vector<std::string>{"13800000000"});
    // The content check reads the text as written.
    std::string code, result;
    // The check reply does not echo the text, so the document the simulator received is read back
    // with ReceivedText.
    ASSERT_TRUE(ParseCheckReply(requests[2].second(), code, result));
    EXPECT_EQ(code, "100");
    EXPECT_EQ(ReceivedText(LastCall(), "Content"), c.text);
    // A text added to the blacklist is found there again by the check.
    ParseResultInfo(requests[3].second(), code, result);
    EXPECT_EQ(code, "100");
    ASSERT_TRUE(ParseCheckReply(requests[4].second(), code, result));
    EXPECT_EQ(code, "302");
    EXPECT_EQ(result, c.text);
    ParseResultInfo(Call(410, BuildBlacklistXML(Auth(), c.text, "delete")), code, result);
    // A packet of two pages: exactly those pages, with their ids.
    EXPECT_EQ(requests[5].second(), "100");
    std::optional<sim::TSimMessage> page = sim_.Tasks().Find("p" + n);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Content, c.text);
    EXPECT_EQ(page->Numbers, two);
    ASSERT_TRUE(sim_.Tasks().Find("q" + n));
    EXPECT_EQ(sim_.Tasks().Find("q" + n)->Content, "second");
    // Four tasks: the SMS, the MMS and the packet's two pages. The content check and blacklist
    // calls store none.
    EXPECT_EQ(sim_.Tasks().All().size(), stored + 4);
  }
}

TEST_F(ProtocolTest, PacketRefusalsAndForcedCodes) {
  // PostNum must match the numbers.
  std::string header = BuildTaskXML(Auth(), 5, "", "", {{"q1", "x"}}, false);
  // The header claims 5 numbers but the text holds one, so the packet is refused with 201; a body
  // not built by BuildSendPacket is refused the same way.
  EXPECT_EQ(ParsePacketReply(Bind()->DoActionEx(100, BuildSendPacket(header, "13800000000"))), 201);
  EXPECT_EQ(ParsePacketReply(Bind()->DoActionEx(100, "not compressed")), 201);
  // An unknown PID is an authentication failure, code 300.
  login_.PID = "P9";
  EXPECT_EQ(SendPacket({"13800000000"}, {{"q2", "x"}}), 300);
  login_.PID = "P1001";

  // A rule keyed by the action number alone forces 202 on every action-100 call, whatever the
  // operation.
  sim_.SetRule(100, TReplyRule::AnswerCode(202));
  EXPECT_EQ(SendPacket({"13800000000"}, {{"q3", "x"}}), 202);
  EXPECT_FALSE(sim_.Tasks().Find("q3"));  // refused, so not kept
  TReplyRule once = TReplyRule::AnswerCode(200);
  once.Times = 1;
  sim_.SetRule("DoActionEx", 100, once);  // the exact key wins while it lasts
  EXPECT_EQ(SendPacket({"13800000000"}, {{"q4", "x"}}), 200);
  // The one-time rule is used up, so the rule keyed by the action number alone answers again.
  EXPECT_EQ(SendPacket({"13800000000"}, {{"q5", "x"}}), 202);
}

// The service takes a packet's numbers only as it expects them: CR LF
// between numbers, no blank line, no space around a number, a CR LF after
// the last exactly when the packet is a marketing one, and as many as
// PostNum says. What it takes is kept for each page, and a later packet
// for the same page adds to its numbers.
TEST_F(ProtocolTest, PacketNumberTextIsTakenOnlyWhenExact) {
  const struct {
    const char* text;
    bool market;
    int post_num;
    int code;
  } cases[] = {
      {"13800000000\r\n13800000001", false, 2, 100},
      {"13800000000\r\n13800000001\r\n", true, 2, 100},
      {"13800000000", false, 1, 100},
      {"13800000000\r\n13800000001\r\n", false, 2, 201},  // a plain packet ends without CR LF
      {"13800000000\r\n13800000001", true, 2, 201},       // a marketing one with it
      {"13800000000\r\n13800000001", false, 3, 201},      // PostNum counts them
      {"13800000000\r\n\r\n13800000001", false, 2, 201},
      {"13800000000\r\n\r\n13800000001", false, 3, 201},
      {"\r\n13800000000", false, 1, 201},
      {" 13800000000\r\n13800000001", false, 2, 201},
      {"13800000000\t\r\n13800000001", false, 2, 201},
      {"13800000000\r\r\n13800000001", false, 2, 201},
      {"13800000000\r\n13800000001\r\n\r\n", true, 2, 201},
      {"", false, 0, 201},
      {"\r\n", true, 0, 201},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The case index and the escaped text are printed, so a failing case shows its CR, LF and tab
    // characters.
    SCOPED_TRACE(::testing::Message() << "case " << n << ": " << ::testing::PrintToString(std::string(c.text)));
    // Each case uses new page ids, so a kept page never adds to the numbers of an earlier case's
    // page.
    const std::string page = "x" + std::to_string(n++);
    const std::string header = BuildTaskXML(Auth(), c.post_num, "", "", {{page, "a"}, {page + "b", "b"}}, c.market);
    EXPECT_EQ(ParsePacketReply(Bind()->DoActionEx(100, BuildSendPacket(header, c.text))), c.code);
    EXPECT_EQ(LastCall().PacketNumbers, c.text);
    std::optional<sim::TSimMessage> kept = sim_.Tasks().Find(page);
    // A page is stored only when its packet was accepted.
    ASSERT_EQ(kept.has_value(), c.code == 100);
    if (!kept) continue;
    std::string text(c.text);
    // The marketing terminator adds no number, so it is dropped before the text is split.
    if (c.market) text.resize(text.size() - 2);
    std::vector<std::string> numbers;
    // Splits on CR LF and stops after the last piece: "a\r\nb" gives "a" and "b", and
    // "13800000000" gives one number.
    for (std::size_t at = 0;; at = text.find("\r\n", at) + 2) {
      numbers.push_back(text.substr(at, text.find("\r\n", at) - at));
      if (text.find("\r\n", at) == std::string::npos) break;
    }
    EXPECT_EQ(kept->Numbers, numbers);
    EXPECT_EQ(kept->Market, c.market);
    EXPECT_EQ(kept->Outcomes.size(), numbers.size());
    // The packet's second page holds the same numbers.
    EXPECT_EQ(sim_.Tasks().Find(page + "b")->Numbers, numbers);
  }

  // Two pages share a packet's numbers but not their outcomes; a second
  // packet for a page adds its numbers after the first's.
  std::string header = BuildTaskXML(Auth(), 2, "", "", {{"y1", "a"}, {"y2", "b"}}, false);
  ASSERT_EQ(ParsePacketReply(Bind()->DoActionEx(100, BuildSendPacket(header, "13900000001\r\n13900000002"))), 100);
  header = BuildTaskXML(Auth(), 1, "", "", {{"y1", "a"}}, false);
  ASSERT_EQ(ParsePacketReply(Bind()->DoActionEx(100, BuildSendPacket(header, "13900000003"))), 100);
  EXPECT_EQ(sim_.Tasks().Find("y1")->Numbers, (std::vector<std::string>{"13900000001", "13900000002", "13900000003"}));
  EXPECT_EQ(sim_.Tasks().Find("y2")->Numbers, (std::vector<std::string>{"13900000001", "13900000002"}));
  EXPECT_TRUE(sim_.Tasks().SetOutcome("y1", "13900000002", sim::TSimOutcome::Failed));
  EXPECT_TRUE(sim_.Tasks().SetOutcome("y1", "13900000003", sim::TSimOutcome::Failed));
  // A fail file lists only that page's failed numbers, joined by CR LF in the order they were
  // added.
  EXPECT_EQ(sim_.Tasks().FailedNumbers(sim::TSimTaskStore::FailFileName("y1")), "13900000002\r\n13900000003");
  EXPECT_EQ(sim_.Tasks().FailedNumbers(sim::TSimTaskStore::FailFileName("y2")), "");
  // y2 never received 13900000003, so SetOutcome reports false.
  EXPECT_FALSE(sim_.Tasks().SetOutcome("y2", "13900000003", sim::TSimOutcome::Failed));
}

TEST_F(ProtocolTest, MMSAndDataMarket) {
  TMMSSendInfo mms;
  mms.MsgID = "mm1";
  mms.Subject = "彩信";
  mms.Files = {{"1.txt", "5L2g5aW9", 2, "", 0}};
  mms.RevMobile = "13800000000";
  EXPECT_EQ(ParseSendReply(Call(110, BuildMMSSendXML(Auth(), mms))).MsgCode, "100");
  mms.Files.clear();
  // An MMS without files is refused with 201.
  EXPECT_EQ(ParseSendReply(Call(110, BuildMMSSendXML(Auth(), mms))).MsgCode, "201");
}

TEST(ProtocolMarket, SearchAndNumberPages) {
  sim::TSimOptions options;
  options.MarketRows.clear();
  // Ids run 1 to 120 with mobile 138 followed by 10000000+i, so row 100 has 13810000100.
  for (int i = 1; i <= 120; ++i) {
    options.MarketRows.push_back({{"id", std::to_string(i)}, {"mobile", "138" + std::to_string(10000000 + i)}});
  }
  ProviderSimulator simulator(options);
  simulator.Start();
  auto ws = GetSMSWSSoap(simulator.Settings());
  // With 50 per page, 120 rows make the three pages the reply reports; the query asks for the last
  // one, which starts at id 101, so id 100 is absent.
  TMarketQuery q{"07", "acc", 50, "", 3, 0, "", "", "", "", ""};
  std::string search = ws->DoAction(910, BuildMarketQueryXML(q));
  EXPECT_NE(search.find("<TotalRecords>120</TotalRecords><TotalPages>3</TotalPages>"), std::string::npos);
  EXPECT_NE(search.find("<id>101</id>"), std::string::npos);
  EXPECT_EQ(search.find("<id>100</id>"), std::string::npos);

  // Action 911 returns its reply compressed; pages 1 to 2 end at row 100 and carry only the
  // requested mobile field, so no id element appears.
  q.PageIndex = 1;
  q.EndIndex = 2;
  q.Fields = "mobile";
  std::string numbers;
  ASSERT_TRUE(kz::Decompress(ws->DoActionEx(911, BuildMarketQueryXML(q)), numbers));
  EXPECT_NE(numbers.find("<mobile>13810000100</mobile></item></Records>"), std::string::npos);
  EXPECT_EQ(numbers.find("<id>"), std::string::npos);
}

TEST_F(ProtocolTest, FaultsAndHttpErrorsReachTheCaller) {
  using Kind = TServiceError::Kind;
  struct Case {
    const char* name;
    TReplyRule rule;
    Kind kind;
  };
  const Case cases[] = {
      {"SOAP fault", TReplyRule::Fault("Action refused"), Kind::Fault},
      {"HTTP 500", TReplyRule::HttpError(500), Kind::Http},
      {"HTTP 404", TReplyRule::HttpError(404), Kind::Http},
      {"dropped connection", TReplyRule::DropConnection(), Kind::Transport},
      {"not an envelope", TReplyRule::BrokenEnvelope(), Kind::BadReply},
  };
  // Each forced reply reaches the caller as exactly one error kind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.SetRule(620, c.rule);
    try {
      Call(620, BuildStatusQueryXML(Auth(), "x", {2024, 1, 1}, {2024, 1, 2}));
      ADD_FAILURE() << "no error";
    } catch (const TServiceError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
  }
  // Ping is keyed with action 0; PingSMSWS turns the fault into false.
  sim_.SetRule("Ping", 0, TReplyRule::Fault());
  EXPECT_FALSE(PingSMSWS(settings_));
}

TEST_F(ProtocolTest, BrokenRepliesGiveTheDefaults) {
  sim_.SetRule(620, TReplyRule::BrokenReply());
  // The parser falls back to the default code 200 for a status reply it cannot read.
  TStatusReply status = ParseStatusReply(Call(620, BuildStatusQueryXML(Auth(), "x", {2024, 1, 1}, {2024, 1, 2})));
  EXPECT_EQ(status.MsgCode, "200");
  sim_.SetRule(100, TReplyRule::BrokenReply());
  EXPECT_THROW(SendPacket({"13800000000"}, {{"b1", "x"}}), TServiceError);  // shorter than the magic
}

TEST_F(ProtocolTest, WrongNamespaceIsAClientFault) {
  // The simulator does not serve this namespace, so it answers with a client fault.
  auto ws = GetSMSWSSoap(settings_.SMSWS, "http://other.example/");
  try {
    ws->Ping();
    ADD_FAILURE() << "no error";
  } catch (const TServiceError& e) {
    EXPECT_EQ(e.kind(), TServiceError::Kind::Fault);
    EXPECT_EQ(e.FaultCode(), "soap:Client");
  }
}

TEST_F(ProtocolTest, ReceiveTimeOutEndsASilentCallNotBefore) {
  // The reply is held for 30s, so only the 400ms receive limit can end the call; it must not end
  // sooner and must end well under 2s.
  sim_.SetRule("Ping", 0, TReplyRule::Wait(30s));
  auto start = std::chrono::steady_clock::now();
  try {
    Bind({1000ms, 400ms})->Ping();
    ADD_FAILURE() << "no error";
  } catch (const TServiceError& e) {
    EXPECT_EQ(e.kind(), TServiceError::Kind::Timeout) << e.what();
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 400ms);
  EXPECT_LT(elapsed, 2s);

  // A reply that comes within the time-out is taken.
  sim_.SetRule("Ping", 0, TReplyRule::Wait(150ms));
  // A 150ms delay falls within the 600ms limit.
  EXPECT_TRUE(Bind({1000ms, 600ms})->Ping());
  // Stopping the simulator ends its waiting handler at once.
  sim_.SetRule("Ping", 0, TReplyRule::Wait(30s));
  // The call runs on a thread so that this thread can stop the simulator; the sleep lets the call
  // reach the waiting handler before the stop.
  std::thread caller([&] { EXPECT_FALSE(PingSMSWS(settings_, {1000ms, 5000ms})); });
  std::this_thread::sleep_for(100ms);
  start = std::chrono::steady_clock::now();
  sim_.Stop();
  caller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(ProtocolTest, AStopRequestEndsAWaitingCallAtOnce) {
  testing_support::SilentServer silent;
  std::stop_source stop;
  std::optional<TServiceError::Kind> kind;
  std::thread caller([&] {
    try {
      GetSMSWSSoap(silent.Url("/SMSWS.asmx"), settings_.SMSWSNamespace, {1000ms, 30s, stop.get_token()})->Ping();
    } catch (const TServiceError& e) {
      kind = e.kind();
    }
  });
  // Waiting for the connection ensures the call is already in flight, so the timing measures how
  // fast cancellation works.
  ASSERT_TRUE(silent.AwaitConnection());
  const auto start = std::chrono::steady_clock::now();
  stop.request_stop();
  caller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(kind, TServiceError::Kind::Cancelled);

  // Already stopped: nothing is sent.
  try {
    Bind({1000ms, 1000ms, stop.get_token()})->Ping();
    ADD_FAILURE() << "no error";
  } catch (const TServiceError& e) {
    EXPECT_EQ(e.kind(), TServiceError::Kind::Cancelled);
  }
  // Neither call reached the simulator: the first went to the silent server, and the second was
  // cancelled before anything was sent.
  EXPECT_TRUE(sim_.Calls().empty());
}

// Two threads each use their own clients against separate simulators, and each simulator receives
// exactly its own five calls.
TEST_F(ProtocolTest, EachCallGoesToItsOwnEndpoint) {
  ProviderSimulator other;
  other.Start();
  std::thread a([&] {
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(GetSMSWSSoap(settings_)->Ping());
  });
  std::thread b([&] {
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(GetSMSWSSoap(other.Settings())->Ping());
  });
  a.join();
  b.join();
  EXPECT_EQ(sim_.Calls().size(), 5u);
  EXPECT_EQ(other.Calls().size(), 5u);
  // An empty address means the built-in default endpoint, not the last one used.
  TServerSettings empty = settings_;
  empty.SMSWS.clear();
  // An empty SMSWS does not fall back to the simulator's address, and the short limits bound the
  // attempt.
  EXPECT_FALSE(PingSMSWS(empty, {300ms, 300ms}));
  EXPECT_EQ(sim_.Calls().size(), 5u);
}

// The test below expects "" while nothing has been traced.
std::string ReadLog() { return testing_support::ReadErrorLogFile(); }

TEST_F(ProtocolTest, TraceFollowsTheMarkerFileAndHidesSecrets) {
  // Tracing writes only while this marker file exists in the program folder.
  const std::string marker = ProgramDir() + "yb.db";
  std::string request = BuildContentCheckXML(Auth(), "你好", false);
  std::string reply = Call(300, request);

  TraceDocument(kTraceContentCheckRequest, request);
  EXPECT_EQ(ReadLog(), "");

  // Creates the marker with a single newline; from now on TraceDocument appends to the log.
  std::ofstream(marker).put('\n');
  TraceDocument(kTraceContentCheckRequest, request);
  TraceDocument(kTraceStatusQueryReply, Call(620, BuildStatusQueryXML(Auth(), "", {2024, 1, 1}, {2024, 1, 2})));
  std::string log = ReadLog();
  EXPECT_NE(log.find("] - 【短信内容检测XML】\r\n<?xml"), std::string::npos) << log;
  EXPECT_NE(log.find("<loginpass>***</loginpass>"), std::string::npos);
  EXPECT_NE(log.find("【短信状态查询-结果】\r\n<ActionResult><ResultInfo><MsgCode>100</MsgCode>"), std::string::npos);
  // The 32 characters after the opening loginpass tag are the value the request carries for the
  // password; the log must show only *** in its place, and neither this value nor the plain
  // password.
  std::string digest = request.substr(request.find("<loginpass>") + 11, 32);
  EXPECT_EQ(log.find(digest), std::string::npos);
  EXPECT_EQ(log.find("demo123"), std::string::npos);

  // With the marker gone, tracing stops and the log stays exactly as it was.
  fs::remove(marker);
  TraceDocument(kTraceOtherInfoReply, reply);
  EXPECT_EQ(ReadLog(), log);
}

}  // namespace
}  // namespace quillon
