// The quick personalised window's controller end to end against the
// provider simulator: a greeting send recorded as "CustPerson", a refusal
// that stops the send while the service answers, and the resend of the
// unsent part into the same record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "agent_submissions.h"
#include "core/config/error_log.h"
#include "core/db/data_module.h"
#include "core/db/user_files.h"
#include "core/ui/dispatcher.h"
#include "pages/cust_birth_services.h"
#include "pages/per_send_controller.h"
#include "pages/sms_individuation_send_controller.h"
#include "quiet_views.h"
#include "send_test_support.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// The send log and the sending state, kept; the rest shows nothing.
struct View : testing::QuietPerSendView {
  void AddSendLog(const std::string& line) override { log.push_back(line); }
  void ClearSendLog() override { log.clear(); }
  void SetSending(bool on) override { sending = on; }
  std::vector<std::string> log;
  bool sending = false;
};

// Each test gets a fresh simulator, user folder, error log and database connection; controllers
// come only from Make, so every test runs against the same login and server settings.
class PerSendE2E : public ::testing::Test {
 protected:
  // The simulator starts before Make reads sim_.Settings(). db_ is a separate connection that
  // tests use to insert and query v_SMS_Send rows directly, bypassing the controller.
  void SetUp() override {
    sim_.Start();
    InstallErrorLog(&log_);
    db_ = folder_.Open();
  }
  // Uninstalls the error log so the installed pointer no longer refers to log_, which is destroyed
  // with the fixture.
  void TearDown() override { InstallErrorLog(nullptr); }

  // Builds a controller with the SMS service on, a 70-character limit (passed as text) and the
  // {1000ms, 3000ms} timeouts given to MakeSendEnv. Every message box is recorded and answered,
  // and the controller is started with the five greeting rows already set.
  std::unique_ptr<TPerSendController> Make() {
    T3GInfo login = sim::DemoLogin(folder_.dir());
    login.SMSService = 1;
    login.Module2Account = "sms-account";
    TServerSettings settings = sim_.Settings();
    settings.CharLimit = "70";
    TPerSendController::Services s;
    FillBirthProviderServices(s, MakeSendEnv(login, settings, {1000ms, 3000ms}), window_);
    // The log and its deletions over the user's data module, as the
    // program gives them.
    data_ = std::make_unique<TDataM>(folder_.dir(), std::string());
    // A failed open is reported, but Make still returns a controller, so later checks show the
    // effect.
    EXPECT_TRUE(data_->OpenDatabase(data_->ASQLite3DB(), TDataM::kUserDbName, false));
    // The lambda reads data_ each time it is called, so it always uses the data module from the
    // latest Make.
    FillPerSendLogServices(s, [this] { return data_.get(); });
    // Every box text is recorded in order and answered with 1. Tests rely on this to accept each
    // confirmation and then compare boxes_ with the expected questions.
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return 1;
    };
    auto c = std::make_unique<TPerSendController>(std::move(s), window_, view_);
    c->SetRows(FiveRows());
    c->Start();
    return c;
  }
  // Row i gets the number "1380000000"+i and the name "客户"+i. For example, i = 4 gives 13800000004
  // and 客户4, the pair the first test expects as its fourth submission.
  static std::vector<TImportDataInfo> FiveRows() {
    std::vector<TImportDataInfo> rows;
    for (int i = 1; i <= 5; ++i) rows.push_back({{"1380000000" + std::to_string(i), "客户" + std::to_string(i)}});
    return rows;
  }
  // A send record of the given kind naming `phone_file`.
  void InsertRecord(int id, const std::string& kind, const std::string& phone_file) {
    // Success and failure counts are fixed at 1 and 0. Only the id, the Phone_file and the
    // Sms_Type (bound third) vary between callers.
    db_.Execute("insert into v_SMS_Send (id, Phone_file, Content, Mark, cnt_Success, cnt_Fail, SendTime, Readed,"
                " Sms_Type, URL, SendResult, operator, Remark, ScheduleDate, mmohead, mmoName, mmoEnd) values (?, ?, '',"
                " '', 1, 0, '2026-12-15 05:00:00', '1', ?, '', '0', '', '', '', '', '', '')",
                {id, phone_file, kind});
  }
  // Resolves the path through TUserFiles for this folder, so the checks look at the same file the
  // controller reads and deletes.
  std::string SendList(const std::string& phone_file) { return TUserFiles(folder_.dir()).SendListPath(phone_file); }
  // Waits in three phases: the checking phase must end within 20s, the controller must then be
  // running (otherwise the last box text is printed as the failure message), and the send must
  // finish within 30s.
  void SendAndWait(TPerSendController& c, std::function<void()> send) {
    send();
    ASSERT_TRUE(window_.RunUntil([&] { return !c.Checking(); }, 20s));
    ASSERT_TRUE(c.Running()) << (boxes_.empty() ? "" : boxes_.back());
    ASSERT_TRUE(window_.RunUntil([&] { return !c.Running(); }, 30s));
  }
  // Checks every action-100 submission for an empty SMSType field. It then returns the numbers and
  // texts in the order the simulator received them.
  std::vector<std::pair<std::string, std::string>> Submissions() {
    for (const auto& call : sim_.Calls()) {
      if (call.Operation == "DoAction" && call.ActionCode == 100) {
        EXPECT_EQ(testing_support::TAgentSubmission(call.ActionXML).Field("SMSType"), "");
      }
    }
    return testing_support::AgentNumbersAndTexts(sim_);
  }

  sim::ProviderSimulator sim_;
  testing::UserFolder folder_;
  std::unique_ptr<TDataM> data_;
  // Declared after folder_ because its initializer reads folder_.dir(), and members are built in
  // declaration order.
  TErrorLog log_{folder_.dir() + "Error.Log"};
  db::Connection db_;
  // Tests pump this queue through RunUntil, so the controller's window-side callbacks run only
  // while a test waits.
  QueueDispatcher window_;
  View view_;
  std::vector<std::string> boxes_;
};

