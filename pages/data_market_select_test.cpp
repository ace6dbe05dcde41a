// The data market's selection window on the offscreen platform, over a
// data market served in memory.
#include "pages/data_market_select.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "core/services/service_error.h"
#include "core/ui/dispatcher.h"
#include "skin/skin_button.h"
#include "market_test_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using testing::FakeCatalogue;
using testing::FakeSoap;

class DataMarketSelectTest : public ::testing::Test {
 protected:
  // Builds a fresh dialog over the in-memory catalogue, starts a keyword search of 50-row pages
  // and waits until the first page has been handled; the loading hint must be visible before that
  // wait.
  std::unique_ptr<TfrmuDataMarketSelect> Open(int rows) {
    catalogue_.rows = rows;
    auto market = std::make_unique<TSMSDataMarket>(
        [this](std::stop_token) { return std::make_unique<FakeSoap>(catalogue_); }, "k3y!");
    auto dialog = std::make_unique<TfrmuDataMarketSelect>(std::move(market), window_, nullptr,
                                                          [this](const std::string& text, int, int) {
                                                            boxes_.push_back(text);
                                                            return 1;
                                                          });
    TMarketQuery query;
    query.AccessCode = "58";
    query.PageItems = kMarketPageItems;
    query.KeyWord = "餐饮";
    query.PageIndex = 1;
    dialog->StartQuery(query);
    dialog->show();
    EXPECT_TRUE(dialog->pnlHint->isVisible());
    Settle(*dialog);
    return dialog;
  }
  void Settle(TfrmuDataMarketSelect& dialog) {
    ASSERT_TRUE(window_.RunUntil([&] { return !dialog.Busy(); }));
  }
  // Same order as TPageButtons and MarketPageButtons: first, previous, next, last.
  static TPageButtons Buttons(const TfrmuDataMarketSelect& d) {
    return {d.wsbtnFirst->isEnabled(), d.wsbtnUp->isEnabled(), d.wsbtnNext->isEnabled(),
            d.wsbtnbtnend->isEnabled()};
  }
  // Display text of every row in one column of the list's model.
  static std::vector<QString> Column(const TfrmuDataMarketSelect& d, int column) {
    std::vector<QString> cells;
    const QAbstractItemModel* m = d.lvData->model();
    for (int r = 0; r < m->rowCount(); ++r) cells.push_back(m->index(r, column).data().toString());
    return cells;
  }

  QueueDispatcher window_;
  FakeCatalogue catalogue_;
  std::vector<std::string> boxes_;
};

TEST_F(DataMarketSelectTest, PagesThroughTheResultWithTheButtons) {
  auto d = Open(260);
  EXPECT_FALSE(d->pnlHint->isVisible());
  EXPECT_EQ(d->lblTotal->text(), QStringLiteral("共检索数据260条，本次选择从序号"));
  EXPECT_EQ(d->lbPageInfo->text(), QStringLiteral("页/6页"));
  EXPECT_EQ(d->wscbbPage->count(), 6);
  EXPECT_EQ(d->edtStartNo->text(), QStringLiteral("1"));
  // The range edits start on the whole result, 1 to 260, and the count label shows 260.
  EXPECT_EQ(d->edtEndNo->text(), QStringLiteral("260"));
  EXPECT_EQ(d->lblNumber->text(), QStringLiteral("(共计：260条)"));
  EXPECT_TRUE(d->btnBrowse->isEnabled());
  EXPECT_EQ(Buttons(*d), (TPageButtons{false, false, true, true}));
  EXPECT_EQ(Column(*d, 0).front(), QStringLiteral("1"));

  d->wsbtnbtnend->Click();
  Settle(*d);
  // The last page (index 5 of 6) disables first and previous, as MarketPageButtons(6, 5) gives.
  EXPECT_EQ(Buttons(*d), (TPageButtons{true, true, false, false}));
  EXPECT_EQ(Column(*d, 0), (std::vector<QString>{"251", "252", "253", "254", "255", "256", "257", "258", "259",
                                                  "260"}));
  d->wsbtnUp->Click();
  Settle(*d);
  EXPECT_EQ(Buttons(*d), (TPageButtons{true, true, true, true}));
  // Previous from page 6 shows page 5, which starts at row 201 and enables all four buttons.
  EXPECT_EQ(Column(*d, 0).front(), QStringLiteral("201"));

  // Pages asked for while one loads: the last one asked for is shown.
  d->wscbbPage->setCurrentIndex(1);
  // Combo index 2 is page 3, whose first row is 101.
  d->wscbbPage->setCurrentIndex(2);
  Settle(*d);
  EXPECT_EQ(Column(*d, 0).front(), QStringLiteral("101"));

  // No cell of any page shows a number in full.
  for (int page = 0; page < 6; ++page) {
    d->wscbbPage->setCurrentIndex(page);
    Settle(*d);
    const QAbstractItemModel* m = d->lvData->model();
    for (int r = 0; r < m->rowCount(); ++r) {
      for (int c = 0; c < m->columnCount(); ++c) {
        const QString cell = m->index(r, c).data().toString();
        for (int row = 1; row <= 260; ++row) {
          ASSERT_FALSE(cell.contains(QString::fromStdString(testing::Number(row)))) << cell.toStdString();
        }
      }
    }
  }
  EXPECT_EQ(Column(*d, 3).front(), QStringLiteral("13900****51"));
}

