/*
 * Tests the request builders and reply parsers of the action codec against exact documents and
 * exact parse results. Builders run with a fixed login and clock, so the AuthInfo block, digest
 * included, is a constant string compared verbatim. A shape test reads each built document with
 * both pugixml and the system's own tree parser. It checks that hostile or entity-laden user text
 * comes back as the same text in the same fields, never as extra elements. Reply tests pin
 * defaults, trimming, number fallbacks and clamping, and compare the plain status-reply path with
 * the tree path on inputs chosen to make them diverge.
 */
#include "core/services/action_codec.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <functional>
#include <utility>
#include <vector>

#include "core/services/identity_service.h"
#include "core/xml/xml_parser.h"

namespace quillon {
namespace {

constexpr TLocalTime kNow{2024, 3, 5, 14, 7, 9};
// md5("张三" "密码" "20240305140709"), computed outside this code.
const std::string kAuth =
    "<AuthInfo><loginname>张三</loginname><loginpass>b5b7d591c5fdb1e6846477d30708abfc</loginpass>"
    "<timestamp>20240305140709</timestamp><accesscode>07</accesscode></AuthInfo>";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A fixed clock makes the timestamp and the loginpass digest repeatable, so kAuth can be compared
// verbatim. The access code "07" and PID "P1001" appear in the expected documents.
TActionAuth FixedAuth(TLocalTime now = kNow) {
  T3GInfo login;
  login.LoginName = "张三";
  login.Password = "密码";
  login.PID = "P1001";
  TServerSettings settings;
  settings.AccessCode = "07";
  return MakeActionAuth(login, settings, [now] { return now; });
}

TEST(ActionCodec, SendXMLWritesOnlyTheFieldsGiven) {
  // The aggregate's member order (type, content, URL, schedule, id, header, footer, numbers)
  // differs from the element order the builder writes.
  TSMSWSInfo full{"GroupSend", "Hi & <bye>", "http://x/?a=1&b=2", "2024-03-06 08:00:00",
                  "m1",        "续上:",      "(第%d/%d条)",       "13800000000,13900000000"};
  EXPECT_EQ(BuildSendXML(FixedAuth(), full),
            "<ActionInfo version=\"1.0\">" + kAuth +
                "<SMSInfo><MsgID>m1</MsgID><SMSType>GroupSend</SMSType>"
                "<Content>Hi &amp; &lt;bye&gt;</Content><SendUrl>http://x/?a=1&amp;b=2</SendUrl>"
                "<ScheduleDate>2024-03-06 08:00:00</ScheduleDate><Header>续上:</Header>"
                "<Footer>(第%d/%d条)</Footer></SMSInfo>"
                "<RevMobile>13800000000,13900000000</RevMobile></ActionInfo>");

  // Header, Footer, SendUrl and ScheduleDate are empty here and so are left out. RevMobile stays
  // as an empty element.
  TSMSWSInfo bare;
  bare.MsgID = "m2";
  bare.SMSType = "Per";
  bare.Content = "x";
  EXPECT_EQ(BuildSendXML(FixedAuth(), bare),
            "<ActionInfo version=\"1.0\">" + kAuth +
                "<SMSInfo><MsgID>m2</MsgID><SMSType>Per</SMSType><Content>x</Content></SMSInfo>"
                "<RevMobile></RevMobile></ActionInfo>");
}

TEST(ActionCodec, TaskXMLIsTheDeclaredPacketHeader) {
  // The middle item has no MsgID and must not appear. Apostrophes and ampersands come out escaped.
  TArrSendItem items = {{"a1", "第一页 'x'"}, {"", "skipped: no id"}, {"a2", "p2 & more"}};
  EXPECT_EQ(BuildTaskXML(FixedAuth(), 100000, "", "http://w/", items, true),
            kDecl +
                "<SMSInfo version=\"1.0.0\"><PID>P1001</PID><accesscode>07</accesscode>"
                "<ScheduleDate></ScheduleDate><SendURL>http://w/</SendURL><PostNum>100000</PostNum>"
                "<Isdbm>1</Isdbm><Contents>"
                "<Item><MsgID>a1</MsgID><Content>第一页 &apos;x&apos;</Content></Item>"
                "<Item><MsgID>a2</MsgID><Content>p2 &amp; more</Content></Item>"
                "</Contents></SMSInfo>");
  // No items gives a self-closed Contents element, and a false market flag writes Isdbm 0.
  EXPECT_EQ(BuildTaskXML(FixedAuth(), 1, "2024-03-06 08:00:00", "", {}, false),
            kDecl +
                "<SMSInfo version=\"1.0.0\"><PID>P1001</PID><accesscode>07</accesscode>"
                "<ScheduleDate>2024-03-06 08:00:00</ScheduleDate><SendURL></SendURL>"
                "<PostNum>1</PostNum><Isdbm>0</Isdbm><Contents/></SMSInfo>");
}

TEST(ActionCodec, MMSSendXMLIsDeclaredWithAllEntities) {
  TMMSSendInfo info;
  info.MsgID = "mm1";
  info.Subject = "周末 & 'sale'";
  // The CRLF inside a Base64 body is kept as is, and the "&" in a file name is escaped in the
  // attribute. Smil is set but never appears in the document.
  info.Files = {{"1.jpg", "QUJD\r\nREVG", 1, "", 0}, {"a&b.txt", "eA==", 2, "", 0}};
  info.RevMobile = "13800000000";
  info.Smil = "<smil/>";
  EXPECT_EQ(BuildMMSSendXML(FixedAuth(), info),
            kDecl + "<ActionInfo version=\"1.0\">" + kAuth +
                "<MMSInfo><MsgID>mm1</MsgID><Subject>周末 &amp; &apos;sale&apos;</Subject>"
                "<Content><File name=\"1.jpg\">QUJD\r\nREVG</File>"
                "<File name=\"a&amp;b.txt\">eA==</File></Content></MMSInfo>"
                "<RevMobile>13800000000</RevMobile></ActionInfo>");
  info.ScheduleDate = "2024-03-06 08:00:00";
  // A schedule date is written between Subject and Content.
  EXPECT_NE(BuildMMSSendXML(FixedAuth(), info).find("</Subject><ScheduleDate>2024-03-06 08:00:00</ScheduleDate><Content>"),
            std::string::npos);
}

// Every element and attribute of a document in order, as "path" = text and
// "path@name" = value: what a reader of the document sees. Read once by
// the provider's kind of parser (pugixml, all character data of an element
// joined) and once by the system's own (TXMLTagParser).
using Flat = std::vector<std::pair<std::string, std::string>>;

// Strips spaces, tabs, CR and LF from both ends. A text made only of those becomes empty.
std::string TrimBlanks(std::string text) {
  const std::size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

// Joins the direct text and CDATA children of an element before trimming, so text split by CDATA
// compares as one string. The element's own entry comes first, then its attributes, then its child
// elements in depth-first order.
void FlattenPugi(pugi::xml_node node, const std::string& parent, Flat& out) {
  const std::string path = parent + "/" + node.name();
  std::string text;
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  out.emplace_back(path, TrimBlanks(text));
  for (pugi::xml_attribute a : node.attributes()) out.emplace_back(path + "@" + a.name(), a.value());
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element) FlattenPugi(child, path, out);
  }
}

// A parse failure is reported but still returns whatever was flattened, which then fails the
// comparison too.
Flat FlattenPugi(const std::string& document) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(document.c_str());
  EXPECT_TRUE(parsed) << parsed.description() << " in " << document;
  Flat out;
  FlattenPugi(doc.document_element(), "", out);
  return out;
}

