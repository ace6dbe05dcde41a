// The data market end to end: searches and number fetches of the
// selection window against the provider simulator.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <cstdio>

#include "core/config/error_log.h"
#include "core/config/strings.h"
#include "core/send/send_env.h"
#include "core/ui/dispatcher.h"
#include "skin/skin_button.h"
#include "pages/data_market_select.h"
#include "market_catalogue.h"
#include "send_test_support.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using sim::TReplyRule;

// Every test gets a simulator whose catalogue holds 260 rows with addresses, an error log
// installed for the test's length, and a dialog that Open builds; the dialog's message boxes go
// into boxes_ and are answered with 1, so none blocks the test.
class MarketE2E : public ::testing::Test {
 protected:
  // The tests expect 50 rows a page, so 260 rows make five full pages and a sixth of 10.
  MarketE2E() : sim_(testing::MarketCatalogue(260, true)) {}
  void SetUp() override {
    sim_.Start();
    // Installed so that a refused search's lines can be read back from Error.Log.
    InstallErrorLog(&log_);
  }
  void TearDown() override {
    // The dialog goes first, while the error log it may write to is still installed.
    dialog_.reset();
    InstallErrorLog(nullptr);
  }

  TfrmuDataMarketSelect& Open() {
    // Each Open builds a fresh environment from the demo login in the test's folder.
    const TSendEnv env = MakeSendEnv(sim::DemoLogin(folder_.dir()), sim_.Settings(), {1000ms, 3000ms});
    auto market = std::make_unique<TSMSDataMarket>([env](std::stop_token stop) { return env.Bind(stop); }, "k3y!");
    dialog_ = std::make_unique<TfrmuDataMarketSelect>(std::move(market), window_, nullptr,
                                                      [this](const std::string& text, int, int) {
                                                        boxes_.push_back(text);
                                                        return 1;
                                                      });
    // The keyword is the trade that every catalogue row carries, so the search finds all 260 rows,
    // starting at page 1.
    TMarketQuery query;
    query.AccessCode = sim_.Settings().AccessCode;
    query.AccountID = "A1001";
    query.PageItems = kMarketPageItems;
    query.KeyWord = "餐饮";
    query.PageIndex = 1;
    query.Fields = "id,name,sex,tel,mobile,fax,email,comp,duty,addr,web,desc,prod,keys";
    dialog_->StartQuery(query);
    dialog_->show();
    // Open returns only after the first search has settled.
    Settle();
    return *dialog_;
  }
  // An ASSERT here only returns from Settle; the test carries on with its next line.
  void Settle() { ASSERT_TRUE(window_.RunUntil([this] { return !dialog_->Busy(); })); }
  std::vector<sim::TReceivedCall> CallsOf(int action) {
    std::vector<sim::TReceivedCall> out;
    for (const auto& call : sim_.Calls()) {
      if (call.ActionCode == action) out.push_back(call);
    }
    return out;
  }
  // PageIndex and EndIndex of a 911 request.
  static std::pair<std::string, std::string> FetchPages(const sim::TReceivedCall& call) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_buffer(call.ActionBytes.data(), call.ActionBytes.size()));
    pugi::xml_node root = doc.document_element();
    return {root.child_value("PageIndex"), root.child_value("EndIndex")};
  }
  // The range is given as the 1-based serial numbers the list shows.
  void Confirm(int first, int last) {
    dialog_->edtStartNo->setText(QString::number(first));
    dialog_->edtEndNo->setText(QString::number(last));
    dialog_->btnBrowse->click();
    Settle();
  }

  testing::UserFolder folder_;
  TErrorLog log_{folder_.dir() + "Error.Log"};
  sim::ProviderSimulator sim_;
  QueueDispatcher window_;
  std::unique_ptr<TfrmuDataMarketSelect> dialog_;
  std::vector<std::string> boxes_;
};

