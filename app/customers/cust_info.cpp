/*
 * Backs the customer card dialog: TCustInfoCard holds the data module, the shared field labels,
 * the operator prefixes and the setup, and reaches the dialog only through TCustInfoView. Free
 * helpers turn a stored TCustInfo into editor entries, check a typed birth date into a yyyy-mm-dd
 * text, and fill the gender and birth date from a certificate number. Save checks the entries,
 * refuses a name and number already present in the group, then updates the opened row or inserts a
 * new one. Once a row has been inserted, record_id_ holds its id, so later saves update it. The
 * label methods read and write the free-field captions in the database and publish the label table
 * through labels_.
 */
#include "app/customers/cust_info.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <utility>

#include "core/config/strings.h"
#include "core/config/text_routines.h"
#include "core/db/customer_table.h"
#include "core/db/data_module.h"
#include "core/db/mobile_area.h"
#include "kzcommon/certid.h"

namespace quillon {
namespace {

// Eighteen placeholders with the id last; Save's update binds its values in exactly this order.
constexpr const char* kUpdateCustomer =
    "update t_phoneList set cust_name = ?, send_birth = ?, phonenum = ?, cust_addr = ?, cust_tel = ?,"
    " cust_comp = ?, cust_certi_id = ?, cust_gender = ?, cust_birth = ?, cust_homeadd = ?, cust_email = ?,"
    " cust_remark = ?, Field_Value1 = ?, Field_Value2 = ?, Field_Value3 = ?, Field_Value4 = ?, Field_Value5 = ?"
    " where id = ?";

// Nineteen columns with the id first, in a different order from the update, so the insert's value
// list in Save must follow this order.
constexpr const char* kInsertCustomer =
    "INSERT INTO t_phonelist (id, groupid, cust_name, phonenum, cust_gender, cust_tel, cust_addr, cust_homeadd,"
    " cust_birth, cust_remark, cust_email, cust_comp, cust_certi_id, send_birth, Field_Value1, Field_Value2,"
    " Field_Value3, Field_Value4, Field_Value5) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// An empty text is not all digits, so DigitsValue returns the fallback for it.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of a text of digits; `fallback` for anything else.
int DigitsValue(std::string_view text, int fallback) {
  // E.g. "07" gives 7, while "7a" and "" give the fallback.
  return AllDigits(text) ? ToIntDef(text, fallback) : fallback;
}

// Every free-text entry is stored trimmed.
std::string V(std::string_view text) { return std::string(Trim(text)); }

}  // namespace

// Index 0 gives "field_value1", which the label lookups compare with stored field names ignoring
// ASCII case.
std::string FreeFieldName(int index) { return "field_value" + std::to_string(index + 1); }

// The birth date is split into three editor texts with FormatDateText; a stored text it cannot
// format leaves those editors empty, a case Save checks for.
TCardEntries EntriesOf(const TCustInfo& info) {
  TCardEntries e;
  e.Name = info.CustName;
  e.Mobile = info.PhoneNum;
  e.Address = info.CustAddr;
  e.Telephone = info.CustTel;
  e.Company = info.CustComp;
  e.CertId = info.CustCertiID;
  e.Gender = info.CustGender;
  e.Year = FormatDateText(info.CustBirth, "yyyy");
  e.Month = FormatDateText(info.CustBirth, "mm");
  e.Day = FormatDateText(info.CustBirth, "dd");
  e.HomeAddress = info.CustHomeAdd;
  e.Email = info.CustEMail;
  e.Remark = info.CustRemark;
  e.Custom = {info.FieldValue1, info.FieldValue2, info.FieldValue3, info.FieldValue4, info.FieldValue5};
  e.SendBirth = info.SendBirth;
  return e;
}

// All three parts empty is accepted with an empty Date. Missing parts are reported year first,
// then month, then day, and only then are the values checked. The last day comes from std::chrono
// for that year and month, so 2023 with month 2 allows up to 28 and 2024 allows 29.
TBirthDateCheck CheckBirthDate(std::string_view year_text, std::string_view month_text, std::string_view day_text) {
  const std::string_view year = Trim(year_text), month = Trim(month_text), day = Trim(day_text);
  auto fail = [](const char* message, TCardField field) { return TBirthDateCheck{false, {}, message, field}; };
  if (year.empty() && month.empty() && day.empty()) return {};
  if (year.empty()) return fail(kCardYearMissing, TCardField::kYear);
  if (month.empty()) return fail(kCardMonthMissing, TCardField::kMonth);
  if (day.empty()) return fail(kCardDayMissing, TCardField::kDay);
  // The INT_MAX fallback makes a year that is not all digits fail the 2999 limit.
  const int y = DigitsValue(year, INT_MAX);
  if (y >= 2999) return fail(kCardYearInvalid, TCardField::kYear);
  const int m = DigitsValue(month, 0);
  if (m < 1 || m > 12) return fail(kCardMonthInvalid, TCardField::kMonth);
  const int d = DigitsValue(day, 0);
  const unsigned last =
      static_cast<unsigned>((std::chrono::year(y) / std::chrono::month(static_cast<unsigned>(m)) / std::chrono::last).day());
  if (d < 1 || static_cast<unsigned>(d) > last) return fail(kCardDayInvalid, TCardField::kDay);
  TBirthDateCheck ok;
  // The year as four digits, whatever zeros were typed before it: a date
  // text other readers of the column can take.
  char four_digits[16];
  std::snprintf(four_digits, sizeof four_digits, "%04d", y);
  // A year of 990 is written as "0990".
  ok.Date = std::string(four_digits) + "-" + TwoDigits(std::to_string(m)) + "-" + TwoDigits(std::to_string(d));
  return ok;
}

// Used only when the certificate library reports the expected check state and a ten-character
// birth date; the year, month and day are cut from positions 0–3, 5–6 and 8–9.
std::optional<TCertIdFill> CertIdFill(std::string_view number) {
  std::optional<kz::TCertIDDetailInfo> info = kz::GetCertIDDetailInfo(Trim(number));
  if (!info || info->CheckState != "校验正确" || info->BirthDate.size() != 10) return std::nullopt;
  return TCertIdFill{info->Gender, info->BirthDate.substr(0, 4), info->BirthDate.substr(5, 2),
                     info->BirthDate.substr(8, 2), info->RegionName};
}

// Outside add mode the opened row's id, name, number and stored birth date are kept. In add mode
// record_id_ stays empty, so the first Save inserts.
TCustInfoCard::TCustInfoCard(TDataM& data, Shared<TFieldLabels>& labels, TOperatorPrefixes prefixes,
                             TCustInfoSetup setup, TCustInfoView& view)
    : data_(data),
      labels_(labels),
      prefixes_(std::move(prefixes)),
      setup_(std::move(setup)),
      view_(view),
      files_(data.UserDir()),
      area_(SectMobileAreaLookup(data.ASQLite3DBSect())) {
  if (setup_.Mode != TCardMode::kAdd) {
    record_id_ = std::to_string(setup_.Info.ID);
    opened_name_ = setup_.OpenedName;
    opened_number_ = setup_.OpenedNumber;
    stored_birth_ = setup_.Info.CustBirth;
  }
}

TCardEntries TCustInfoCard::InitialEntries() const {
  return setup_.Mode == TCardMode::kAdd ? TCardEntries{} : EntriesOf(setup_.Info);
}

bool TCustInfoCard::CloseAfterSaveSetting() const {
  return files_.ReadUserConfigFlag("CustSaveClose", "Notice") == "1";
}

// A blank number gives nullopt without any lookup.
std::optional<std::string> TCustInfoCard::MobileArea(std::string_view number) const {
  const std::string_view trimmed = Trim(number);
  if (trimmed.empty()) return std::nullopt;
  return GetMobileArea(trimmed, area_);
}

// A blank number is ignored. A valid one fills the view. An invalid one is reported and refocused
// only when the card can be edited.
void TCustInfoCard::CertIdLeft(std::string_view number) {
  if (Trim(number).empty()) return;
  if (std::optional<TCertIdFill> fill = CertIdFill(number)) {
    view_.ApplyCertIdFill(*fill);
  } else if (!ReadOnly()) {
    view_.Alert(kCardCertIdInvalid);
    view_.FocusField(TCardField::kCertId);
  }
}

// Each caption defaults to "自定义字段" plus its 1-based index unless the freshly loaded table has a
// matching field name, and the first match wins. The loaded table replaces labels_ even when it is
// empty.
std::array<std::string, kCardFreeFields> TCustInfoCard::ReloadLabels() {
  TFieldLabels table;
  LoadCardLabels(data_.ASQLite3DB(), table);
  std::array<std::string, kCardFreeFields> captions;
  for (int i = 0; i < kCardFreeFields; ++i) {
    captions[i] = "自定义字段" + std::to_string(i + 1);
    for (const TFieldLabel& label : table) {
      if (EqualsIgnoringAsciiCase(label.FieldName, FreeFieldName(i))) {
        captions[i] = label.Description;
        break;
      }
    }
  }
  labels_.Set(std::move(table));
  return captions;
}

// Refused without the rename right, for an index out of range, or for blank text. The database is
// written first, and labels_ changes only after that write succeeded, by replacing the matching
// entry or appending a new one.
bool TCustInfoCard::RenameLabel(int index, std::string_view text) {
  if (!CanRenameLabels() || index < 0 || index >= kCardFreeFields || Trim(text).empty()) return false;
  const std::string field = FreeFieldName(index);
  if (!SaveCardLabel(data_.ASQLite3DB(), field, text)) {
    view_.Alert(kSaveFailedRetry);
    return false;
  }
  labels_.Update([&](TFieldLabels& table) {
    for (TFieldLabel& label : table) {
      if (EqualsIgnoringAsciiCase(label.FieldName, field)) {
        label = {field, std::string(text)};
        return;
      }
    }
    table.push_back({field, std::string(text)});
  });
  return true;
}

// labels_ is left unchanged when the copy fails.
bool TCustInfoCard::RestoreDefaultLabels() {
  TFieldLabels table;
  if (!CopyTmpCardLabels(data_.ASQLite3DB(), table)) return false;
  labels_.Set(std::move(table));
  return true;
}

bool TCustInfoCard::Save(const TCardEntries& e, bool close_after_save) {
  if (ReadOnly()) return false;
  const std::string name = V(e.Name), mobile = V(e.Mobile);
  // The basic tab is shown before the alert, so the focused field is on a visible page.
  auto refuse = [&](const char* message, TCardField field) {
    view_.ShowBasicTab();
    view_.Alert(message);
    view_.FocusField(field);
    return false;
  };
  if (name.empty()) return refuse(kCardNameMissing, TCardField::kName);
  if (mobile.empty()) return refuse(kCardMobileMissing, TCardField::kMobile);
  std::string kept, message;
  // Only pass or fail is used here; kept and message are discarded.
  if (!FilterMobileNumbers(mobile, kept, message, "0", prefixes_)) {
    return refuse(kCardMobileInvalid, TCardField::kMobile);
  }
  TBirthDateCheck birth = CheckBirthDate(e.Year, e.Month, e.Day);
  if (!birth.Ok) return refuse(birth.Message.c_str(), birth.Field);
  // A stored date the editors cannot show (a year 0, a text that is no
  // date) came up as empty editors: left empty, it stays as it is.
  if (birth.Date.empty() && !stored_birth_.empty() && FormatDateText(stored_birth_, "yyyy").empty()) {
    birth.Date = stored_birth_;
  }

  db::Connection& db = data_.ASQLite3DB();
  const char* send_birth = e.SendBirth ? "True" : "False";
  try {
    // The duplicate check runs only when the name or number differs from the opened values, so
    // saving an unchanged record does not match itself.
    if ((name != opened_name_ || mobile != opened_number_) &&
        CustomerNamedInGroup(db, name, mobile, setup_.GroupID)) {
      view_.Warn(kCardDuplicate);
      return false;
    }
    // The close-after-save choice is stored before the row is written, so it is kept even when the
    // write then fails.
    files_.WriteUserConfig("CustSaveClose", "Notice", close_after_save ? "1" : "0");
    if (!record_id_.empty()) {
      const int changed = db.Execute(
          kUpdateCustomer,
          {name, send_birth, mobile, V(e.Address), V(e.Telephone), V(e.Company), V(e.CertId), V(e.Gender),
           birth.Date, V(e.HomeAddress), V(e.Email), V(e.Remark), V(e.Custom[0]), V(e.Custom[1]), V(e.Custom[2]),
           V(e.Custom[3]), V(e.Custom[4]), ToIntDef(record_id_, 0)});
      // The row went while the card was open: nothing was written.
      if (changed == 0) throw db::Error(0, "the customer is gone");
    } else {
      // Allocating the next id and inserting the row share one transaction; a throw skips Commit
      // and goes to the save-failed alert.
      db::Transaction transaction(db);
      const int id = NextTableID(db, "t_phonelist", "id");
      db.Execute(kInsertCustomer, {id, setup_.GroupID, name, mobile, V(e.Gender), V(e.Telephone), V(e.Address),
                                   V(e.HomeAddress), birth.Date, V(e.Remark), V(e.Email), V(e.Company),
                                   V(e.CertId), send_birth, V(e.Custom[0]), V(e.Custom[1]), V(e.Custom[2]),
                                   V(e.Custom[3]), V(e.Custom[4])});
      transaction.Commit();
      // From now on this card updates the inserted row instead of inserting again.
      record_id_ = std::to_string(id);
    }
  } catch (const db::Error&) {
    view_.Alert(kCardSaveFailed);
    return false;
  }
  // The saved values become the baseline for the next duplicate check and for keeping an
  // unshowable birth date.
  opened_name_ = name;
  opened_number_ = mobile;
  stored_birth_ = birth.Date;
  // The upload flag is set after every successful save, and OnSaved is called only when it is set.
  files_.FlagCustomerUpload(db);
  if (setup_.OnSaved) setup_.OnSaved();
  view_.Inform(kCardSaved);
  if (close_after_save) view_.CloseWithOk();
  return true;
}

}  // namespace quillon
