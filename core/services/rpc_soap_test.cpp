/*
 * Tests the RPC encoding layer against the interface returned by VestaZUrInterface. Requests from
 * BuildRpcRequest are compared byte for byte with expected envelopes, and arguments that cannot be
 * sent must throw Unsendable. Replies go through ReadRpcReply and CustUserDataFromReply and must
 * yield either the Boolean and data or one specific error kind. Structs and arrays are written
 * with BuildRpcResponse or BuildRpcRequest and read back with ReadRpcReply or ReadRpcRequest. A
 * last test checks that every type named by an operation or struct is declared, and that operation
 * slots are numbered in order.
 */
#include "core/services/rpc_soap.h"

#include <gtest/gtest.h>

#include "core/services/directory_service.h"
#include "core/services/service_error.h"

namespace quillon {
namespace {

// Every test reads operations and types from this one interface.
const TRpcInterface& Dir() { return VestaZUrInterface(); }
// Dereferences Slot(slot) directly, so each slot used here must exist; the last test checks that
// Operations[i] carries slot i+1.
const TRpcOperation& Op(int slot) { return *Dir().Slot(slot); }

// The exact prologue expected from BuildRpcRequest, with namespaces and encodingStyle. Since
// comparisons are byte for byte, any change in attribute order or spacing fails them.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
constexpr const char* kTail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// Puts an operation element between the expected envelope head and tail.
std::string Wrap(const std::string& inner) { return kHead + inner + kTail; }

TEST(RpcRequest, TheTwoUsedOperationsAsTheServiceReadsThem) {
  // Passed through unchanged; the test only checks that it lands in the key element as given.
  const std::string key = "0cc175b9c0f1b6a831c399e269772661";
  struct Case {
    int slot;
    std::vector<TRpcValue> args;
    std::string body;
  };
  // Slot 4 shows escaping: "U<&>1" is written as "U&lt;&amp;&gt;1". Slot 5 shows that parts given
  // in any order come out in declared order, that Int becomes xsd:int, that Bytes become
  // base64Binary, and that non-ASCII text is written as UTF-8 without escaping.
  const Case cases[] = {
      {4,
       {TRpcValue::Str("key", key), TRpcValue::Str("domain", "quillon.example"), TRpcValue::Str("UserID", "U<&>1")},
       "<NS1:GetCustUserData xmlns:NS1=\"urn:dataMod-IVestaZUr\" xmlns:NS2=\"urn:dataMod\">"
       "<key xsi:type=\"xsd:string\">0cc175b9c0f1b6a831c399e269772661</key>"
       "<domain xsi:type=\"xsd:string\">quillon.example</domain>"
       "<UserID xsi:type=\"xsd:string\">U&lt;&amp;&gt;1</UserID>"
       "</NS1:GetCustUserData>"},
      {5,
       // Given out of order: the envelope keeps the declared order.
       {TRpcValue::Bytes("data", std::string("x\x9c\x03\x00\x00\x00\x00\x01", 8)), TRpcValue::Int("size", 8),
        TRpcValue::Str("UserID", "U1001"), TRpcValue::Str("domain", "企业"), TRpcValue::Str("key", key)},
       "<NS1:PutCustUserData xmlns:NS1=\"urn:dataMod-IVestaZUr\" xmlns:NS2=\"urn:dataMod\">"
       "<key xsi:type=\"xsd:string\">0cc175b9c0f1b6a831c399e269772661</key>"
       "<domain xsi:type=\"xsd:string\">企业</domain>"
       "<UserID xsi:type=\"xsd:string\">U1001</UserID>"
       "<size xsi:type=\"xsd:int\">8</size>"
       "<data xsi:type=\"xsd:base64Binary\">eJwDAAAAAAE=</data>"
       "</NS1:PutCustUserData>"},
  };
  for (const Case& c : cases) {
    // Streaming the slot labels which case failed.
    EXPECT_EQ(BuildRpcRequest(Dir(), "urn:dataMod-IVestaZUr", Op(c.slot), c.args), Wrap(c.body)) << c.slot;
  }
}

// Every case targets slot 5 and must throw a TServiceError of kind Unsendable before anything is
// written. The cases are a required part left out, the text "12a" for an int part, 1LL << 32 =
// 4294967296 (one past the 32-bit unsigned range), and a \x01 in domain.
TEST(RpcRequest, PartsThatCannotBeSentAreRefused) {
  struct Case {
    const char* what;
    std::vector<TRpcValue> args;
  };
  const Case cases[] = {
      {"missing UserID", {TRpcValue::Str("key", "k"), TRpcValue::Str("domain", "d"), TRpcValue::Int("size", 1),
                          TRpcValue::Bytes("data", "x")}},
      {"size not a number", {TRpcValue::Str("key", "k"), TRpcValue::Str("domain", "d"), TRpcValue::Str("UserID", "u"),
                             TRpcValue::Str("size", "12a"), TRpcValue::Bytes("data", "x")}},
      {"size beyond 32 bits", {TRpcValue::Str("key", "k"), TRpcValue::Str("domain", "d"),
                               TRpcValue::Str("UserID", "u"), TRpcValue::Int("size", 1LL << 32),
                               TRpcValue::Bytes("data", "x")}},
      {"control character", {TRpcValue::Str("key", "k"), TRpcValue::Str("domain", "d\x01"),
                             TRpcValue::Str("UserID", "u"), TRpcValue::Int("size", 1), TRpcValue::Bytes("data", "x")}},
  };
  for (const Case& c : cases) {
    try {
      BuildRpcRequest(Dir(), "urn:dataMod-IVestaZUr", Op(5), c.args);
      // Reached only when BuildRpcRequest returned an envelope instead of throwing.
      ADD_FAILURE() << c.what << " was written";
    } catch (const TServiceError& e) {
      EXPECT_EQ(e.kind(), TServiceError::Kind::Unsendable) << c.what;
    }
  }
}

// extra lands after the response element but still inside Body, which is where the multiRef items
// of the href cases sit.
std::string Response(const std::string& parts, const std::string& extra = {}) {
  return Wrap("<NS1:GetCustUserDataResponse xmlns:NS1=\"urn:dataMod-IVestaZUr\">" + parts +
              "</NS1:GetCustUserDataResponse>" + extra);
}

TEST(RpcReply, GetCustUserDataRepliesAreReadOrRefused) {
  struct Case {
    const char* what;
    std::string envelope;
    // HTTP status handed to ReadRpcReply, so fault, HTTP and reply errors can be told apart.
    int status;
    // Expected: the Boolean and data, or the error kind.
    std::optional<bool> result;
    std::string data = {};
    std::optional<TServiceError::Kind> error = {};
  };
  const std::string ret_true = "<return xsi:type=\"xsd:boolean\">true</return>";
  // A size below the array length truncates, so size 2 with data expected as "abc" gives "ab".
  // href values resolve to items by id. "0" reads as false, and a false return with size -1 and no
  // data is accepted. A fault with status 500 reports Fault rather than Http. A true return is
  // refused when size exceeds the data, is negative or nil, or when data is missing or not base64.
  // Dangling references, self-references and another operation's response are also refused.
  // Non-XML with status 200 is BadReply, while a 502 page is Http.
  const Case cases[] = {
      {"true with size and data", Response(ret_true + "<size xsi:type=\"xsd:int\">3</size>"
                                                      "<data xsi:type=\"xsd:base64Binary\">YWJj</data>"),
       200, true, "abc"},
      {"size shorter than the array", Response(ret_true + "<size>2</size><data>YWJj</data>"), 200, true, "ab"},
      {"multiRef references", Response("<return href=\"#1\"/><size href=\"#2\"/><data href=\"#3\"/>",
                                       "<item id=\"1\">true</item><item id=\"2\">1</item><item id=\"3\">YQ==</item>"),
       200, true, "a"},
      {"false", Response("<return xsi:type=\"xsd:boolean\">false</return>"), 200, false},
      {"false without data", Response("<return>0</return><size>-1</size>"), 200, false},
      {"a SOAP fault",
       Wrap("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>key refused</faultstring>"
            "</SOAP-ENV:Fault>"),
       500, std::nullopt, {}, TServiceError::Kind::Fault},
      {"no return", Response("<size>3</size><data>YWJj</data>"), 200, std::nullopt, {}, TServiceError::Kind::BadReply},
      {"return not a Boolean", Response("<return>yes</return>"), 200, std::nullopt, {}, TServiceError::Kind::BadReply},
      {"size beyond the array", Response(ret_true + "<size>4</size><data>YWJj</data>"), 200, std::nullopt, {},
       TServiceError::Kind::BadReply},
      {"negative size", Response(ret_true + "<size>-1</size><data>YWJj</data>"), 200, std::nullopt, {},
       TServiceError::Kind::BadReply},
      {"nil size", Response(ret_true + "<size xsi:nil=\"true\"/><data>YWJj</data>"), 200, std::nullopt, {},
       TServiceError::Kind::BadReply},
      {"true without data", Response(ret_true + "<size>0</size>"), 200, std::nullopt, {},
       TServiceError::Kind::BadReply},
      {"data not base64", Response(ret_true + "<size>1</size><data>Y*==</data>"), 200, std::nullopt, {},
       TServiceError::Kind::BadReply},
      {"a reference to nothing", Response("<return href=\"#9\"/>"), 200, std::nullopt, {},
       TServiceError::Kind::BadReply},
      {"a reference loop", Response("<return href=\"#1\"/>", "<a id=\"1\" href=\"#1\"/>"), 200, std::nullopt, {},
       TServiceError::Kind::BadReply},
      {"another operation's response",
       Wrap("<NS1:PutCustUserDataResponse xmlns:NS1=\"urn:dataMod-IVestaZUr\"><return>true</return>"
            "</NS1:PutCustUserDataResponse>"),
       200, std::nullopt, {}, TServiceError::Kind::BadReply},
      {"not XML", "<html>Service Unavailable", 200, std::nullopt, {}, TServiceError::Kind::BadReply},
      {"an HTTP error page", "<html>Bad Gateway</html>", 502, std::nullopt, {}, TServiceError::Kind::Http},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // Preset so a reader that should have replaced it but did not shows up; it is only compared
      // when the result is true.
      std::string data = "stale";
      const bool result = CustUserDataFromReply(ReadRpcReply(Dir(), c.envelope, Op(4), c.status), data);
      // An error case that reads successfully fails here, and the result it got is shown.
      ASSERT_TRUE(c.result.has_value()) << "read as " << result;
      EXPECT_EQ(result, *c.result);
      if (result) {
        EXPECT_EQ(data, c.data);
      }
    } catch (const TServiceError& e) {
      // A case that expected success fails here with the error message.
      ASSERT_TRUE(c.error.has_value()) << e.what();
      EXPECT_EQ(e.kind(), *c.error) << e.what();
    }
  }
}

// Builds a struct value: a name, an empty middle member, and the given fields as members or array
// items.
TRpcValue Struct(std::string name, std::vector<TRpcValue> fields) { return {std::move(name), {}, std::move(fields)}; }

TEST(RpcReply, StructsAndArraysTravelBothWays) {
  // Verify2's array of TLoginInfo and GetAuthority's TModuleAccount, written
  // as a service would and read back; texts with markup and line breaks
  // arrive as sent, members left out stay absent.
  const TRpcValue first = Struct("item", {TRpcValue::Str("AccountName", "a&b <c>"), TRpcValue::Str("Memo", "l1\r\nl2"),
                                          TRpcValue::Str("IsAdmin", "1")});
  const TRpcValue second = Struct("item", {TRpcValue::Str("LoginName", "\"quoted\" 名")});
  // Slot 15's reply: a Boolean return followed by an array whose items are structs.
  const TRpcValue parts2[] = {TRpcValue::Bool("return", true), Struct("arrLoginInfo", {first, second})};
  // Written as a service reply and then read back through the same interface.
  const TRpcMessage v2 =
      ReadRpcReply(Dir(), BuildRpcResponse(Dir(), "urn:x", Op(15), parts2), Op(15));
  ASSERT_NE(v2.Part("arrLoginInfo"), nullptr);
  const auto& items = v2.Part("arrLoginInfo")->Fields;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Field("AccountName")->Text, "a&b <c>");
  EXPECT_EQ(items[0].Field("Memo")->Text, "l1\r\nl2");
  // A member that was never written reads as absent, not empty.
  EXPECT_EQ(items[0].Field("LoginName"), nullptr);
  EXPECT_EQ(items[1].Field("LoginName")->Text, "\"quoted\" 名");