// The same walk over the system's tree, with GetText standing for the element's text. A reply with
// no root gives an empty list.
void FlattenOwn(const TXMLTag& tag, const std::string& parent, Flat& out) {
  const std::string path = parent + "/" + tag.GetName();
  out.emplace_back(path, tag.GetText());
  for (const auto& [name, value] : tag.Attributes()) out.emplace_back(path + "@" + name, value);
  for (TXMLTag* child : tag.ChildTags()) FlattenOwn(*child, path, out);
}

Flat FlattenOwn(const std::string& document) {
  auto root = ParseFirstTag(document);
  Flat out;
  if (root) FlattenOwn(*root, "", out);
  return out;
}

TEST(ActionCodec, UserTextNeverBecomesMarkup) {
  // These texts would, if written raw, close CDATA and Content and add a second RevMobile or an
  // extra Item.
  const std::string exploit =
      "Dear <![CDATA[x]]>]]></Content></SMSInfo><RevMobile>13999999999</RevMobile><SMSInfo><Content>y";
  const std::string extra_item = "x<![CDATA[y]]>]]></Content></Item><Item><MsgID>evil</MsgID><Content>z";
  const std::string hostile[] = {
      "]]>",
      "a]]>b]]]>c",
      "<![CDATA[",
      "<![cdata[open only",
      "</Content>",
      "x</Content></SMSInfo><RevMobile>13999999999</RevMobile><SMSInfo><Content>y",
      exploit,
      extra_item,
      "Tom & Jerry",
      "&",
      "\"quoted\" 'single' <angle>",
      std::string("bell\x07") + "tab\tesc\x1B" + "del\x7F" + "line\nend",
  };
  // Entities a user typed: the message documents carry them as text, so
  // the recipients read "&amp;" where it was typed.
  const std::string typed_entities[] = {
      "fish &amp; chips, 1 &lt; 2",
      "&quot;&apos;&gt;",
      "&amp;amp;",
      "&#38;&#x26;",
      "&lt;/Content&gt;&lt;RevMobile&gt;13999999999",
  };
  // Each builder with the user text in every field that carries user text;
  // the recipients, ids and the other fields are fixed.
  struct Builder {
    const char* name;
    std::function<std::string(const std::string&)> build;
    // Typed-entity texts are tried only on builders that carry a message text.
    bool message = false;  // carries a message text
  };
  const Builder builders[] = {
      {"BuildSendXML",
       [](const std::string& t) {
         return BuildSendXML(FixedAuth(), {"GroupSend", t, t, "2024-03-06 08:00:00", "m1", t, t,
                                           "13800000000,13800000001"});
       },
       true},
      {"BuildTaskXML",
       [](const std::string& t) {
         return BuildTaskXML(FixedAuth(), 2, "2024-03-06 08:00:00", t, {{"a1", t}, {"a2", "p2"}}, false);
       },
       true},
      {"BuildMMSSendXML",
       [](const std::string& t) {
         TMMSSendInfo info;
         info.MsgID = "mm1";
         info.Subject = t;
         info.Files = {{t, "eA==", 2, "", 0}, {"2.txt", "eQ==", 2, "", 0}};
         info.RevMobile = "13800000000";
         return BuildMMSSendXML(FixedAuth(), info);
       },
       true},
      {"BuildContentCheckXML", [](const std::string& t) { return BuildContentCheckXML(FixedAuth(), t, true); },
       true},
      {"BuildBlacklistCheckXML", [](const std::string& t) { return BuildBlacklistCheckXML(FixedAuth(), t); }},
      {"BuildBlacklistXML", [](const std::string& t) { return BuildBlacklistXML(FixedAuth(), t, "add"); }},
      {"BuildUserDataXML",
       [](const std::string& t) { return BuildUserDataXML({{"LoginName", t}, {"ClientID", "07"}}); }},
  };
  // The marker is a harmless text whose positions in the flattened document show where the user
  // text lands.
  const std::string marker = "USERTEXT";
  for (const auto& [name, build, message] : builders) {
    // The shape the document has with a harmless text, that text replaced
    // by the hostile one: same elements in the same order, same fixed values.
    const Flat plain = FlattenPugi(build(marker));
    // Guards that the marker actually reaches some field. Otherwise every later comparison would
    // pass without testing anything.
    ASSERT_NE(std::find_if(plain.begin(), plain.end(), [&](const auto& kv) { return kv.second == marker; }),
              plain.end())
        << name;
    std::vector<std::string> texts(std::begin(hostile), std::end(hostile));
    if (message) texts.insert(texts.end(), std::begin(typed_entities), std::end(typed_entities));
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string(name) + ": " + text);
      Flat expected = plain;
      for (auto& kv : expected) {
        // Every occurrence is replaced, since some builders put the same text into several fields
        // and attributes.
        if (kv.second == marker) kv.second = text;
      }
      const std::string document = build(text);
      // Both parsers must see exactly the marker's shape with the hostile text in its place: the
      // same elements, in the same order, with the same fixed values.
      EXPECT_EQ(FlattenPugi(document), expected) << document;
      EXPECT_EQ(FlattenOwn(document), expected) << document;
    }
  }
}

