// The address book "客户管理" without its window: the statements of its
// grid, its search and its deletes, the rules that enable its menus, the
// group a new customer goes to, the numbers it hands to the group-send
// page, and the captions the card labels give the grid's columns.
// Qt-free; TfrmSmsCust shows what this decides.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/records.h"
#include "core/db/customer_table.h"
#include "core/db/sqlite.h"

namespace quillon {

// The customer select of the grid and the search (ends in a blank).
inline constexpr const char* kCustomerSelect =
    "select groupId, cust_name, phonenum, cust_gender, cust_email, send_birth,cust_tel, cust_comp, cust_addr,"
    "cust_Homeadd, cust_certi_id, id, Field_Value1, Field_Value2, Field_Value3, Field_Value4, Field_Value5,"
    "cast(Cust_Birth as varchar(50)) as Cust_Birth, Cust_Remark from t_phonelist ";
// Delete selected: prepared once, run for each id.
inline constexpr const char* kDeleteCustomerSql = "delete from t_phonelist where id = ?";

// Texts of the page.
inline constexpr const char* kChooseGroup = "请您先选择一个分组！";
inline constexpr const char* kEnterGroupName = "请您输入客户分组的名称！";
inline constexpr const char* kKeepTopGroup = "必须保留一个最高级分组！";
inline constexpr const char* kDeleteTreeConfirm = "确认删除当前分组下的所有分组和关联的联系人信息？";
inline constexpr const char* kDeleteGroupConfirmFormat =
    "您确认删除客户分组【%s】？\r\n\r\n(将同时删除当前分组下所有客户信息)";
inline constexpr const char* kRenameGroupFailed = "更改分组名称失败,请重试!";
inline constexpr const char* kNewCustomerFailed = "新建客户失败!";
inline constexpr const char* kChooseCustomer = "请您先选择一个客户信息!";
inline constexpr const char* kDeleteOneConfirmFormat = "您确认删除客户【%s】的相关信息？";
inline constexpr const char* kDeleteSomeConfirm = "您确认删除选中的客户信息？";
inline constexpr const char* kDeleteAllConfirmFormat = "您确认删除分组【%s】下的所有客户信息吗？";
inline constexpr const char* kGroupEmpty = "您所选择的客户分组无客户信息，请确认！";
inline constexpr const char* kExportOpenQuestion = "客户信息另存完毕后是否自动打开Excel文件?";
inline constexpr const char* kLoadingCustomers = "正在加载客户信息，请稍候...";
inline constexpr const char* kLoadingGroupFormat = "正在加载分组【%s】的信息, 请稍候...";
inline constexpr const char* kCardAddCaption = "名片信息--添加";
inline constexpr const char* kCardEditCaption = "名片信息--修改";
inline constexpr const char* kCardViewCaption = "名片信息--浏览";

// The grid's columns in the order shown: result-column name and design
// caption. "组名" (the group's name shown for groupId) and id start hidden,
// and id is never offered for showing.
struct TCustGridColumn {
  const char* Field;
  const char* Caption;
};
const std::vector<TCustGridColumn>& CustGridColumns();
inline constexpr int kCustGroupColumn = 0;
inline constexpr int kCustIdColumn = 11;

// One statement with its values, bound in order.
struct TCustStatement {
  std::string Sql;
  db::Values Values;
};

// What the search dialog asked for (texts trimmed).
struct TCustSearch {
  std::string CustName;
  std::string Mobile;
  bool Precise = false;  // "精确查找" rather than "模糊匹配"
};

// The grid's rows for a tree node: every customer for the root (group id
// 0), otherwise the group's own customers, never its subgroups'.
TCustStatement GridStatement(int group_id);
// The search: exact "=" or, by default, a part of the text anywhere; the
// typed text is matched literally ("%", "_" and "\" are no wildcards).
TCustStatement SearchStatement(const TCustSearch& search);
// Delete all: the group's customers, or every customer for the root.
TCustStatement DeleteAllStatement(int group_id);
// `text` for a LIKE with ESCAPE '\': "%", "_" and "\" preceded by "\".
std::string EscapeLike(std::string_view text);

// A tree node's group id: its ID read as an integer, -1 when it is none.
int GroupIdOf(std::string_view node_id);

// The group a new customer goes to: the selected node's ID unless it is the
// root (or nothing is selected); else the group "未分组", made under the
// root when missing. Empty when there is none to use (several groups of
// that name, or a database error).
std::string NewCustomerGroup(db::Connection& db, const std::optional<std::string>& selected_id);

// The numbers "向该组群发送短信" hands on: trimmed, blanks dropped, in
// grid order, one a line.
std::string JoinSendNumbers(const std::vector<std::string>& numbers);

// The caption of each grid column: the label whose field name equals the
// column's (letter case ignored), else the column's own caption.
std::vector<std::string> LabelledCaptions(const std::vector<std::string>& fields,
                                          const std::vector<std::string>& captions, const TFieldLabels& labels);

// The grid's menu "popcxgrid" (and the delete items of the tool bar).
struct TGridMenuRules {
  bool RowItems = false;       // every item that works on rows
  bool DeleteAllItems = false;  // "删除整组客户信息", "删除全部记录"
  bool NewCustomer = true;     // always
};
TGridMenuRules GridMenuRules(bool has_rows, bool search_mode);

// The group menu "popgroup": what a root selection hides.
struct TGroupMenuRules {
  bool DeleteGroupVisible = true;  // "删除组"
  bool NewCustomerVisible = true;  // the hidden "新建客户" item
};
TGroupMenuRules GroupMenuRules(std::optional<int> selected_group);

// The page's state beside its widgets.
class TSmsCust {
 public:
  // A search shown in the grid, until the next group load.
  bool SearchMode() const { return search_mode_; }
  void SearchDone() { search_mode_ = true; }
  void GroupLoaded() { search_mode_ = false; }

  TGridMenuRules GridMenu(bool has_rows) const { return GridMenuRules(has_rows, search_mode_); }

 private:
  bool search_mode_ = false;
};

}  // namespace quillon
