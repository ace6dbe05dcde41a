// The rows of the customer picker: the customers a caller's query returns,
// each with a tick, and what the picker's commands do to the ticks.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/config/records.h"
#include "core/db/sqlite.h"

namespace quillon {

class TDataM;

// Fixed statement text with "?" placeholders and the values bound to them,
// in order. The statement returns the t_PhoneList columns ID, GroupID,
// Cust_Name, PhoneNum, Cust_addr, Cust_Tel, Cust_Comp, Cust_Birth,
// Cust_EMail and Cust_Certi_ID.
struct TCustQuery {
  std::string Sql;
  db::Values Values;
};

// The picker's row reader: the customers with a number among the rows of a
// statement that returns the columns above, appended to `rows` unticked.
// Throws db::Error when the statement lacks a column or a row cannot be
// read.
class TCustRowReader {
 public:
  explicit TCustRowReader(db::Statement& st);
  // Appends at most `most` customers; false once the statement has no
  // further row.
  bool Read(std::vector<TSMSSelectData>& rows, std::size_t most);

 private:
  db::Statement& st_;
  std::array<int, 10> at_{};
};
void ReadCustRows(db::Statement& st, std::vector<TSMSSelectData>& rows);
// The same over a query run on `db`.
std::vector<TSMSSelectData> QueryCustomers(db::Connection& db, const TCustQuery& query);

class TSmsCustSelectList {
 public:
  TSmsCustSelectList() = default;
  // Hands its storage on to the next list (see Load).
  ~TSmsCustSelectList();
  TSmsCustSelectList(const TSmsCustSelectList&) = default;
  TSmsCustSelectList(TSmsCustSelectList&&) = default;
  TSmsCustSelectList& operator=(const TSmsCustSelectList&) = default;
  TSmsCustSelectList& operator=(TSmsCustSelectList&&) = default;

  // Runs the query on the user database: the customers with a number,
  // unticked, in the query's order. When it cannot run, false with `error`
  // set and the rows as they were; when reading its rows fails, false with
  // the rows read so far. The rows go into the storage of the last list
  // that went, when it was larger: pages fresh from the system cost more
  // than reading the rows.
  bool Load(TDataM& data, const TCustQuery& query, std::string* error = nullptr);
  // For rows that come in pieces: the list emptied, then each piece added
  // at its end. A piece comes ticked when "select all" (or an inversion of
  // "select none") was the last command on the whole list: those commands
  // stand for the rows still to come too.
  void Clear();
  void Append(std::vector<TSMSSelectData> rows);

  const std::vector<TSMSSelectData>& Rows() const { return rows_; }
  int Count() const { return static_cast<int>(rows_.size()); }
  int TickedCount() const { return ticked_; }
  bool Ticked(int row) const { return rows_.at(static_cast<size_t>(row)).Checked == 1; }

  void Toggle(int row);
  void SetAll(bool ticked);
  void Invert();

  // " 记录数：N条，已选择M条。" with a tick, " 记录数：N条。" without.
  std::string CounterText() const;
  // The ticked customers, in list order, handed over: moved out, never
  // copied (a group of a hundred thousand would hold the window), and the
  // list left empty.
  std::vector<TSMSSelectData> TakeTicked();

 private:
  std::vector<TSMSSelectData> rows_;
  int ticked_ = 0;
  bool incoming_ticked_ = false;  // the tick of rows appended from now on
};

}  // namespace quillon