TEST(ActionCodec, AuthOnlyXMLWithAndWithoutAccessCode) {
  EXPECT_EQ(BuildAuthOnlyXML(FixedAuth(), true), "<ActionInfo version=\"1.0\">" + kAuth + "</ActionInfo>");
  std::string without = kAuth;
  // Removing the accesscode element from kAuth gives the block that is written without it.
  without.erase(without.find("<accesscode>"), std::string("<accesscode>07</accesscode>").size());
  EXPECT_EQ(BuildAuthOnlyXML(FixedAuth(), false), "<ActionInfo version=\"1.0\">" + without + "</ActionInfo>");
}

TEST(ActionCodec, ContentCheckXML) {
  // Every ampersand is escaped, an existing entity included.
  EXPECT_EQ(BuildContentCheckXML(FixedAuth(), "a &amp; \"b\"", false),
            kDecl + "<ActionInfo version=\"1.0\">" + kAuth +
                "<Content>a &amp;amp; &quot;b&quot;</Content></ActionInfo>");
  EXPECT_EQ(BuildContentCheckXML(FixedAuth(), "c", true),
            kDecl + "<ActionInfo version=\"1.0\">" + kAuth +
                "<Content>c</Content><IsWapPush>1</IsWapPush></ActionInfo>");
}

