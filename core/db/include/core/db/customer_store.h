// The address book's statements: the customer-card labels, the customer
// groups and the customers themselves. Each routine takes the connection it
// runs on: the window thread's TDataM::ASQLite3DB(), or a worker's own
// connection for a batch.
//
// Every value reaches SQLite bound, so a quote, an apostrophe or a "%" in a
// name or text is stored as typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/records.h"
#include "core/db/sqlite.h"

namespace quillon {

// One customer, in the column order of t_PhoneList.
struct TCustInfo {
  int ID = 0;
  int GroupID = 0;
  std::string CustName, PhoneNum, CustGender, CustTel, CustAddr, CustHomeAdd, CustBirth, CustRemark, CustEMail,
      CustComp, CustCertiID;
  bool SendBirth = false;  // the automatic birthday greeting
  // Kept for the page that fills the record; never stored or loaded here.
  std::string Extra;
  std::string FieldValue1, FieldValue2, FieldValue3, FieldValue4, FieldValue5;
};

// Texts of ImportGroup's outcome.
inline constexpr const char* kSaveFailedRetry = "保存失败,请重试!";
inline constexpr const char* kGroupExistsFormat = "分组【%s】已经存在!";
inline constexpr const char* kAddGroupFailed = "添加分组信息失败,请重试!";

// --- Card labels (t_card_lable)

// Replaces the description of `field_name`, or adds the label when the
// field has none. False on a database error.
bool SaveCardLabel(db::Connection& db, std::string_view field_name, std::string_view description);
// The labels in table order; `labels` is emptied first. False on a database
// error (the labels read so far are kept).
bool LoadCardLabels(db::Connection& db, TFieldLabels& labels);
// Puts back the default descriptions of t_card_lable_tmp, all of them or
// none, and reloads `labels`. False when that fails.
bool CopyTmpCardLabels(db::Connection& db, TFieldLabels& labels);

// --- Groups (t_PhoneListGroup)

bool InsertGroup(db::Connection& db, int id, int parent_id, std::string_view name);
bool RenameGroup(db::Connection& db, int id, std::string_view name);
// Puts group `id` under `parent_id` (0: the top level). Refused (false,
// nothing changed) when the new parent is the group itself or one of its
// descendants, which would cut the subtree off every tree.
bool MoveGroup(db::Connection& db, int id, int parent_id);
// Deletes the group with every group below it and all their customers, in
// one transaction. False (nothing deleted) on an error, and for an id below
// 1: the tree's root is no group.
bool DeleteGroup(db::Connection& db, int id);
// The same inside the caller's transaction (a batch off the window
// thread); an error, and an id below 1, throw db::Error.
void DeleteGroupUnchecked(db::Connection& db, int id);
// DeleteGroup for every id of `ids` (decimal texts) in one transaction: an
// error, or a text that is no id, deletes none of them.
bool DeleteGroups(db::Connection& db, const std::vector<std::string>& ids);
// Whether a group has exactly this name. Errors give false.
bool GroupNameExists(db::Connection& db, std::string_view name);
// Every group name once, trimmed, sorted. Errors give what was read.
std::vector<std::string> ListGroupNames(db::Connection& db);
// Creates the group `name` under the top level with one customer per entry
// (name, number, birthday greeting on), all in one transaction. False with
// `message` set when the list is empty, the name is taken
// (kGroupExistsFormat), the group cannot be written (kAddGroupFailed), or a
// customer cannot be written (kSaveFailedRetry); then nothing is stored.
// `progress(done)` follows the customers written, every thousand and the
// last.
bool ImportGroup(db::Connection& db, const ArraySMSInfo& entries, std::string_view name, std::string& message,
                 const std::function<void(std::size_t done)>& progress = {});
// Called after a group was renamed, for the pages that keep group names of
// their own; nothing keeps any yet. Returns false.
bool NotifyGroupRenamed();

// --- Customers (t_PhoneList)

// Adds the customer to its group with a new id; texts trimmed, send_birth
// stored as "-1" or "0". False on a database error.
bool InsertCustomer(db::Connection& db, const TCustInfo& info);
// The same statement; a database error throws db::Error, so that it fails
// the caller's transaction.
void InsertCustomerUnchecked(db::Connection& db, const TCustInfo& info);
// InsertCustomerUnchecked for a batch: the statement is prepared once.
class TCustomerInserter {
 public:
  explicit TCustomerInserter(db::Connection& db);
  // As InsertCustomerUnchecked; a database error throws db::Error.
  void Insert(const TCustInfo& info);

 private:
  db::Statement insert_;
};
// Whether the group holds a customer with this number. Errors give false.
bool CustomerExists(db::Connection& db, std::string_view phone_num, std::string_view group_id);
// The customer with this id. False, with `info` cleared, when there is none
// or on an error. send_birth reads true for "-1" and for "true" in any
// letter case (other writers store "True"/"False").
bool LoadCustInfo(db::Connection& db, int id, TCustInfo& info);
// Whether the target group already holds a customer with the same trimmed
// name and number as customer `id` of group `group_id`; false when that
// customer does not exist. A database error throws db::Error.
bool CustomerInGroup(db::Connection& db, std::int64_t id, std::int64_t group_id, std::int64_t target_group_id);
// Whether the group holds a customer with exactly this name and number. A
// database error throws db::Error.
bool CustomerNamedInGroup(db::Connection& db, std::string_view name, std::string_view number,
                          std::int64_t group_id);
// Reads the customer's resident ID-card number and, when it is an 18-digit
// number whose check character is right, stores the trimmed number and,
// as asked, the birth date, the gender and the home region it gives.
// Returns whether the customer was updated: a missing customer or a number
// that does not check changes nothing and is no error. A database error
// throws db::Error.
bool FillCustomerFromCertId(db::Connection& db, int id, bool set_birth, bool set_gender, bool set_region);

}  // namespace quillon
