/*
 * Reads customer rows from a prepared query into TSMSSelectData and keeps them as a list the user
 * ticks. TCustRowReader finds its ten columns by name once; Read then steps the statement and
 * skips rows without a number. ReadCustRows drains a statement through it, and QueryCustomers and
 * TSmsCustSelectList::Load run a query that way. The list keeps `ticked_` equal to the number of
 * rows whose Checked is 1, and `incoming_ticked_` sets the tick that Append gives to new rows.
 * Storage passes between lists through the process-wide SpareRows: a list's destructor gives its
 * vector, and Clear takes the spare before a refill.
 */
#include "pages/cust_select_list.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <utility>

#include "core/db/data_module.h"

namespace quillon {
namespace {

// The storage of the largest list that went lately, emptied, for the next
// list to fill: a picker opened again over a large group writes its rows
// into pages it already has, rather than into fresh ones from the system,
// whose first touch costs more than the reading. Bounded, so that a huge
// list's storage is freed.
class SpareRows {
 public:
  // 64 << 20 is 67,108,864 bytes. A vector whose capacity times element size is larger than that
  // is refused by Give and freed with its owner.
  static constexpr std::size_t kMostBytes = std::size_t{64} << 20;

  // Never destroyed: a list may outlive any static object.
  static SpareRows& Get() {
    // The object is allocated and never deleted, so a list destroyed during static destruction
    // still finds it.
    static SpareRows* spare = new SpareRows;
    return *spare;
  }

  std::vector<TSMSSelectData> Take() {
    std::lock_guard lock(mutex_);
    // Leaves an empty vector behind, so two lists taking at once each get their own vector, and
    // one of them gets an empty one.
    return std::exchange(rows_, {});
  }

  void Give(std::vector<TSMSSelectData> rows) {
    // The size test needs no lock. clear() keeps the capacity, which is the part worth keeping.
    if (rows.capacity() * sizeof(TSMSSelectData) > kMostBytes) return;
    rows.clear();
    std::lock_guard lock(mutex_);
    // The smaller of the two goes when `rows` does.
    if (rows.capacity() > rows_.capacity()) rows_.swap(rows);
  }