TEST(ActionCodec, BlacklistDocumentsEscapeTheNumberText) {
  // Digits, "&", "<" and ">" in a number list are escaped like any other text.
  EXPECT_EQ(BuildBlacklistCheckXML(FixedAuth(), "13800000000,1&2<3>"),
            "<ActionInfo version=\"1.0\">" + kAuth +
                "<ToMobile>13800000000,1&amp;2&lt;3&gt;</ToMobile></ActionInfo>");
  std::string with_ope = kAuth;
  // The operation is expected after accesscode and just before the end of AuthInfo.
  with_ope.insert(with_ope.find("</AuthInfo>"), "<ope>delete</ope>");
  EXPECT_EQ(BuildBlacklistXML(FixedAuth(), "13800000000,1&2", "delete"),
            "<ActionInfo version=\"1.0\">" + with_ope +
                "<ToMobile>13800000000,1&amp;2</ToMobile></ActionInfo>");
}

TEST(ActionCodec, StatusQueryEndsAtTheEndOfTheDay) {
  // Only the end date's time changes, to 23:59:59; TaskID is sent empty.
  EXPECT_EQ(BuildStatusQueryXML(FixedAuth(), "m1,m2", {2024, 1, 1, 0, 0, 0}, {2024, 3, 5, 15, 30, 1}),
            "<ActionInfo version=\"1.0\">" + kAuth +
                "<BeginDate>2024-01-01 00:00:00</BeginDate><EndDate>2024-03-05 23:59:59</EndDate>"
                "<TaskID></TaskID><MsgID>m1,m2</MsgID></ActionInfo>");
}

