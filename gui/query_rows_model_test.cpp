#include "gui/query_rows_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "db_test_util.h"

namespace quillon {
namespace {

// A scratch database with a table of `rows` numbered rows, and a model over
// it whose chunks go through a queue the test drains.
class QueryRowsModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = db::Connection::Open(path_);
    db.Execute("create table t (id integer, name text, score real, raw blob, note text)");
    db::Transaction tx(db);
    auto insert = db.Prepare("insert into t values (?, ?, ?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
      insert.BindAll({i, "客户" + std::to_string(i), i + 0.5, db::Blob{"b" + std::to_string(i)}, nullptr});
      insert.Execute();
    }
    tx.Commit();
  }

  std::unique_ptr<TQueryRowsModel> MakeModel() {
    auto model = std::make_unique<TQueryRowsModel>(
        [this] {
          ++opened_;
          return db::Connection::Open(path_, db::OpenMode::ReadOnly);
        },
        window_);
    tester_ = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
    return model;
  }

  // Drains the window thread's queue until the model has ended its load.
  bool WaitLoaded(TQueryRowsModel& model) {
    return window_.RunUntil([&] { return !model.IsLoading(); }, std::chrono::seconds(20));
  }

  static constexpr int kRows = 20000;
  testing::TempDir dir_;
  std::string path_ = dir_ / "rows.db";
  QueueDispatcher window_;
  std::atomic<int> opened_ = 0;
  std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_F(QueryRowsModelTest, RowsArriveInChunksAndTheCountComesAtTheEnd) {
  auto model = MakeModel();
  model->SetColumns({{"NAME", "名称"}, {"Id", "编号"}});
  QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
  QSignalSpy loaded(model.get(), &TQueryRowsModel::loaded);
  model->Load("select * from t where id >= ? order by id", {10});
  ASSERT_TRUE(WaitLoaded(*model));

  EXPECT_GT(inserted.count(), 1) << "the rows came in one piece";
  ASSERT_EQ(loaded.count(), 1);
  EXPECT_EQ(loaded.at(0).at(0).toInt(), kRows - 10);
  EXPECT_EQ(model->rowCount(), kRows - 10);
  ASSERT_EQ(model->columnCount(), 2);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("名称"));
  EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("客户10"));
  EXPECT_EQ(model->index(kRows - 11, 1).data().toString(), QString::number(kRows - 1));
  // A column that is not shown stays readable by name.
  EXPECT_EQ(model->Text(5, "SCORE"), "15.5");
}

TEST_F(QueryRowsModelTest, EveryKindOfValueShowsAsTextAndNullStaysApart) {
  auto model = MakeModel();
  model->Load("select id, name, score, raw, note, '' as empty from t where id = 7");
  ASSERT_TRUE(WaitLoaded(*model));
  ASSERT_EQ(model->rowCount(), 1);
  const struct {
    const char* column;
    std::optional<std::string> value;
  } cases[] = {{"id", "7"}, {"name", "客户7"}, {"score", "7.5"}, {"raw", "b7"}, {"note", std::nullopt}, {"empty", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    const auto value = model->Field(0, c.column);
    EXPECT_EQ(value.has_value(), c.value.has_value());
    if (value && c.value) {
      EXPECT_EQ(*value, *c.value);
    }
    const int column = model->FieldIndex(c.column);
    EXPECT_EQ(model->index(0, column).data().isNull(), !c.value.has_value());
  }
  EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("raw"));
  EXPECT_FALSE(model->Field(0, "missing").has_value());
}

TEST_F(QueryRowsModelTest, ASecondLoadShowsOnlyItsOwnRows) {
  auto model = MakeModel();
  QSignalSpy loaded(model.get(), &TQueryRowsModel::loaded);
  model->Load("select id from t order by id");
  // The first load's worker has sent chunks that the window has not taken.
  ASSERT_TRUE(window_.RunUntil([&] { return model->rowCount() > 0; }));
  model->Load("select id from t where id < ? order by id desc", {3});
  ASSERT_TRUE(WaitLoaded(*model));
  window_.RunPending();

  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->Text(0, "id"), "2");
  EXPECT_EQ(model->Text(2, "id"), "0");
  ASSERT_EQ(loaded.count(), 1);
  EXPECT_EQ(loaded.at(0).at(0).toInt(), 3);
}

TEST_F(QueryRowsModelTest, AFailingStatementIsReportedNotShownAsEmpty) {
  auto model = MakeModel();
  QSignalSpy failed(model.get(), &TQueryRowsModel::failed);
  QSignalSpy loaded(model.get(), &TQueryRowsModel::loaded);
  model->Load("select id from no_such_table");
  ASSERT_TRUE(WaitLoaded(*model));
  ASSERT_EQ(failed.count(), 1);
  EXPECT_TRUE(failed.at(0).at(0).toString().contains(QStringLiteral("no_such_table")));
  EXPECT_EQ(loaded.count(), 0);
}

