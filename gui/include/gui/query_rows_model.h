// A table model over the rows of one bound statement, for every grid whose
// query can be large (the send history, the receive box, the address book).
//
// The statement runs on a worker thread, on a connection of its own from
// the opener it is given; its rows reach the window thread in small chunks
// through the Dispatcher, so the window never waits for the query and never
// holds still while a chunk goes in. Values stay UTF-8 (NULL kept apart from
// empty text) and become QString only for the view. Rows lie one after
// another in large blocks of memory, and the blocks of rows that are dropped
// serve the next load: a large list costs neither an allocation per row nor,
// loaded again, fresh pages from the system.
//
// Columns are chosen by result-column name, letter case ignored, each with
// its caption; every column of the result stays readable by name, shown or
// not (a page reads ids from rows it does not display).
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/db/sqlite.h"
#include "core/ui/dispatcher.h"

namespace quillon {

class TQueryRowsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Opens the connection a load runs on; called on the worker.
  using Opener = std::function<db::Connection()>;

  struct Column {
    std::string Name;  // result-column name, letter case ignored
    QString Caption;
  };

  // Roles other than the display text (background, colour, check state...):
  // asked for each shown cell; an invalid QVariant leaves the default.
  using RoleHook = std::function<QVariant(const TQueryRowsModel&, int row, int column, int role)>;

  TQueryRowsModel(Opener opener, Dispatcher& dispatcher, QObject* parent = nullptr);
  // Stops the worker and waits for it (a running query is interrupted).
  ~TQueryRowsModel() override;

  // The shown columns, in order. Without it every result column is shown,
  // captioned with its name.
  void SetColumns(std::vector<Column> columns);
  void SetRoleHook(RoleHook hook);

  // Replaces the rows with those of `sql` bound with `values`. A load still
  // running is stopped, and whatever it had sent and not yet shown is
  // dropped.
  void Load(std::string sql, db::Values values = {});
  // Stops a running load; the rows already shown stay.
  void Stop();
  // Stops any load and removes every row.
  void Clear();
  void RemoveRow(int row);

  bool IsLoading() const { return loading_; }
  int RowCount() const { return static_cast<int>(store_.Rows.size()); }

  // The column of the result named `name` (letter case ignored), -1 when
  // the result has none (or nothing was loaded yet).
  int FieldIndex(std::string_view name) const;
  // A value of a row by result-column name or index: nullopt for NULL or
  // an unknown column. The view is valid until the rows change.
  std::optional<std::string_view> Field(int row, int field) const;
  std::optional<std::string_view> Field(int row, std::string_view name) const;
  // The same as text; NULL and unknown columns give empty text.
  std::string Text(int row, std::string_view name) const;

  // QAbstractTableModel
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // Every row is offered as soon as it arrives: a grid export that fetches
  // "everything" takes exactly what is loaded.
  bool canFetchMore(const QModelIndex&) const override { return false; }

 signals:
  void loading();
  void loaded(int rows);
  void failed(const QString& message);

 private:
  // One row, inside a block: the end offset of each value (top bit set for
  // NULL), then the bytes of every value one after another. A block may
  // hold the rows of several chunks; it lives while any of them is held.
  using Block = std::shared_ptr<char>;
  // The rows and the blocks their bytes lie in. A deque: a growing list
  // never moves what it holds, however long.
  struct Store {
    std::deque<const char*> Rows;
    std::vector<Block> Blocks;
  };
  struct Chunk;

  void Retire();
  void Take(std::uint64_t generation, Chunk chunk);
  void MapColumns();
  static void Run(std::stop_token stop, Opener opener, std::string sql, db::Values values, std::uint64_t generation,
                  Dispatcher& dispatcher, QPointer<TQueryRowsModel> model, Store discard);

  Opener opener_;
  Dispatcher& dispatcher_;
  std::vector<Column> columns_;
  RoleHook role_hook_;
  std::vector<std::string> fields_;  // result-column names of the last load
  std::vector<int> shown_;           // shown column -> field index, -1 when missing
  Store store_;
  std::uint64_t generation_ = 0;
  bool loading_ = false;
  std::jthread worker_;
};

}  // namespace quillon