TEST(ActionCodec, MarketQueryEndIndex) {
  // The fields are access code, account, items per page, keyword, page index, end index, fields,
  // then the filter's begin, end, trade and web id. An EndIndex of 0 makes PageIndex 3 be written
  // twice.
  TMarketQuery q{"07", "acc&1", 50, "餐饮", 3, 0, "mobile", "2024-01-01", "", "t", "w"};
  EXPECT_EQ(BuildMarketQueryXML(q),
            kDecl +
                "<ActionInfo version=\"1.0\"><AccessCode>07</AccessCode><AccountID>acc&amp;1</AccountID>"
                "<PageItems>50</PageItems><KeyWord>餐饮</KeyWord><PageIndex>3</PageIndex>"
                "<EndIndex>3</EndIndex><Fields>mobile</Fields><Filter><BeginDate>2024-01-01</BeginDate>"
                "<EndDate></EndDate><Trade>t</Trade><WebID>w</WebID></Filter></ActionInfo>");
  struct Case {
    int page, end, written;
  };
  // Each case is page, requested end, and written end: 0 and 2 fall back to the page, while 5 and
  // 3 are kept.
  for (Case c : {Case{3, 0, 3}, Case{3, 5, 5}, Case{3, 2, 3}, Case{3, 3, 3}}) {
    q.PageIndex = c.page;
    q.EndIndex = c.end;
    EXPECT_NE(BuildMarketQueryXML(q).find("<EndIndex>" + std::to_string(c.written) + "</EndIndex>"),
              std::string::npos)
        << c.page << "/" << c.end;
  }
}

TEST(ActionCodec, TimestampAndDigestFollowTheClock) {
  TActionAuth a = FixedAuth(), b = FixedAuth(), later = FixedAuth({2024, 3, 5, 14, 7, 10});
  // The same clock gives identical documents. One second later, both the timestamp and the digest
  // change.
  EXPECT_EQ(BuildAuthOnlyXML(a, true), BuildAuthOnlyXML(b, true));
  std::string x = BuildAuthOnlyXML(a, true), y = BuildAuthOnlyXML(later, true);
  EXPECT_NE(x, y);
  EXPECT_NE(y.find("<timestamp>20240305140710</timestamp>"), std::string::npos);
  EXPECT_EQ(y.find("b5b7d591c5fdb1e6846477d30708abfc"), std::string::npos);
  // An empty login still gives a document; the digest covers what is left.
  TActionAuth empty;
  empty.Clock = [] { return kNow; };
  // An empty login still produces a document with empty name text and a digest over the timestamp
  // alone.
  EXPECT_NE(BuildAuthOnlyXML(empty, false).find("<loginname></loginname><loginpass>"), std::string::npos);
}

// --- Parsers ---