TEST_F(MarketE2E, PagesThroughASearchAndAsksForEachPageOnce) {
  TfrmuDataMarketSelect& d = Open();
  EXPECT_EQ(d.wscbbPage->count(), 6);
  EXPECT_EQ(d.lblTotal->text(), QStringLiteral("共检索数据260条，本次选择从序号"));
  for (int page = 1; page <= 6; ++page) {
    d.wscbbPage->setCurrentIndex(page - 1);
    Settle();
    const QAbstractItemModel* m = d.lvData->model();
    ASSERT_EQ(m->rowCount(), page < 6 ? 50 : 10) << page;
    // Page 3, for example, must start at serial (3-1)*50+1 = 101 and end at 150.
    EXPECT_EQ(m->index(0, 0).data().toString(), QString::number((page - 1) * 50 + 1)) << page;
    EXPECT_EQ(m->index(m->rowCount() - 1, 0).data().toString(), QString::number((page - 1) * 50 + m->rowCount()));
    EXPECT_EQ(m->index(0, 1).data().toString(), QStringLiteral("公司%1").arg((page - 1) * 50 + 1));
    // The mobile column is masked: its first five digits, "****", then the two digits from
    // position 9.
    EXPECT_EQ(m->index(0, 3).data().toString().toStdString(), testing::Number((page - 1) * 50 + 1).substr(0, 5) + "****" +
                                                                   testing::Number((page - 1) * 50 + 1).substr(9, 2));
  }
  const size_t searches = CallsOf(910).size();
  // Open's search plus five page changes; selecting index 0 on page 1 asks nothing, so 1 + 5 = 6.
  EXPECT_EQ(searches, 6u);
  d.wsbtnFirst->Click();
  Settle();
  d.wsbtnNext->Click();
  Settle();
  // First and next revisit pages 1 and 2, which were already read, so no further search goes out.
  EXPECT_EQ(CallsOf(910).size(), searches);
}

TEST_F(MarketE2E, FetchesTheNumbersOfARange) {
  struct Case {
    int first, last;
    const char* page;
    const char* end;
  } cases[] = {{50, 60, "1", "2"}, {1, 50, "1", "1"}};
  for (const Case& c : cases) {
    // Clearing the calls lets each case count only its own fetch; Open replaces the previous
    // dialog.
    sim_.ClearCalls();
    Open();
    Confirm(c.first, c.last);
    const auto fetches = CallsOf(911);
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(FetchPages(fetches[0]), std::make_pair(std::string(c.page), std::string(c.end)));
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    std::vector<std::string> expected;
    for (int row = c.first; row <= c.last; ++row) expected.push_back(testing::Number(row));
    EXPECT_EQ(dialog_->Numbers(), JoinLines(expected));
  }
}

TEST_F(MarketE2E, ADroppedFetchKeepsTheWindowOpen) {
  TfrmuDataMarketSelect& d = Open();
  sim_.SetRule("DoActionEx", 911, TReplyRule::DropConnection());
  Confirm(10, 30);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].starts_with("号码获取失败")) << boxes_[0];
  EXPECT_TRUE(d.isVisible());
  EXPECT_NE(d.result(), QDialog::Accepted);
  EXPECT_TRUE(d.Numbers().empty());
  // The page is shown again, and a second try can succeed.
  EXPECT_EQ(d.lvData->model()->rowCount(), 50);
  // A default rule takes the place of the drop rule.
  sim_.SetRule("DoActionEx", 911, TReplyRule{});
  Confirm(10, 30);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // Rows 10 to 30 inclusive are 21 numbers.
  EXPECT_EQ(SplitTextLines(d.Numbers()).size(), 21u);
}

TEST_F(MarketE2E, ARefusedSearchShowsTheServersText) {
  sim_.SetRule("DoAction", 910, TReplyRule::AnswerCode(301, "帐户已停用"));
  TfrmuDataMarketSelect& d = Open();
  EXPECT_TRUE(d.pnlNoData->isVisible());
  EXPECT_EQ(d.pnlNoData->text(), QStringLiteral("帐户已停用"));
  EXPECT_FALSE(d.btnBrowse->isEnabled());
  const std::string log = testing::ReadFile(log_.Path());
  EXPECT_NE(log.find("数据营销,查询错误代码:301"), std::string::npos) << log;
  EXPECT_NE(log.find("数据营销,查询错误信息:帐户已停用"), std::string::npos) << log;
}

}  // namespace
}  // namespace quillon
