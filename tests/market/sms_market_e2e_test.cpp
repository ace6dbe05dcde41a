// The marketing page end to end: a search, the selection window driven as
// a user would, and the marketing send, against the provider simulator.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QComboBox>

#include <cstdio>

#include "core/config/error_log.h"
#include "core/config/strings.h"
#include "core/send/send_log.h"
#include "core/send/send_mgr.h"
#include "core/send/submit_state.h"
#include "core/ui/dispatcher.h"
#include "pages/data_market_select.h"
#include "pages/send_services.h"
#include "pages/sms_market_page.h"
#include "market_catalogue.h"
#include "send/cut_off_provider.h"
#include "send_test_support.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using sim::TReplyRule;

// The marketing page is built with provider services, a send manager on the same dispatcher, and
// callbacks that record message boxes, navigation, balance refreshes, the group-send flag and
// history changes in the fields below.
class SmsMarketE2E : public ::testing::Test {
 protected:
  // 120 rows without addresses: name, company, mobile and trade only.
  SmsMarketE2E() : sim_(testing::MarketCatalogue(120, false)) {}
  void SetUp() override {
    sim_.Start();
    InstallErrorLog(&log_);
    T3GInfo login = sim::DemoLogin(folder_.dir());
    login.SMSService = 1;
    login.HasModule2 = "Y";
    TServerSettings settings = sim_.Settings();
    settings.CharLimit = "70";
    settings.MarkMin = 2;
    env_ = MakeSendEnv(login, settings, {1000ms, 3000ms});
    TfrmSMSMarket::Services s;
    // A copy gets the cut-off, so only the send services lose the provider; the selection window
    // keeps using env_ and can still search and fetch.
    TSendEnv env = env_;
    // reached_ is set by a derived fixture's constructor, which has finished before SetUp runs.
    if (reached_ >= 0) testing::CutOffSubmissions(env, reached_);
    FillProviderServices(s.Market.Send, env, mgr_);
    s.Market.Send.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return 1;
    };
    s.Market.Send.SetNavigationEnabled = [this](bool on) { navigation_ = on; };
    s.Market.Send.RefreshBalance = [this] { ++refreshes_; };
    s.Market.Send.SetGroupSendRunning = [this](bool on) { running_ = on; };
    s.Market.Send.SetHistoryChanged = [this] { history_ = true; };
    // The selection window as a user drives it: rows 10 to 30.
    s.Market.SelectNumbers = [this](const TMarketQuery& query) -> std::optional<std::string> {
      auto market = std::make_unique<TSMSDataMarket>([env = env_](std::stop_token stop) { return env.Bind(stop); },
                                                     "k3y!");
      TfrmuDataMarketSelect dialog(std::move(market), window_, nullptr,
                                   [this](const std::string& text, int, int) {
                                     boxes_.push_back(text);
                                     return 1;
                                   });
      dialog.StartQuery(query);
      dialog.show();
      if (!window_.RunUntil([&] { return !dialog.Busy(); })) return std::nullopt;
      dialog.edtStartNo->setText(QStringLiteral("10"));
      dialog.edtEndNo->setText(QStringLiteral("30"));
      dialog.btnBrowse->click();
      if (!window_.RunUntil([&] { return !dialog.Busy(); })) return std::nullopt;
      if (dialog.result() != QDialog::Accepted) return std::nullopt;
      return dialog.Numbers();
    };
    // The page takes the services; TearDown destroys it before the error log is uninstalled.
    page_ = std::make_unique<TfrmSMSMarket>(std::move(s), window_);
    page_->show();
  }
  void TearDown() override {
    page_.reset();
    InstallErrorLog(nullptr);
  }

  // Searches, takes rows 10 to 30, writes the text and sends; waits for
  // the page to settle.
  void SearchAndSend() {
    page_->edtConditions->setText(QStringLiteral("餐饮"));
    page_->btnQuery->click();
    page_->MemoInput->setPlainText(QStringLiteral("新品上市，欢迎光临"));
    page_->cboMark->setEditText(QStringLiteral("华彩"));
    // The boxes are cleared after the search and before the send, so only the send's boxes are
    // counted.
    boxes_.clear();
    page_->btnSend->click();
    // The page's send controller ends first; the manager's task and the return of navigation come
    // after it.
    ASSERT_TRUE(window_.RunUntil([this] { return !page_->Controller().Send().Busy(); }));
    ASSERT_TRUE(window_.RunUntil([this] { return !mgr_.Busy() && navigation_; }));
    // Callbacks posted at the end of the send are run before the test looks at the page.
    window_.RunPending();
  }
  std::vector<sim::TReceivedCall> Packets() {
    std::vector<sim::TReceivedCall> out;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation == "DoActionEx" && call.ActionCode == 100) out.push_back(call);
    }
    return out;
  }
  // The 21 numbers of rows 10 to 30, as the fetch returns them.
  static std::string Fetched() {
    std::vector<std::string> numbers;
    for (int row = 10; row <= 30; ++row) numbers.push_back(testing::Number(row));
    return JoinLines(numbers);
  }

  testing::UserFolder folder_;
  TErrorLog log_{folder_.dir() + "Error.Log"};
  sim::ProviderSimulator sim_;
  QueueDispatcher window_;
  TSendTaskThreadMgr mgr_{window_};
  TSendEnv env_;
  std::unique_ptr<TfrmSMSMarket> page_;
  std::vector<std::string> boxes_;
  // Submissions that reach the provider (-1 all): set before SetUp.
  int reached_ = -1;
  bool navigation_ = true;
  bool running_ = false;
  bool history_ = false;
  int refreshes_ = 0;
};