TEST(ActionCodec, ResultAndCheckReplies) {
  struct Case {
    const char* reply;
    bool root;
    const char* code;
    const char* info;
  };
  // "keep" is preset in each output, so an expected "keep" shows the parser left it untouched.
  const Case cases[] = {
      {"<R><ResultInfo><MsgCode>100</MsgCode><MsgInfo>ok</MsgInfo></ResultInfo></R>", true, "100", "ok"},
      {"<R><ResultInfo><MsgCode> 301 </MsgCode><MsgInfo>赌博,色情</MsgInfo></ResultInfo></R>", true, "301",
       "赌博,色情"},
      {"<R><Other/></R>", true, "keep", "keep"},   // no ResultInfo: outputs untouched
      {"<R><ResultInfo/></R>", true, "", ""},
      {"<A><ResultInfo><MsgCode>1</MsgCode></ResultInfo></A><B><ResultInfo><MsgCode>2</MsgCode></ResultInfo></B>",
       true, "1", ""},  // the first root counts
      {"Service Unavailable", false, "keep", "keep"},
      {"", false, "keep", "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    std::string code = "keep", info = "keep";
    EXPECT_EQ(ParseCheckReply(c.reply, code, info), c.root);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(info, c.info);
    // ParseResultInfo must fill the outputs exactly as ParseCheckReply does.
    std::string code2 = "keep", info2 = "keep";
    ParseResultInfo(c.reply, code2, info2);
    EXPECT_EQ(code2, c.code);
    EXPECT_EQ(info2, c.info);
  }
}

TEST(ActionCodec, SendReply) {
  TSMSSendResult r = ParseSendReply(
      "<ActionResult><ResultInfo><MsgCode>100</MsgCode><MsgInfo>成功</MsgInfo></ResultInfo>"
      "<TaskID>t1</TaskID><SendZUr>s1</SendZUr><CreateDate>2024-03-05 14:07:09</CreateDate></ActionResult>");
  EXPECT_EQ(r.MsgCode, "100");
  EXPECT_EQ(r.MsgInfo, "成功");
  EXPECT_EQ(r.TaskID, "t1");
  EXPECT_EQ(r.SendZUr, "s1");
  EXPECT_EQ(r.CreateDate, "2024-03-05 14:07:09");
  // Without ResultInfo, MsgCode stays empty while other fields are still read. A cut document
  // gives an empty result.
  TSMSSendResult none = ParseSendReply("<x><TaskID>t</TaskID></x>");
  EXPECT_EQ(none.MsgCode, "");
  EXPECT_EQ(none.TaskID, "t");
  TSMSSendResult broken = ParseSendReply("<x><TaskID>t");
  EXPECT_EQ(broken.TaskID, "");
}

TEST(ActionCodec, StatusReply) {
  // The reply covers an over-count (12 of 10), a non-number, a negative value, an out-of-range
  // value, a non-Item sibling, and Items nested under another element.
  TStatusReply r = ParseStatusReply(
      "<R><ResultInfo><MsgCode>100</MsgCode><MsgInfo>ok</MsgInfo></ResultInfo><SMSInfo>"
      "<Item><MsgID>a</MsgID><PostNum>10</PostNum><SuccNum>12</SuccNum><FailNum>1</FailNum>"
      "<XMLFile>a.xml</XMLFile><MobileFile>a.mob</MobileFile><FailFile>a.fail</FailFile></Item>"
      "<Other/>"
      "<Item><MsgID>b</MsgID><PostNum>x</PostNum><SuccNum>3</SuccNum><FailNum>-2</FailNum></Item>"
      "<Group><Item><MsgID>nested, not read</MsgID></Item></Group>"
      "<Item><MsgID>c</MsgID><PostNum>99999999999</PostNum></Item>"
      "</SMSInfo></R>");
  EXPECT_EQ(r.MsgCode, "100");
  EXPECT_EQ(r.MsgIDs, "a,b,c");
  ASSERT_EQ(r.Items.size(), 3u);
  EXPECT_EQ(r.Items[0].PostNum, 10);
  EXPECT_EQ(r.Items[0].SuccNum, 10);  // lowered to PostNum
  EXPECT_EQ(r.Items[0].FailNum, 1);
  EXPECT_EQ(r.Items[0].FailFile, "a.fail");
  EXPECT_EQ(r.Items[0].MobileFile, "a.mob");
  EXPECT_EQ(r.Items[1].PostNum, 0);  // not a number
  EXPECT_EQ(r.Items[1].SuccNum, 0);
  EXPECT_EQ(r.Items[1].FailNum, -2);
  EXPECT_EQ(r.Items[2].PostNum, 0);  // out of range

  TStatusReply no_result = ParseStatusReply("<R><SMSInfo><Item><MsgID>z</MsgID></Item></SMSInfo></R>");
  // Without ResultInfo, a status reply keeps the default code "200", unlike the send reply.
  EXPECT_EQ(no_result.MsgCode, "200");
  EXPECT_EQ(no_result.MsgIDs, "z");
  TStatusReply junk = ParseStatusReply("<html>");
  EXPECT_EQ(junk.MsgCode, "200");
  EXPECT_TRUE(junk.Items.empty());
  // An Item with no MsgID contributes an empty ID, so the list starts with a comma.
  EXPECT_EQ(ParseStatusReply("<R><SMSInfo><Item/><Item><MsgID>y</MsgID></Item></SMSInfo></R>").MsgIDs, ",y");
}

// A plain reply is read without the tree; whatever the reply holds, the
// records must be those the tree gives (references, comments and CDATA
// joining text, mixed content, stray markup, blanks, a NUL).
TEST(ActionCodec, StatusReplyReadsAsTheTreeDoes) {
  const std::string item = "<Item><MsgID> a1 </MsgID><PostNum>10</PostNum><SuccNum>9</SuccNum></Item>";
  // Each case targets a point where a naive reader would differ from the tree: a declaration,
  // several roots, a reference, a comment, CDATA, a processing instruction, mixed content, a
  // duplicate field, a mismatched tag, a raw "<", CRLF, attributes, a NUL, a cut reply, and an
  // empty reply.
  const std::string cases[] = {
      "<?xml version=\"1.0\"?><R><ResultInfo><MsgCode> 100 </MsgCode><MsgInfo>成功</MsgInfo></ResultInfo><SMSInfo>" +
          item + item + "</SMSInfo></R>",
      "<R><SMSInfo>\r\n  " + item + "\r\n</SMSInfo></R><R2><SMSInfo>" + item + "</SMSInfo></R2>",
      "<R><SMSInfo><Item><MsgID>a&amp;b</MsgID></Item></SMSInfo></R>",
      "<R><SMSInfo><Item><MsgID>a<!-- note -->b</MsgID></Item></SMSInfo></R>",
      "<R><SMSInfo><Item><MsgID>a<![CDATA[<b>]]>c</MsgID></Item></SMSInfo></R>",
      "<R><SMSInfo><Item><MsgID>a<?pi x?>b</MsgID></Item></SMSInfo></R>",
      "<R><SMSInfo><Item><MsgID><x/>after</MsgID></Item></SMSInfo></R>",
      "<R><SMSInfo><Item><MsgID>  </MsgID><MsgID>second</MsgID></Item></SMSInfo></R>",
      "<R><ResultInfo><MsgCode/></ResultInfo><SMSInfo><Item><MsgID>a</Wrong></Item></SMSInfo></R>",
      "<R><SMSInfo><Item><MsgID>a < b</MsgID></Item></SMSInfo></R>",
      "<R><SMSInfo><Item><MsgID>line\r\nbreak</MsgID></Item></SMSInfo></R>",
      "<R a='1' b=\"x>y\"><SMSInfo><Item id='&#65;'><MsgID>q</MsgID></Item></SMSInfo></R>",
      std::string("<R><SMSInfo><Item><MsgID>a\0b</MsgID></Item></SMSInfo></R>", 53),
      "<R><SMSInfo><Item><MsgID>open",
      "",
  };
  for (const std::string& reply : cases) {
    SCOPED_TRACE(reply);
    EXPECT_TRUE(ParseStatusReply(reply) == ParseStatusReplyWithTree(reply));
  }
  // Blanks around " a1 " are trimmed, and both Items keep the same ID.
  EXPECT_EQ(ParseStatusReply(cases[0]).MsgIDs, "a1,a1");
}

TEST(ActionCodec, OtherInfoLimitsFallBackToTheirDefaults) {
  struct Case {
    const char* sms;
    const char* mms;
    int page;
    int mms_max;
  };
  // Each case is SMS text, MMS text, expected page length, and expected MMS limit. Empty text
  // keeps the default, "abc" and "50k" fall back, " 67 " is trimmed before parsing, "+60" is
  // accepted, and "-" is refused.
  const Case cases[] = {{"", "", 70, 38},     {"abc", "x", 70, 38}, {"67", "50", 67, 50},
                        {" 67 ", "50k", 67, 38}, {"+60", "-", 60, 38}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sms);
    TOtherInfoReply r = ParseOtherInfoReply(std::string("<R><MaxSMS><MaxLength>") + c.sms +
                                            "</MaxLength></MaxSMS><MMSMax><MaxLength>" + c.mms +
                                            "</MaxLength></MMSMax></R>");
    EXPECT_EQ(r.SMSPageLength, c.page);
    EXPECT_EQ(r.MMSMaxLength, c.mms_max);
  }
}