TEST_F(PerSendE2E, AGreetingGoesToEveryRowAndIsLogged) {
  auto c = Make();
  c->GreetingPreview();
  SendAndWait(*c, [&] { c->SendNow(); });
  const auto subs = Submissions();
  ASSERT_EQ(subs.size(), 5u);
  // The fourth submission belongs to the fourth of the five rows, with 客户4 substituted into the
  // greeting.
  EXPECT_EQ(subs[3], (std::pair<std::string, std::string>{"13800000004", "尊敬的客户4(先生/女士)……"}));
  ASSERT_EQ(c->Log().size(), 1u);
  EXPECT_EQ(c->Log()[0].SmsType, kPerCustomerKind);
  EXPECT_EQ(c->Log()[0].SType, "自定义发送");
  EXPECT_EQ(c->Log()[0].Succeeded, 5);
  // The details text opens with a header giving the count of numbers sent, five here.
  EXPECT_TRUE(c->Details(0).starts_with("[发送号码] = 5个\n")) << c->Details(0);
}

// The rule lets three action-100 calls through and then answers code 202 (Times is 1). The refusal
// stops the send, so the last two rows, 客户4 and 客户5, end up as failures.
TEST_F(PerSendE2E, ARefusedSendIsResentIntoTheSameRecord) {
  sim::TReplyRule rule = sim::TReplyRule::AnswerCode(202);
  rule.Pass = 3;
  rule.Times = 1;
  sim_.SetRule("DoAction", 100, rule);
  auto c = Make();
  c->GreetingPreview();
  SendAndWait(*c, [&] { c->SendNow(); });
  ASSERT_FALSE(boxes_.empty());
  EXPECT_TRUE(boxes_.back().starts_with("网络超时,部分短信发送失败!\r\n(原因：")) << boxes_.back();
  ASSERT_EQ(c->Log().size(), 1u);
  EXPECT_EQ(c->Log()[0].Failed, 2);
  const std::string details = c->Details(0);
  EXPECT_TRUE(details.starts_with("[未成功的号码] = 2个\n")) << details;
  EXPECT_NE(details.find("名称: 客户4"), std::string::npos) << details;
  EXPECT_NE(details.find("名称: 客户5"), std::string::npos);

  // Calls and boxes are cleared so that only the resend's own submissions and questions are
  // counted.
  sim_.ClearCalls();
  boxes_.clear();
  SendAndWait(*c, [&] { c->Resend(0); });
  // Exactly one box is expected: the resend question, which states the count of 2. No second send
  // confirmation follows.
  EXPECT_EQ(boxes_.front(), "一共提交2条短信，您确认对当前未成功的短信进行重新发送？");
  EXPECT_EQ(boxes_.size(), 1u) << "no send confirmation";
  const auto subs = Submissions();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0], (std::pair<std::string, std::string>{"13800000004", "尊敬的客户4(先生/女士)……"}));
  // The resend updates the existing record rather than adding one: 3 earlier successes plus 2
  // resent make 5, and no failures remain.
  ASSERT_EQ(c->Log().size(), 1u) << "the same record";
  EXPECT_EQ(c->Log()[0].Failed, 0);
  EXPECT_EQ(c->Log()[0].Succeeded, 5);
}

