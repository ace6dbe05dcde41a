// "选择号码": the customer picker. It lists the customers the caller's
// bound query returns, each with a tick; after OK the caller takes the
// ticked ones from Rows(). The rows live as long as the dialog.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>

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
  void TicksChanged();

 private:
  TSmsCustSelectList& rows_;
};

class TfrmSmsCustSelect : public QDialog {
 public:
  TfrmSmsCustSelect(TDataM& data, TCustQuery query, QString title, QWidget* parent = nullptr);
  ~TfrmSmsCustSelect() override;

  // Runs the query (on first show unless called before) and sets the caption.
  void Load();
  const TSmsCustSelectList& Rows() const { return rows_; }
  // The ticked customers (the caller reads them after OK).
  std::vector<TSMSSelectData> Selected() const { return rows_.TickedRows(); }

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

  TDataM& data_;
  TCustQuery query_;
  QString title_;
  bool loaded_ = false;
  TSmsCustSelectList rows_;
  TSmsCustSelectModel* model_ = nullptr;
};

}  // namespace quillon