  const TRpcValue parts10[] = {TRpcValue::Bool("return", false),
                               Struct("vModuleAccount", {TRpcValue::Str("ModuleID", "2")})};
  // Slot 10's reply, where the return is false yet the struct part is still read.
  const TRpcMessage v10 = ReadRpcReply(Dir(), BuildRpcResponse(Dir(), "urn:x", Op(10), parts10), Op(10));
  EXPECT_EQ(v10.Part("return")->Text, "false");
  EXPECT_EQ(v10.Part("vModuleAccount")->Field("ModuleID")->Text, "2");

  // A TLogData argument: its number and integer members are typed.
  const TRpcValue log[] = {TRpcValue::Str("key", "k"),
                           Struct("logData", {TRpcValue::Str("Quantity", "2.5"), TRpcValue::Int("DateType", 3)})};
  // Slot 12's request, where members of a declared struct are typed from the struct's declaration.
  const std::string request = BuildRpcRequest(Dir(), "urn:x", Op(12), log);
  EXPECT_NE(request.find("<logData xsi:type=\"NS2:TLogData\"><Quantity xsi:type=\"xsd:double\">2.5</Quantity>"
                         "<DateType xsi:type=\"xsd:int\">3</DateType></logData>"),
            std::string::npos)
      << request;
  // The operation and namespace are both recovered from the envelope itself: OPLog and "urn:x".
  const TRpcRequest read = ReadRpcRequest(Dir(), request);
  EXPECT_EQ(read.Operation->Name, "OPLog");
  EXPECT_EQ(read.Namespace, "urn:x");
  EXPECT_EQ(read.Message.Part("logData")->Field("DateType")->Text, "3");
}

