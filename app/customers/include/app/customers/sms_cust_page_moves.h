// What the address book page does with its customers beyond the single
// commands: copying and moving them between groups (by the menu or by
// dragging grid rows onto the tree), moving a group by dragging its node,
// the number, Excel, older-installation and Access imports and the ID-card
// analysis. The page makes one at its creation; it plugs into the page's
// hooks and widgets.
#pragma once

#include <QModelIndexList>
#include <QObject>
#include <QPersistentModelIndex>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QMimeData;

namespace quillon {

class Dispatcher;
class TCustomerMoves;
struct TGridCustomer;
class TNumberFileRead;
class TQueryRowsModel;
class TfrmSmsCust;

inline constexpr const char* kCertDoneText = "身份证批量分析完毕!";

// The grid rows of `indexes` as a drag carries them (app/customer_drag.h),
// in grid order.
QMimeData* CustomerRowsData(const TQueryRowsModel& rows, const QModelIndexList& indexes);

class TSmsCustMoves : public QObject {
 public:
  TSmsCustMoves(TfrmSmsCust& page, Dispatcher& dispatcher);
  ~TSmsCustMoves() override;

  // The dialogs; empty ones (the default) show the program's own.
  // The group picker with its hint line: the group's id and name.
  std::function<std::optional<std::pair<int, std::string>>()> ChooseGroup;
  // The number file; nothing when cancelled.
  std::function<std::optional<std::string>()> ChooseNumberFile;
  // The number import dialog with its label, group and numbers (one a
  // line); true after OK.
  std::function<bool(int group, const std::string& label, const std::string& numbers)> ImportNumbers;
  // The ID-card analysis with its group and label; true after OK.
  std::function<bool(int group, const std::string& label)> AnalyseCertificates;

  // A copy or move batch, or a number file being read.
  bool Running() const;
  // Closing the page: a batch stops and rolls back. (The program does not
  // close while a number file is read.)
  void Close();

  void MoveOrCopy(bool copy);
  void NumberImport();
  void ExcelImport();
  // The hidden older-installation (true) and Access imports.
  void OlderImport(bool older_installation);
  void CertAnalysis();

 private:
  // The selected grid rows in grid order.
  std::vector<TGridCustomer> SelectedCustomers() const;
  // The tree heard of a drop; what it starts waits until the drag ended.
  void Dropped(const QMimeData& data, const QModelIndex& target);
  void MoveGroup(const std::string& dragged_id, const QPersistentModelIndex& target);
  void RowsDropped(const std::string& payload, const QPersistentModelIndex& target);
  // While a batch runs: the tool bar, the menus, the edits and the drags
  // are off; the tree and the grid stay readable.
  void HoldCommands(bool on);
  bool eventFilter(QObject* watched, QEvent* event) override;

  TfrmSmsCust& page_;
  Dispatcher& dispatcher_;
  // The flags when the page has no context.
  std::atomic<bool> own_cancel_{true}, own_import_running_{false};
  bool holding_ = false;
  std::unique_ptr<TNumberFileRead> reader_;
  std::unique_ptr<TCustomerMoves> moves_;
};

}  // namespace quillon
