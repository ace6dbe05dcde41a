/*
 * Pure helpers for the address book page. They give the grid's column list and the SQL, with bound
 * values, that fills, searches or empties the grid. They also pick the group a new customer goes
 * into, join numbers for sending, apply user field labels to captions and decide which menu items
 * show.
 */
#include "app/customers/sms_cust.h"

#include "core/config/strings.h"
#include "core/db/customer_table.h"

namespace quillon {

const std::vector<TCustGridColumn>& CustGridColumns() {
  static const std::vector<TCustGridColumn> columns = {
      {"groupId", "组名"},          {"cust_name", "客户名称"},       {"phonenum", "手机号码"},
      {"cust_gender", "性别"},      {"cust_birth", "出生年月"},      {"cust_email", "电子邮件"},
      {"cust_tel", "联系电话"},     {"cust_comp", "公司名称"},       {"cust_addr", "联系地址"},
      {"cust_Homeadd", "家庭地址"}, {"cust_certi_id", "身份证号码"}, {"id", "id"},
      {"Field_Value1", "自定义字段1"}, {"Field_Value2", "自定义字段2"}, {"Field_Value3", "自定义字段3"},
      {"Field_Value4", "自定义字段4"}, {"Field_Value5", "自定义字段5"},
  };
  return columns;
}

TCustStatement GridStatement(int group_id) {
  // Group 0 is the root, so no filter is added.
  if (group_id == 0) return {std::string(kCustomerSelect) + "order by groupid", {}};
  // The subquery yields the id only if such a group exists, so an unknown group gives an empty
  // grid.
  return {std::string(kCustomerSelect) + " where groupid in ( select id from t_phonelistgroup  where id=?) order by groupid",
          {db::Value(static_cast<std::int64_t>(group_id))}};
}

std::string EscapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

TCustStatement SearchStatement(const TCustSearch& search) {
  // "where(1=1)" lets each condition start with "and". An empty search lists every customer.
  TCustStatement st{std::string(kCustomerSelect) + "where(1=1)", {}};
  auto add = [&](const char* column, std::string_view text) {
    const std::string_view value = Trim(text);
    // A blank field, including one that is blank after trimming, adds no condition.
    if (value.empty()) return;
    if (search.Precise) {
      st.Sql += std::string("and(") + column + " = ?)";
      st.Values.emplace_back(std::string(value));
    } else {
      st.Sql += std::string("and(") + column + " like ? escape '\\')";
      // A fuzzy search matches anywhere in the value: "138" binds "%138%".
      st.Values.emplace_back("%" + EscapeLike(value) + "%");
    }
  };
  add("Cust_Name", search.CustName);
  add("PhoneNum", search.Mobile);
  return st;
}

TCustStatement DeleteAllStatement(int group_id) {
  // For the root, every customer of every group is deleted.
  if (group_id == 0) return {"delete from t_phonelist", {}};
  return {"delete from t_phonelist where groupid = ?", {db::Value(static_cast<std::int64_t>(group_id))}};
}

// A node id that is not a number gives -1.
int GroupIdOf(std::string_view node_id) { return ToIntDef(node_id, -1); }

std::string NewCustomerGroup(db::Connection& db, const std::optional<std::string>& selected_id) {
  // The root ("0") and no selection both fall back to the ungrouped group looked up by name. If
  // that lookup fails, the result is an empty string.
  if (selected_id && *selected_id != "0") return *selected_id;
  try {
    return GroupIdByName(db, kUngroupedName);
  } catch (const db::Error&) {
    return {};
  }
}

// Numbers are trimmed and blanks skipped, one per line with no trailing newline. {" 138 ", "",
// "139"} gives "138\n139".
std::string JoinSendNumbers(const std::vector<std::string>& numbers) {
  std::string out;
  for (const std::string& n : numbers) {
    const std::string_view number = Trim(n);
    if (number.empty()) continue;
    if (!out.empty()) out += '\n';
    out += number;
  }
  return out;
}

std::vector<std::string> LabelledCaptions(const std::vector<std::string>& fields,
                                          const std::vector<std::string>& captions, const TFieldLabels& labels) {
  std::vector<std::string> out = captions;
  // Captions are padded with empty strings, or cut, to one per field. When several labels match a
  // field, the last one wins.
  out.resize(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    for (const TFieldLabel& label : labels) {
      if (EqualsIgnoringAsciiCase(label.FieldName, fields[i])) out[i] = label.Description;
    }
  }
  return out;
}

TGridMenuRules GridMenuRules(bool has_rows, bool search_mode) {
  TGridMenuRules r;
  r.RowItems = has_rows;
  // Deleting all is offered only outside search mode, because it acts on the whole group and not
  // on the search hits.
  r.DeleteAllItems = has_rows && !search_mode;
  return r;
}

TGroupMenuRules GroupMenuRules(std::optional<int> selected_group) {
  TGroupMenuRules r;
  // Without a selected group the rules stay as constructed.
  if (selected_group) {
    r.DeleteGroupVisible = *selected_group != 0;
    r.NewCustomerVisible = *selected_group != 0;
  }
  return r;
}

}  // namespace quillon