TEST(ActionCodec, OtherInfoAppliesOnlyTheGroupsItCarries) {
  const char* full =
      "<R><ResultInfo><MsgCode>100</MsgCode></ResultInfo>"
      "<SMSSection><ChinaMobile>134,135</ChinaMobile><ChinaUnicom>130</ChinaUnicom>"
      "<ChinaTelecom>133</ChinaTelecom></SMSSection>"
      "<SMSState><StateInfo><Items><ID>0</ID><StateName>成功</StateName></Items>"
      "<Items><ID>1</ID><StateName>失败</StateName></Items></StateInfo></SMSState>"
      "<WapPushMax><CMaxLength>40</CMaxLength><UMaxLength>abc</UMaxLength></WapPushMax>"
      "<IsEnable><sms>1</sms><mms>0</mms><wappush>yes</wappush></IsEnable></R>";
  TOtherInfoReply r = ParseOtherInfoReply(full);
  EXPECT_EQ(r.ChinaMobile, "134,135");
  EXPECT_EQ(r.ChinaUnicom, "130");
  EXPECT_EQ(r.ChinaTelecom, "133");

  T3GInfo login;
  login.SMSService = 0;
  login.MMSService = 1;
  login.WapPushService = 1;
  TStatusNameList states;
  states.Replace({{"9", "old"}});
  ApplyOtherInfoReply(r, login, states);
  // A second apply replaces the list again rather than appending. The old "9" entry is gone after
  // the first apply.
  ApplyOtherInfoReply(r, login, states);  // a second login does not append again
  ASSERT_EQ(states.Snapshot()->size(), 2u);
  EXPECT_EQ(states.NameOf("1"), "失败");
  EXPECT_EQ(states.NameOf("9"), "");
  EXPECT_EQ(login.WapContentMax, 40);
  EXPECT_EQ(login.WapURLMax, 21);  // unreadable: the default
  EXPECT_EQ(login.SMSService, 1);
  EXPECT_EQ(login.MMSService, 0);
  EXPECT_EQ(login.WapPushService, 0);  // on exactly when "1"

  // A reply without those groups leaves list, limits and switches alone.
  login.WapContentMax = 33;
  // An empty CMaxLength and the missing groups leave states, WapContentMax 33 and the service
  // switches as they were.
  ApplyOtherInfoReply(ParseOtherInfoReply("<R><WapPushMax><CMaxLength></CMaxLength></WapPushMax></R>"),
                      login, states);
  EXPECT_EQ(states.Snapshot()->size(), 2u);
  EXPECT_EQ(login.WapContentMax, 33);
  EXPECT_EQ(login.SMSService, 1);
  // Text that is not XML still yields the default page length and no state list.
  TOtherInfoReply empty = ParseOtherInfoReply("not xml");
  EXPECT_EQ(empty.SMSPageLength, 70);
  EXPECT_FALSE(empty.States);
}