// The worksheet tab over a committed workbook (made by LibreOffice): the
// mapped rows with a valid number go out, each with its content columns
// joined, and the send is logged as a worksheet send.
TEST_F(PerSendE2E, AWorksheetSendIsLoggedAsSuch) {
  auto c = Make();
  // When QUILLON_SOURCE_DIR is unset, the path is resolved against the current directory.
  const char* source = std::getenv("QUILLON_SOURCE_DIR");
  c->SelectFile(std::string(source ? source : ".") + "/core/sheet/testdata/customers.xls");
  ASSERT_TRUE(window_.RunUntil([&] { return !c->Loading(); }, 20s));
  ASSERT_TRUE(boxes_.empty()) << boxes_.front();
  // Only the phone column is picked from the workbook automatically. The test assigns the other
  // three content columns itself, repeating column 0 in the fourth slot.
  ASSERT_EQ(c->Mapping()[0].Pick, "1 - 手机号码");
  c->Mapping()[1].Pick = "0 - 客户名称";
  c->Mapping()[2].Pick = "2 - 客户性别";
  c->Mapping()[3].Pick = "0 - 客户名称";
  c->SheetPreview();
  ASSERT_TRUE(window_.RunUntil([&] { return !c->Checking(); }, 20s));
  ASSERT_EQ(c->Preview().size(), 2u) << (boxes_.empty() ? "" : boxes_.back());
  SendAndWait(*c, [&] { c->SendNow(); });
  // The expected texts are the picked columns joined with no separator, and the second row yields
  // only one visible value.
  EXPECT_EQ(Submissions(), (std::vector<std::pair<std::string, std::string>>{{"13800138000", "男张三"},
                                                                             {"13912345678", "女"}}));
  ASSERT_EQ(c->Log().size(), 1u);
  EXPECT_EQ(c->Log()[0].SmsType, kPerExcelKind);
  EXPECT_EQ(c->Log()[0].SType, "Excel导入发送");
  EXPECT_EQ(c->Log()[0].Succeeded, 2);
}

// "删除" takes the current record with its send-list file; "清空" every
// personalised record with theirs, and leaves the other sends and their
// files alone.
TEST_F(PerSendE2E, DeletingRecordsTakesTheirSendListFilesWithThem) {
  auto c = Make();
  // Two sends create two personalised records, each with its own send-list file.
  for (int send = 0; send < 2; ++send) {
    c->SetRows(FiveRows());
    c->GreetingPreview();
    SendAndWait(*c, [&] { c->SendNow(); });
  }
  // Adds a record of another kind ("Group") with a real file. The log must not show it, and
  // neither deletion may touch it.
  WriteSendListFile(SendList("sms20261215050000.lst"), {{"13800000009", "a", "b", ""}});
  InsertRecord(90, "Group", "sms20261215050000.lst");
  c->ReloadLog();
  ASSERT_EQ(c->Log().size(), 2u);
  std::vector<std::string> files;
  for (const TPerSendRecord& r : c->Log()) {
    files.push_back(SendList(r.PhoneFile));
    ASSERT_TRUE(std::filesystem::exists(files.back())) << files.back();
  }
  // Distinct files make the per-record deletion below meaningful.
  ASSERT_NE(files[0], files[1]);

  boxes_.clear();
  c->DeleteLogRecord(0);
  // Deletion asks exactly one question, which the MsgBox stub accepts.
  EXPECT_EQ(boxes_, (std::vector<std::string>{"您确认删除当前选择的日志记录?"}));
  ASSERT_EQ(c->Log().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(files[0]));
  EXPECT_TRUE(std::filesystem::exists(files[1]));

  c->ClearLog();
  EXPECT_TRUE(c->Log().empty());
  EXPECT_FALSE(std::filesystem::exists(files[1]));
  // The one remaining row is the Group record inserted above.
  EXPECT_EQ(testing::Scalar(db_, "select count(*) from v_SMS_Send"), "1") << "the other send stays";
  EXPECT_TRUE(std::filesystem::exists(SendList("sms20261215050000.lst")));
}

// A record whose phone_file leads out of the user's "sms" folder: its
// details read nothing there, and deleting it takes the record alone.
TEST_F(PerSendE2E, ARecordNamingAFileElsewhereReadsAndDeletesNothingThere) {
  // The path climbs out of the user folder through "..", so it lies outside the sms folder.
  const std::string outside = folder_.dir() + "../outside.lst";
  WriteSendListFile(outside, {{"13800000001", "a", "b", ""}});
  InsertRecord(7, "CustExcel", outside);
  auto c = Make();
  ASSERT_EQ(c->Log().size(), 1u);
  EXPECT_EQ(c->Log()[0].SType, "Excel导入发送");
  // Details gives the fixed failure text instead of reading the outside file.
  EXPECT_EQ(c->Details(0), kPerSendLogFailedText);
  c->DeleteLogRecord(0);
  EXPECT_TRUE(c->Log().empty());
  // Deleting the record leaves the outside file in place.
  EXPECT_TRUE(std::filesystem::exists(outside));
}

}  // namespace
}  // namespace quillon
