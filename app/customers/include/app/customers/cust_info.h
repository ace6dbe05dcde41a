// The customer card ("名片信息"): adds, edits or shows one customer of the
// address book. The controller holds the mode, the checks, the statements
// and the card labels; the dialog (cust_info_dialog.h) is its view.
//
// The card works on one row, on the window thread's connection of TDataM.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/numbers.h"
#include "core/config/records.h"
#include "core/config/shared_record.h"
#include "core/db/customer_store.h"
#include "core/db/user_files.h"

namespace quillon {

class TDataM;

inline constexpr const char* kCardNameMissing = "请您填写客户名称！";
inline constexpr const char* kCardMobileMissing = "请您填写手机号码！";
inline constexpr const char* kCardMobileInvalid = "您填写的手机号码格式不正确，请重新输入!";
inline constexpr const char* kCardYearMissing = "请您输入年份!";
inline constexpr const char* kCardMonthMissing = "请您输入月份!";
inline constexpr const char* kCardDayMissing = "请您输入日期!";
inline constexpr const char* kCardYearInvalid = "您输入的年份不正确!";
inline constexpr const char* kCardMonthInvalid = "您输入的月份不正确!";
inline constexpr const char* kCardDayInvalid = "您输入的日期不正确!";
inline constexpr const char* kCardDuplicate = "当前分组中已经存在此客户信息,请您重新录入!";
inline constexpr const char* kCardSaved = "客户信息保存成功！";
inline constexpr const char* kCardSaveFailed = "数据保存失败,请您检查数据的完整性!";
inline constexpr const char* kCardCertIdInvalid = "您填写的身份证号码不正确，请重新输入！";
inline constexpr const char* kCardRestoreLabels = "真的要恢复默认标签名吗？";
inline constexpr const char* kCardLabelCaption = "修改标签";
inline constexpr const char* kCardLabelPromptFormat = "请输入新标签, 原标签为:%s";
inline constexpr int kCardLabelMaxLength = 10;
inline constexpr int kCardFreeFields = 5;

enum class TCardMode { kAdd, kEdit, kView };

// The card's editors, in the order Enter walks through them.
enum class TCardField {
  kName, kMobile, kAddress, kTelephone, kCompany, kCertId, kGender, kYear, kMonth, kDay,
  kHomeAddress, kEmail, kRemark, kCustom1, kCustom2, kCustom3, kCustom4, kCustom5,
};

// What the editors hold, as typed.
struct TCardEntries {
  std::string Name, Mobile, Address, Telephone, Company, CertId, Gender, Year, Month, Day, HomeAddress, Email,
      Remark;
  std::array<std::string, kCardFreeFields> Custom;
  bool SendBirth = true;  // the hidden "自动生日祝福"
};

// The stored customer as the editors show it; the birth date split into
// year, month and day ("" each when the stored text is no date).
TCardEntries EntriesOf(const TCustInfo& info);

// The birth-date check over the three editor texts: an empty date when all
// three are empty, else a real calendar day with a year below 2999 as
// "yyyy-mm-dd" (the year in four digits, however many zeros were typed
// before it). On failure `Message` names the fault and `Field` the editor
// to select.
struct TBirthDateCheck {
  bool Ok = true;
  std::string Date;
  std::string Message;
  TCardField Field = TCardField::kYear;
};
TBirthDateCheck CheckBirthDate(std::string_view year, std::string_view month, std::string_view day);

// What a checked 18-digit ID-card number fills in; nothing for any other
// number (15 digits included: it carries no check character).
struct TCertIdFill {
  std::string Gender, Year, Month, Day, HomeAddress;
};
std::optional<TCertIdFill> CertIdFill(std::string_view number);

// How the card was opened, from the address book.
struct TCustInfoSetup {
  TCardMode Mode = TCardMode::kAdd;
  int GroupID = 0;  // where a new customer goes
  // The customer shown (LoadCustInfo); ignored in add mode.
  TCustInfo Info;
  // The name and number the card was opened with (the grid row's), for the
  // duplicate check; empty for a new customer.
  std::string OpenedName, OpenedNumber;
  std::string Caption = "名片信息";
  // Called after every successful save (the address book reloads its grid).
  std::function<void()> OnSaved;
};

// What the controller asks of its dialog. Texts are UTF-8.
class TCustInfoView {
 public:
  virtual ~TCustInfoView() = default;
  // A warning, and a piece of news (MsgBox).
  virtual void Alert(const std::string& text) = 0;
  virtual void Inform(const std::string& text) = 0;
  // The duplicate warning in the notice box.
  virtual void Warn(const std::string& text) = 0;
  // Brings "基本信息" forward.
  virtual void ShowBasicTab() = 0;
  // Focuses the editor with its text selected.
  virtual void FocusField(TCardField field) = 0;
  virtual void ApplyCertIdFill(const TCertIdFill& fill) = 0;
  // Closes the card with OK.
  virtual void CloseWithOk() = 0;
};

class TCustInfoCard {
 public:
  // `data`, `labels` (the program-wide AppContext::FieldLabels()) and the
  // view outlive the controller. `prefixes` check the mobile number.
  TCustInfoCard(TDataM& data, Shared<TFieldLabels>& labels, TOperatorPrefixes prefixes, TCustInfoSetup setup,
                TCustInfoView& view);