TEST_F(DataMarketSelectTest, RangeEditsClampCountAndConfirmWithEnter) {
  auto d = Open(120);
  d->edtStartNo->clear();
  QTest::keyClicks(d->edtStartNo, "0");
  // Typed values are clamped as ClampMarketRow does: 0 becomes 1 and 999 becomes the total 120.
  EXPECT_EQ(d->edtStartNo->text(), QStringLiteral("1"));
  d->edtEndNo->clear();
  QTest::keyClicks(d->edtEndNo, "999");
  EXPECT_EQ(d->edtEndNo->text(), QStringLiteral("120"));
  EXPECT_EQ(d->lblNumber->text(), QStringLiteral("(共计：120条)"));
  d->edtStartNo->clear();
  QTest::keyClicks(d->edtStartNo, "50");
  d->edtEndNo->clear();
  QTest::keyClicks(d->edtEndNo, "60");
  // The count is end − start + 1: 60 − 50 + 1 = 11; an end below the start leaves the label empty.
  EXPECT_EQ(d->lblNumber->text(), QStringLiteral("(共计：11条)"));
  d->edtEndNo->clear();
  QTest::keyClicks(d->edtEndNo, "4");
  EXPECT_EQ(d->lblNumber->text(), QString());

  // The checks of "确  定", each keeping the window open.
  struct Case {
    const char* start;
    const char* end;
    const char* message;
  } cases[] = {
      {"", "60", "请您输入开始序号！"},
      {"50", "", "请您输入结束序号！"},
      {"50", "40", "结束序号不能小于开始序号！"},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    d->edtStartNo->setText(QString::fromUtf8(c.start));
    d->edtEndNo->setText(QString::fromUtf8(c.end));
    // Each check must put up exactly its one message, start no fetch and leave the dialog open.
    d->btnBrowse->click();
    EXPECT_EQ(boxes_, std::vector<std::string>{c.message});
    EXPECT_FALSE(d->Busy());
    EXPECT_TRUE(d->isVisible());
  }

  // Enter in the start goes to the end; Enter in the end confirms.
  d->edtStartNo->setText(QStringLiteral("50"));
  d->edtEndNo->setText(QStringLiteral("60"));
  // The dialog must be the active window for hasFocus to report the edit that has focus.
  QApplication::setActiveWindow(d.get());
  d->edtStartNo->setFocus();
  QTest::keyClick(d->edtStartNo, Qt::Key_Return);
  EXPECT_TRUE(d->edtEndNo->hasFocus());
  EXPECT_FALSE(d->Busy());
  QTest::keyClick(d->edtEndNo, Qt::Key_Return);
  // Enter in the end edit confirms, so a fetch is under way at once.
  EXPECT_TRUE(d->Busy());
  Settle(*d);
  EXPECT_EQ(d->result(), QDialog::Accepted);
  std::vector<std::string> expected;
  for (int row = 50; row <= 60; ++row) expected.push_back(testing::Number(row));
  EXPECT_EQ(d->Numbers(), JoinLines(expected));
}