 private:
  std::mutex mutex_;
  std::vector<TSMSSelectData> rows_;
};

}  // namespace

// Throws db::Error that names the first missing column, before any row is read. Where the columns
// stand in the SQL does not matter, only their names.
TCustRowReader::TCustRowReader(db::Statement& st) : st_(st) {
  static constexpr std::array<const char*, 10> kColumns = {"ID",        "GroupID",  "Cust_Name", "PhoneNum",
                                                           "Cust_addr", "Cust_Tel", "Cust_Comp", "Cust_Birth",
                                                           "Cust_EMail", "Cust_Certi_ID"};
  for (size_t i = 0; i < kColumns.size(); ++i) {
    at_[i] = st.ColumnIndex(kColumns[i]);
    if (at_[i] < 0) throw db::Error(SQLITE_ERROR, std::string("the query returns no column ") + kColumns[i]);
  }
}

// Appends to the end of `rows`. Returns true after exactly `most` rows that have a number were
// added, and false once the statement has no more rows, whatever it added before that.
bool TCustRowReader::Read(std::vector<TSMSSelectData>& rows, std::size_t most) {
  for (std::size_t read = 0; read < most;) {
    if (!st_.Step()) return false;
    std::string number = st_.Text(at_[3]);
    // The counter only grows after a row is added, so a skipped row does not use up any of `most`.
    if (number.empty()) continue;
    TSMSSelectData& row = rows.emplace_back();
    row.ID = st_.Text(at_[0]);
    row.GroupID = st_.Text(at_[1]);
    row.CustName = st_.Text(at_[2]);
    row.PhoneNum = std::move(number);
    row.CustAddr = st_.Text(at_[4]);
    row.CustTel = st_.Text(at_[5]);
    row.CustComp = st_.Text(at_[6]);
    row.CustBirth = st_.Text(at_[7]);
    row.CustEMail = st_.Text(at_[8]);
    row.CustCertiID = st_.Text(at_[9]);
    ++read;
  }
  return true;
}

void ReadCustRows(db::Statement& st, std::vector<TSMSSelectData>& rows) {
  TCustRowReader reader(st);
  // With SIZE_MAX, a single Read runs to the end of the statement and returns false, so the loop
  // body stays empty.
  while (reader.Read(rows, SIZE_MAX)) {
  }
}

std::vector<TSMSSelectData> QueryCustomers(db::Connection& db, const TCustQuery& query) {
  db::Statement st = db.Prepare(query.Sql);
  st.BindAll(query.Values);
  std::vector<TSMSSelectData> rows;
  ReadCustRows(st, rows);
  return rows;
}

// The statement is opened before Clear, so a query that cannot be prepared keeps the old rows. A
// db::Error raised while reading, such as a missing column, comes after Clear and leaves the list
// empty or only partly filled, with the message in `error`.
bool TSmsCustSelectList::Load(TDataM& data, const TCustQuery& query, std::string* error) {
  auto st = data.OpenSQL(query.Sql, query.Values, error);
  if (!st) return false;
  Clear();
  try {
    ReadCustRows(*st, rows_);
  } catch (const db::Error& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

// Give clears the rows, so the ticks they carry do not reach the next list.
TSmsCustSelectList::~TSmsCustSelectList() { SpareRows::Get().Give(std::move(rows_)); }

void TSmsCustSelectList::Clear() {
  rows_.clear();
  ticked_ = 0;
  incoming_ticked_ = false;
  // Keeps whichever vector is larger. Example: with this list empty and a spare of capacity 1000,
  // the spare becomes rows_, and the empty vector goes back to Give, which keeps the larger of it
  // and the now-empty slot.
  std::vector<TSMSSelectData> spare = SpareRows::Get().Take();
  if (spare.capacity() > rows_.capacity()) {
    rows_.swap(spare);
  }
  SpareRows::Get().Give(std::move(spare));
}

void TSmsCustSelectList::Append(std::vector<TSMSSelectData> rows) {
  // Example: after SetAll(true), appending 3 rows ticks all 3 and adds 3 to ticked_.
  const int tick = incoming_ticked_ ? 1 : 0;
  for (TSMSSelectData& r : rows) r.Checked = tick;
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  // rows.size() still counts the moved-from elements, so it equals the number of rows just
  // appended.
  ticked_ += tick * static_cast<int>(rows.size());
}

void TSmsCustSelectList::Toggle(int row) {
  // at() throws std::out_of_range for a row outside the list, and the count is then left
  // unchanged.
  TSMSSelectData& r = rows_.at(static_cast<size_t>(row));
  r.Checked = r.Checked == 1 ? 0 : 1;
  ticked_ += r.Checked == 1 ? 1 : -1;
}

void TSmsCustSelectList::SetAll(bool ticked) {
  incoming_ticked_ = ticked;
  for (TSMSSelectData& r : rows_) r.Checked = ticked ? 1 : 0;
  ticked_ = ticked ? Count() : 0;
}

void TSmsCustSelectList::Invert() {
  incoming_ticked_ = !incoming_ticked_;
  for (TSMSSelectData& r : rows_) r.Checked = r.Checked == 1 ? 0 : 1;
  // Example: 4 rows with 1 ticked give 4 - 1 = 3 ticked after the flip.
  ticked_ = Count() - ticked_;
}

std::string TSmsCustSelectList::CounterText() const {
  // With nothing ticked, the selected part is left out, for example " 记录数：4条。".
  std::string text = " 记录数：" + std::to_string(Count()) + "条";
  if (ticked_ > 0) text += "，已选择" + std::to_string(ticked_) + "条";
  return text + "。";
}

std::vector<TSMSSelectData> TSmsCustSelectList::TakeTicked() {
  // Every row ticked (a group's "选择全部"): the list itself is the answer.
  if (ticked_ < Count()) {
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [](const TSMSSelectData& r) { return r.Checked != 1; }),
                rows_.end());
  }
  // The list is left empty and unticked. Its storage goes with the returned vector and does not go
  // to SpareRows.
  ticked_ = 0;
  incoming_ticked_ = false;
  return std::exchange(rows_, {});
}

}  // namespace quillon