  TCardMode Mode() const { return setup_.Mode; }
  bool ReadOnly() const { return setup_.Mode == TCardMode::kView; }
  const std::string& Caption() const { return setup_.Caption; }
  // "" for a new customer not saved yet, else the id as decimal text.
  const std::string& RecordID() const { return record_id_; }
  const std::string& OpenedName() const { return opened_name_; }
  const std::string& OpenedNumber() const { return opened_number_; }

  // The editors' starting texts: the customer's, or empty ones for add.
  TCardEntries InitialEntries() const;
  // Whether "保存后自动关闭" starts ticked (Config.ini).
  bool CloseAfterSaveSetting() const;

  // Leaving the number editor: the home region, or nothing when the
  // trimmed number is empty (the label keeps its text then).
  std::optional<std::string> MobileArea(std::string_view number) const;
  // Leaving the ID-card editor: a checked number fills the view; any other
  // non-empty number gives its message outside view mode.
  void CertIdLeft(std::string_view number);

  // Reloads the labels into the program-wide table (LoadCardLabels) and
  // returns the five free fields' captions; a field without a label keeps
  // "自定义字段N".
  std::array<std::string, kCardFreeFields> ReloadLabels();
  // Whether a click on a free-field label renames it.
  bool CanRenameLabels() const { return !ReadOnly(); }
  // Stores `text` (trimmed; ignored when empty) as the caption of free field
  // `index` (0 to 4) and puts it into the program-wide table. False when
  // nothing was stored.
  bool RenameLabel(int index, std::string_view text);
  // Puts back the default labels (CopyTmpCardLabels). False on an error.
  bool RestoreDefaultLabels();

  // "保 存". True when the customer was written; a check failure or a failed
  // statement leaves the card open with the entries as they are. A stored
  // birth date the editors could not show is written back unchanged while
  // the date editors are left empty.
  bool Save(const TCardEntries& entries, bool close_after_save);

 private:
  TDataM& data_;
  Shared<TFieldLabels>& labels_;
  TOperatorPrefixes prefixes_;
  TCustInfoSetup setup_;
  TCustInfoView& view_;
  TUserFiles files_;
  MobileAreaLookup area_;
  std::string record_id_;
  std::string opened_name_, opened_number_;
  // The birth date the row holds as far as the card knows.
  std::string stored_birth_;
};

// The field names of the free fields: "field_value1" to "field_value5".
std::string FreeFieldName(int index);

}  // namespace quillon