TEST_F(QueryRowsModelTest, StopKeepsTheRowsShownAndDropsLateChunks) {
  auto model = MakeModel();
  model->Load("select id from t order by id");
  ASSERT_TRUE(window_.RunUntil([&] { return model->rowCount() > 0; }));
  model->Stop();
  const int shown = model->rowCount();
  window_.RunPending();
  EXPECT_FALSE(model->IsLoading());
  EXPECT_EQ(model->rowCount(), shown);
  EXPECT_LT(shown, kRows);

  model->RemoveRow(0);
  EXPECT_EQ(model->rowCount(), shown - 1);
  EXPECT_EQ(model->Text(0, "id"), "1");
  model->Clear();
  EXPECT_EQ(model->rowCount(), 0);
}

// Rows lie packed in shared blocks that later loads reuse: every value of
// rows of every width (empty, short, long, longer than a block, NULL) must
// come back intact, in two models loading side by side and after a reload
// that takes over the blocks of the rows it drops.
TEST_F(QueryRowsModelTest, RowsOfEveryWidthKeepTheirValuesAcrossBlocksAndReloads) {
  {
    auto db = db::Connection::Open(path_);
    db.Execute("create table wide (id integer, body text, tail text)");
    db::Transaction tx(db);
    auto insert = db.Prepare("insert into wide values (?, ?, ?)");
    for (int i = 0; i < 3000; ++i) {
      // Widths from none to a few kilobytes, and now and then one longer
      // than a block of rows.
      const std::size_t width = i % 997 == 5 ? (std::size_t{3} << 20) / 2 : (static_cast<std::size_t>(i) * 7919) % 4000;
      insert.BindAll({i, std::string(width, static_cast<char>('a' + i % 26)),
                      i % 3 == 0 ? db::Value(nullptr) : db::Value("尾" + std::to_string(i))});
      insert.Execute();
    }
    tx.Commit();
  }
  const auto check = [](const TQueryRowsModel& model, bool descending) {
    ASSERT_EQ(model.RowCount(), 3000);
    for (int row = 0; row < model.RowCount(); ++row) {
      const int i = descending ? 2999 - row : row;
      SCOPED_TRACE(i);
      ASSERT_EQ(model.Text(row, "id"), std::to_string(i));
      const std::size_t width = i % 997 == 5 ? (std::size_t{3} << 20) / 2 : (static_cast<std::size_t>(i) * 7919) % 4000;
      const auto body = model.Field(row, "body");
      ASSERT_TRUE(body.has_value());
      ASSERT_EQ(body->size(), width);
      ASSERT_EQ(body->find_first_not_of(static_cast<char>('a' + i % 26)), std::string_view::npos);
      const auto tail = model.Field(row, "tail");
      ASSERT_EQ(tail.has_value(), i % 3 != 0);
      if (tail) {
        ASSERT_EQ(*tail, "尾" + std::to_string(i));
      }
    }
  };
  auto ascending = MakeModel();
  TQueryRowsModel descending([this] { return db::Connection::Open(path_, db::OpenMode::ReadOnly); }, window_);
  ascending->Load("select * from wide order by id");
  descending.Load("select * from wide order by id desc");
  ASSERT_TRUE(
      window_.RunUntil([&] { return !ascending->IsLoading() && !descending.IsLoading(); }, std::chrono::seconds(20)));
  check(*ascending, false);
  check(descending, true);

  // The reload writes into the blocks the first load's rows are dropped
  // from; the other model's rows stay untouched meanwhile.
  ascending->Load("select * from wide order by id desc");
  ASSERT_TRUE(WaitLoaded(*ascending));
  check(*ascending, true);
  check(descending, true);
  ascending->Clear();
  descending.Load("select * from wide order by id");
  ASSERT_TRUE(WaitLoaded(descending));
  check(descending, false);
}

// A query that would run for minutes ends at once when the model goes: its
// worker is interrupted inside the statement, and what it queued is
// harmless afterwards.
TEST_F(QueryRowsModelTest, DestroyedInTheMiddleOfASlowQuery) {
  auto model = MakeModel();
  model->Load(
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000000) "
      "select count(*) from n, t");
  tester_.reset();
  const auto start = std::chrono::steady_clock::now();
  model.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  window_.RunPending();

  // And in the middle of sending rows.
  model = MakeModel();
  model->Load("select * from t");
  ASSERT_TRUE(window_.RunUntil([&] { return model->rowCount() > 0; }));
  tester_.reset();
  model.reset();
  window_.RunPending();
}

}  // namespace
}  // namespace quillon