TEST_F(SmsMarketE2E, TheChosenRowsGoOutAsOneMarketingJob) {
  page_->edtConditions->setText(QStringLiteral("餐饮"));
  page_->btnQuery->click();
  const QAbstractItemModel* list = page_->ListNum->model();
  // 30 - 10 + 1 = 21 chosen rows.
  ASSERT_EQ(list->rowCount(), 21);
  for (int r = 0; r < 21; ++r) {
    const std::string number = testing::Number(10 + r);
    // The list masks each number as its first five digits, "****", then the rest from position 9.
    EXPECT_EQ(list->index(r, 0).data().toString().toStdString(), number.substr(0, 5) + "****" + number.substr(9));
  }
  EXPECT_EQ(page_->lbTotal->text(), QStringLiteral("已选客户: 21"));

  SearchAndSend();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].starts_with("一共提交21个号码，没有重复号码。您确认对选择的客户进行短信发送？")) << boxes_[0];
  const auto packets = Packets();
  ASSERT_EQ(packets.size(), 1u);
  // The packet carries the fetched numbers with a trailing "\r\n".
  EXPECT_EQ(packets[0].PacketNumbers, Fetched() + "\r\n");
  pugi::xml_document header;
  ASSERT_TRUE(header.load_string(packets[0].PacketHeader.c_str()));
  EXPECT_EQ(std::string(header.child("SMSInfo").child_value("Isdbm")), "1");

  db::Connection db = folder_.Open();
  auto st = db.Prepare("select sms_Type, TaskFile from v_SMS_SendNew order by rowid");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Text(0), "Market");
  const std::string task_file = testing::ReadFile(folder_.dir() + "sms/" + st.Text(1) + ".send");
  // The plain number is absent from the task file's text, yet TaskFileNumbers with true gives back
  // all 21.
  EXPECT_EQ(task_file.find(testing::Number(10)), std::string::npos);
  EXPECT_EQ(TaskFileNumbers(task_file, true), Fetched() + "\r\n");

  EXPECT_EQ(page_->lbTotalCount->text(), QString::fromUtf8(kSubmittedText));
  EXPECT_TRUE(page_->lbTotalCount->styleSheet().contains("0,128,0"));
  // A successful send empties the list; the balance is refreshed once.
  EXPECT_EQ(page_->ListNum->model()->rowCount(), 0);
  EXPECT_TRUE(history_);
  EXPECT_FALSE(running_);
  EXPECT_EQ(refreshes_, 1);
}

TEST_F(SmsMarketE2E, RefusalsOfTheProvider) {
  // Every packet is answered with code 200.
  sim_.SetRule("DoActionEx", 100, TReplyRule::AnswerCode(200));
  SearchAndSend();
  EXPECT_EQ(Packets().size(), 1u);
  EXPECT_FALSE(page_->lbTotalCount->text().isEmpty());
  EXPECT_TRUE(page_->lbTotalCount->styleSheet().contains("255,0,0"));
  EXPECT_EQ(page_->ListNum->model()->rowCount(), 21);  // bought numbers are kept for another try
  // The history is marked changed even when the provider refuses.
  EXPECT_TRUE(history_);

  // A credit line below the message count: the balance message and a
  // refresh, nothing sent, the list kept.
  sim_.ClearRules();
  sim_.ClearCalls();
  // A credit line of 2 on the first module is below the 21 numbers to send.
  sim::TSimAccount tight = sim_.Options().Accounts.front();
  tight.Modules[0].CreditLine = 2;
  sim_.SetAccount(tight);
  refreshes_ = 0;
  SearchAndSend();
  ASSERT_EQ(boxes_.size(), 1u);
  // The single box is not the send confirmation, so the check stopped the send before that point.
  EXPECT_FALSE(boxes_[0].starts_with("一共提交")) << boxes_[0];
  EXPECT_EQ(refreshes_, 1);
  EXPECT_TRUE(Packets().empty());
  EXPECT_EQ(page_->ListNum->model()->rowCount(), 21);
}

// The provider cannot be reached when the packet goes: nothing was sent,
// the page says why in red and keeps every bought number for another try.
class SmsMarketUnreachableE2E : public SmsMarketE2E {
 protected:
  // Set here so that SetUp cuts off every submission.
  SmsMarketUnreachableE2E() { reached_ = 0; }
};

TEST_F(SmsMarketUnreachableE2E, NothingLeftAndEveryNumberStays) {
  SearchAndSend();
  EXPECT_TRUE(Packets().empty());
  EXPECT_EQ(page_->lbTotalCount->text().toStdString(),
            "您的短信提交失败：无法连接到服务商\r\n已提交0个号码，未提交的21个号码留在发送列表中。");
  EXPECT_TRUE(page_->lbTotalCount->styleSheet().contains("255,0,0"));
  EXPECT_EQ(page_->ListNum->model()->rowCount(), 21);
}

// The provider took the packet but its answer was lost: the page does not
// call that a success, and the numbers leave the list, as a second send
// could reach them twice.
TEST_F(SmsMarketE2E, ALostAnswerIsToldAndTheNumbersLeaveTheList) {
  // The provider keeps the packet, then drops the connection before answering.
  sim_.SetRule("DoActionEx", 100, TReplyRule::TakeThenDrop());
  SearchAndSend();
  EXPECT_EQ(Packets().size(), 1u);
  EXPECT_EQ(page_->lbTotalCount->text().toStdString(), UncertainSendText(21));
  EXPECT_EQ(page_->ListNum->model()->rowCount(), 0);
  db::Connection db = folder_.Open();
  // The record is marked uncertain rather than sent or failed.
  EXPECT_EQ(testing::Scalar(db, "select IsSend from v_SMS_SendNew"), std::to_string(kIsSendUncertain));
}

}  // namespace
}  // namespace quillon