TEST(ActionCodec, ResultCodeTexts) {
  struct Case {
    int code;
    const char* sms;
    const char* mms;
  } const cases[] = {
      {200, "操作失败!", "操作失败!"},
      {201, "字段信息不完整!", "字段信息不完整!"},
      {202, "您的余额不足,请及时充值!", "您的余额不足,请及时充值!"},
      {203, "提交短信超过最大条数", "提交短信超过最大条数"},
      {300, "用户认证失败", "用户认证失败"},
      {301, "短信中含有非法词语!", "内容超过限制大小!"},
      {302, "短信中有黑名单信息", "短信中有黑名单信息"},
      {303, "短信号码不合法!", "短信号码不合法!"},
      {400, "数据库操作异常!", "数据库操作异常!"},
      {100, "", ""},  // success is no refusal
      {0, "", ""},
      {999, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SMSResultCodeText(c.code), c.sms) << c.code;
    EXPECT_EQ(MMSResultCodeText(c.code), c.mms) << c.code;
  }
  EXPECT_EQ(ReplyCodeNumber("100"), 100);
  // Codes are trimmed before parsing. Empty or non-numeric codes become 200.
  EXPECT_EQ(ReplyCodeNumber(" 302 "), 302);
  EXPECT_EQ(ReplyCodeNumber(""), 200);
  EXPECT_EQ(ReplyCodeNumber("ok"), 200);
}

}  // namespace
}  // namespace quillon