TEST_F(DataMarketSelectTest, APageThatFailsLeavesTheListAndTheComboOnThePageBefore) {
  auto d = Open(260);
  d->wsbtnNext->Click();
  Settle(*d);
  catalogue_.reply = [](int) -> std::string { throw TServiceError(TServiceError::Kind::Transport, "reset"); };
  d->wsbtnNext->Click();
  Settle(*d);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("网络"), std::string::npos) << boxes_[0];
  // The combo goes back to index 1, page 2, whose 50 rows from 51 stay in the list.
  EXPECT_EQ(d->wscbbPage->currentIndex(), 1);
  EXPECT_EQ(Buttons(*d), (TPageButtons{true, true, true, true}));
  EXPECT_EQ(Column(*d, 0).size(), 50u);
  EXPECT_EQ(Column(*d, 0).front(), QStringLiteral("51"));
  EXPECT_FALSE(d->pnlHint->isVisible());
}

TEST_F(DataMarketSelectTest, AnEmptyResultSaysSo) {
  auto d = Open(0);
  EXPECT_TRUE(d->pnlNoData->isVisible());
  EXPECT_EQ(d->pnlNoData->text(), QString::fromUtf8(kMarketNoDataText));
  // With no data the confirm button is off and all four page buttons are disabled, as
  // MarketPageButtons gives for zero pages.
  EXPECT_FALSE(d->btnBrowse->isEnabled());
  EXPECT_EQ(Buttons(*d), TPageButtons{});
  EXPECT_FALSE(d->pnlHint->isVisible());
}

TEST_F(DataMarketSelectTest, ScreenshotOnPageTwo) {
  auto d = Open(260);
  d->wsbtnNext->Click();
  Settle(*d);
  d->edtStartNo->setText(QStringLiteral("51"));
  d->edtEndNo->setText(QStringLiteral("100"));
  // setText does not emit textEdited, so it is emitted by hand for the count label to follow the
  // new range.
  emit d->edtEndNo->textEdited(d->edtEndNo->text());
  // Lay out what changed since the window was shown, as the event loop would.
  QApplication::processEvents();
  testing::SaveAndCheckScreenshot(*d, testing::ScreenshotDir() / "data-market-select.png");
}

// A page of contacts as the provider's data market holds them: long
// company names, telephone and fax numbers with their area codes, full
// addresses. Every column shows its texts whole.
TEST_F(DataMarketSelectTest, RealContactsShowWhole) {
  catalogue_.reply = [](int) {
    std::string items;
    const char* const cities[][4] = {{"深圳", "0755", "广东省深圳市南山区", "科技园南路"},
                                     {"北京", "010", "北京市朝阳区", "建国门外大街"},
                                     {"乌鲁木齐", "0991", "新疆维吾尔自治区乌鲁木齐市天山区", "解放南路"}};
    for (int row = 1; row <= 12; ++row) {
      // row % 3 cycles the rows through the three cities, so each city's long texts appear on four
      // rows.
      const auto& city = cities[row % 3];
      const std::string n = std::to_string(row);
      items += "<item><id>" + n + "</id><name>欧阳晓" + n + "</name><mobile>" + testing::Number(row) +
               "</mobile><tel>" + city[1] + "-8888000" + n + "</tel><fax>" + city[1] + "-6666000" + n +
               "</fax><comp>" + city[0] + "金穗餐饮管理有限公司</comp><addr>" + city[2] + city[3] + n +
               "号</addr></item>";
    }
    // One page of 12 records, matching the 12 items built above.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ActionInfo><ResultInfo><MsgCode>100</MsgCode>"
           "<MsgInfo>成功</MsgInfo></ResultInfo><TotalRecords>12</TotalRecords><TotalPages>1</TotalPages><Records>" +
           items + "</Records></ActionInfo>";
  };
  auto d = Open(12);
  QApplication::processEvents();
  ASSERT_EQ(d->lvData->model()->rowCount(), 12);
  testing::ExpectCellsWhole(*d->lvData);
  testing::ExpectTextsWhole(*d);
  testing::SaveAndCheckScreenshot(*d, testing::ScreenshotDir() / "data-market-select-contacts.png");
}

}  // namespace
}  // namespace quillon
