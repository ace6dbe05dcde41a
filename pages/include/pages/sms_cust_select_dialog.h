// "选择号码": the customer picker. It lists the customers the caller's
// bound query returns, each with a tick; after OK the caller takes the
// ticked ones (Selected()).
//
// The query runs on a worker with a connection of its own, and its rows
// reach the list in chunks, so that the window is never held by a large
// group; "确定" waits for the last of them.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>

#include <memory>

#include "pages/cust_select_list.h"

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;

namespace quillon {

class TDataM;
class TMyListview;

// The picker's rows for a list view: the tick (column 0, as a check state),
// "姓名" and "号码".
class TSmsCustSelectModel : public QAbstractTableModel {
 public:
  explicit TSmsCustSelectModel(TSmsCustSelectList& rows, QObject* parent = nullptr)
      : QAbstractTableModel(parent), rows_(rows) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Around a change of the rows themselves.
  void BeginReload() { beginResetModel(); }
  void EndReload() { endResetModel(); }
  // Around `count` rows appended at the end.
  void BeginAppend(int count) { beginInsertRows({}, rows_.Count(), rows_.Count() + count - 1); }
  void EndAppend() { endInsertRows(); }
  void TicksChanged();

 private:
  TSmsCustSelectList& rows_;
};

class TfrmSmsCustSelect : public QDialog {
 public:
  TfrmSmsCustSelect(TDataM& data, TCustQuery query, QString title, QWidget* parent = nullptr);
  ~TfrmSmsCustSelect() override;

  // Starts the query (on first show unless called before) and sets the
  // caption; the rows come while Loading().
  void Load();
  bool Loading() const;
  const TSmsCustSelectList& Rows() const { return rows_; }
  // The ticked customers, which the caller takes after OK: handed over
  // without a copy, so that the picker lists none of them afterwards.
  std::vector<TSMSSelectData> Selected();

  void SelectAll();
  void SelectNone();
  void Invert();
  void ToggleRow(int row);

  TMyListview* lstView = nullptr;
  QPushButton* btnCustSend = nullptr;
  QPushButton* btnCustTimeSend = nullptr;
  QCheckBox* chkSelect = nullptr;
  QMenu* popImport = nullptr;
  QLabel* pnlCount = nullptr;
  QLabel* lbCustListCount = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void TicksChanged();
  struct Chunk;
  struct Loader;
  void Take(Chunk chunk);

  TDataM& data_;
  TCustQuery query_;
  QString title_;
  bool loaded_ = false;
  TSmsCustSelectList rows_;
  TSmsCustSelectModel* model_ = nullptr;
  std::unique_ptr<Loader> loader_;  // stopped first
};

}  // namespace quillon