// Struct types must be declared, and array types must be declared along with their item struct.
// This covers every operation part, every result and every struct member.
TEST(RpcInterface, EveryTypeAPartNamesIsDeclared) {
  auto check = [&](const TRpcType& type, const std::string& where) {
    if (type.Kind == TRpcKind::Struct) {
      EXPECT_NE(Dir().FindStruct(type.Name), nullptr) << where;
    }
    if (type.Kind == TRpcKind::Array) {
      const TRpcArray* a = Dir().FindArray(type.Name);
      // ASSERT inside the void lambda only returns from the lambda, so a missing array skips its
      // item check while the loop goes on.
      ASSERT_NE(a, nullptr) << where;
      EXPECT_NE(Dir().FindStruct(a->ItemStruct), nullptr) << where;
    }
  };
  for (std::size_t i = 0; i < Dir().Operations.size(); ++i) {
    const TRpcOperation& op = Dir().Operations[i];
    // Op(slot) and Dir().Slot depend on this numbering.
    EXPECT_EQ(op.Slot, static_cast<int>(i) + 1);
    for (const TRpcPart& p : op.Parts) check(p.Type, std::string(op.Name) + "." + std::string(p.Name));
    if (op.Result) check(*op.Result, std::string(op.Name) + ".return");
  }
  for (const TRpcStruct& s : Dir().Structs) {
    for (const TRpcMember& m : s.Members) check(m.Type, std::string(s.Name) + "." + std::string(m.Name));
  }
}

}  // namespace
}  // namespace quillon
