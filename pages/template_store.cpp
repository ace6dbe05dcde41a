/*
 * Reads and edits two template sources: a fixed Messages table in the model database, queried by
 * group and type, and the user's t_content table, where each row holds a category name and one
 * text. TTemplateStore runs the SQL with bound values. TTemplateLibrary caches the category list,
 * the selected category's texts and the selected row, asks the user through its Services callbacks
 * and writes through the store. It changes its cache only after a write succeeds. Every library
 * action first reopens the user database and warns when that fails, and a category exists only as
 * long as some row carries its name.
 */
#include "pages/template_store.h"

#include <algorithm>

#include "core/config/strings.h"
#include "core/config/text_routines.h"

namespace quillon {


// Runs a one-column query on the model database. Any db::Error also drops rows already read, so
// callers get either the whole column or nothing.
std::vector<std::string> TTemplateStore::FixedColumn(const char* sql, const db::Values& values) {
  std::vector<std::string> out;
  try {
    db::Statement st = data_.ASQLite3DBModel().Prepare(sql);
    st.BindAll(values);
    while (st.Step()) out.push_back(st.Text(0));
  } catch (const db::Error&) {
    out.clear();
  }
  return out;
}

// An error from the group query yields an empty list instead of reaching the caller.
std::vector<std::string> TTemplateStore::FixedGroups() {
  try {
    return data_.ListMessageGroups();
  } catch (const db::Error&) {
    return {};
  }
}

std::vector<std::string> TTemplateStore::FixedTypes(const std::string& group) {
  // Values are bound and never spliced into the SQL, so a group or type holding quotes matches
  // only itself.
  return FixedColumn("select distinct type from Messages where grp = ?", {group});
}

std::vector<std::string> TTemplateStore::FixedTextsOfGroup(const std::string& group) {
  return FixedColumn("select Messages from Messages where grp = ?", {group});
}

std::vector<std::string> TTemplateStore::FixedTextsOfType(const std::string& type) {
  return FixedColumn("select Messages from Messages where type = ?", {type});
}

bool TTemplateStore::OpenUserDatabase() {
  return data_.OpenDatabase(data_.ASQLite3DB(), TDataM::kUserDbName, false);
}

// Categories have no table of their own. They are the distinct category values of t_content, so
// the placeholder row from AddCategory is what keeps an empty category listed.
std::vector<std::string> TTemplateStore::Categories() {
  std::vector<std::string> out;
  try {
    db::Statement st = data_.ASQLite3DB().Prepare("select distinct category from t_content");
    while (st.Step()) out.push_back(st.Text(0));
  } catch (const db::Error&) {
    out.clear();
  }
  return out;
}

// Unlike the other reads, errors from Prepare or Step propagate here, and ListCategory catches
// them. Rows come back in id order, which NewText relies on to find its new text as the last row.
std::vector<TTemplateText> TTemplateStore::Texts(const std::string& category) {
  std::vector<TTemplateText> out;
  db::Statement st = data_.ASQLite3DB().Prepare("select id, content from t_content where category = ? order by id");
  st.Bind(1, category);
  while (st.Step()) {
    // Skips the empty-content placeholder row that AddCategory writes, so a fresh category shows
    // no texts.
    if (st.Text(1).empty()) continue;
    out.push_back({st.Int(0), st.Text(1)});
  }
  return out;
}

// A query error reads as not taken, so the write that follows reports its own failure.
bool TTemplateStore::CategoryExists(const std::string& name) {
  try {
    db::Statement st = data_.ASQLite3DB().Prepare("select 1 from t_content where category = ? limit 1");
    st.Bind(1, name);
    return st.Step();
  } catch (const db::Error&) {
    return false;
  }
}

// Writes the placeholder row: empty content and oper "0".
bool TTemplateStore::AddCategory(const std::string& name) {
  return data_.RunSQL("insert into t_content(id, category, content, oper) values (null, ?, ?, ?)", {name, "", "0"});
}

bool TTemplateStore::RenameCategory(const std::string& old_name, const std::string& new_name) {
  // Moves every row of the category, texts and placeholder alike, to the new name.
  return data_.RunSQL("update t_content set category = ? where category = ?", {new_name, old_name});
}

bool TTemplateStore::DeleteCategory(const std::string& name) {
  // Removes the category together with all of its texts.
  return data_.RunSQL("delete from t_content where category = ?", {name});
}

std::optional<std::int64_t> TTemplateStore::AddText(const std::string& category, const std::string& text) {
  if (!data_.RunSQL("insert into t_content(id, category, content, oper) values (null, ?, ?, ?)",
                    {category, text, "0"})) {
    return std::nullopt;
  }
  // The id comes from the connection's last insert and is read only after the insert reported
  // success.
  return data_.ASQLite3DB().LastInsertRowId();
}

bool TTemplateStore::UpdateText(std::int64_t id, const std::string& text) {
  return data_.RunSQL("update t_content set content = ? where id = ?", {text, id});
}

bool TTemplateStore::DeleteText(std::int64_t id) { return data_.RunSQL("delete from t_content where id = ?", {id}); }

// AddGroup is left at its default. Example: categories exist, none is selected and a row is
// selected. This gives EditText and DeleteText true, but AddText, EditGroup and DeleteGroup false.
TTemplatePopups TemplatePopupsEnabled(bool any_category, bool category_selected, bool row_selected) {
  TTemplatePopups p;
  p.EditGroup = p.DeleteGroup = category_selected;
  p.AddText = any_category && category_selected;
  p.EditText = p.DeleteText = any_category && row_selected;
  return p;
}

std::optional<std::string> TTemplateLibrary::SelectedText() const {
  if (row_ < 0 || row_ >= static_cast<int>(texts_.size())) return std::nullopt;
  return texts_[static_cast<size_t>(row_)].Content;
}

TTemplatePopups TTemplateLibrary::Popups() const {
  // Any index from 0 counts as selected. The library keeps both indexes at -1 when nothing is
  // selected.
  return TemplatePopupsEnabled(!categories_.empty(), category_ >= 0, row_ >= 0);
}

bool TTemplateLibrary::Reopen() {
  // Runs at the start of every user action, so a database that failed to open is tried again each
  // time.
  if (store_.OpenUserDatabase()) return true;
  services_.Warn(kTemplateReadFailed);
  return false;
}

bool TTemplateLibrary::NeedCategory() {
  if (category_ >= 0 && category_ < static_cast<int>(categories_.size())) return true;
  services_.Warn(kTemplateChooseCategory);
  return false;
}

void TTemplateLibrary::LoadCategories() {
  // Reads only once: a non-empty list is kept as it is, but an empty one is read again on each
  // call.
  if (!categories_.empty()) return;
  if (!Reopen()) return;
  categories_ = store_.Categories();
  SelectCategory(categories_.empty() ? -1 : 0);
}

void TTemplateLibrary::SelectCategory(int index) {
  // Any out-of-range index, -1 included, clears the selection, the texts and the row together, so
  // Popups and SelectedText see nothing selected.
  if (index < 0 || index >= static_cast<int>(categories_.size())) {
    category_ = -1;
    texts_.clear();
    row_ = -1;
    return;
  }
  category_ = index;
  ListCategory();
}

void TTemplateLibrary::ListCategory() {
  if (!Reopen()) return;
  // Cleared before the query, so a failure leaves an empty list with no row rather than the
  // previous category's texts.
  texts_.clear();
  row_ = -1;
  try {
    texts_ = store_.Texts(Category());
  } catch (const db::Error&) {
    // The list stays cleared; the next click tries again.
  }
}

void TTemplateLibrary::SelectRow(int index) {
  row_ = index >= 0 && index < static_cast<int>(texts_.size()) ? index : -1;
}

void TTemplateLibrary::NewCategory() {
  if (!Reopen()) return;
  const std::optional<std::string> typed = services_.AskName("新增分类", "请输入分类名称");
  if (!typed) return;
  // Surrounding blanks are trimmed and control characters are replaced before the name is checked
  // or stored.
  const std::string name = ReplaceControlChars(std::string(Trim(*typed)));
  if (name.empty()) return;
  if (store_.CategoryExists(name)) {
    services_.Warn(kTemplateNameTaken);
    return;
  }
  if (!store_.AddCategory(name)) {
    services_.Warn(kTemplateSaveFailed);
    return;
  }
  // The new category holds only its placeholder row, so its text list is set empty without a
  // query.
  categories_.push_back(name);
  category_ = static_cast<int>(categories_.size()) - 1;
  texts_.clear();
  row_ = -1;
}

void TTemplateLibrary::RenameCategory() {
  if (!Reopen() || !NeedCategory()) return;
  const std::string old_name = Category();
  const std::optional<std::string> typed = services_.AskName("编辑分类", "请输入新分类名称(原名称:" + old_name + ")");
  if (!typed) return;
  const std::string name = std::string(Trim(*typed));
  if (name.empty()) return;
  // Typing the current name also finds a row, so it is refused as taken.
  if (store_.CategoryExists(name)) {
    services_.Warn(kTemplateNameTaken);
    return;
  }
  if (!store_.RenameCategory(old_name, name)) {
    services_.Warn(kTemplateSaveFailed);
    return;
  }
  // Only the name changes. The selection and the loaded texts stay, because their ids do not
  // change.
  categories_[static_cast<size_t>(category_)] = name;
}

void TTemplateLibrary::DeleteCategory() {
  if (!Reopen() || !NeedCategory()) return;
  const std::string name = Category();
  if (!services_.ConfirmDelete("您确认删除分类【" + name + "】？\r\n(注意：这将同时删除该分类下的所有内容)")) return;
  if (!store_.DeleteCategory(name)) {
    services_.Warn(kTemplateSaveFailed);
    return;
  }
  const int index = category_;
  categories_.erase(categories_.begin() + index);
  const int count = static_cast<int>(categories_.size());
  // Keeps the same index so the next category slides into place, or takes the previous one when
  // the last was deleted. Example: deleting index 1 of A, B, C leaves A, C, and min(1, 1) = 1
  // selects C. Deleting C then leaves A, and min(1, 0) = 0 selects it.
  SelectCategory(count == 0 ? -1 : std::min(index, count - 1));
}

void TTemplateLibrary::NewText() {
  if (!Reopen() || !NeedCategory()) return;
  const std::optional<std::string> typed = services_.EditText("添加内容", Category(), "");
  // A blank text is dropped. A non-blank one is stored untrimmed, with its control characters
  // replaced.
  if (!typed || std::string(Trim(*typed)).empty()) return;
  if (!store_.AddText(Category(), ReplaceControlChars(*typed))) {
    services_.Warn(kTemplateSaveFailed);
    return;
  }
  // Reloads the whole category and selects the last row, relying on the id order of Texts to put
  // the new text last.
  ListCategory();
  row_ = static_cast<int>(texts_.size()) - 1;
}

void TTemplateLibrary::EditText() {
  if (!Reopen() || !NeedCategory()) return;
  if (row_ < 0) return;
  // A reference into texts_. It is written only after the store accepts the update, so a failed
  // save leaves the cache unchanged. The typed text is stored as it is.
  TTemplateText& row = texts_[static_cast<size_t>(row_)];
  const std::optional<std::string> typed = services_.EditText("修改内容", Category(), row.Content);
  if (!typed) return;
  if (!store_.UpdateText(row.Id, *typed)) {
    services_.Warn(kTemplateSaveFailed);
    return;
  }
  row.Content = *typed;
}

void TTemplateLibrary::DeleteText() {
  if (!Reopen() || !NeedCategory()) return;
  if (row_ < 0) return;
  if (!services_.ConfirmDelete("您确认删除当前选中的内容？")) return;
  if (!store_.DeleteText(texts_[static_cast<size_t>(row_)].Id)) {
    services_.Warn(kTemplateSaveFailed);
    return;
  }
  texts_.erase(texts_.begin() + row_);
  const int count = static_cast<int>(texts_.size());
  // Same rule as DeleteCategory. With rows t1, t2, t3 and row 1 deleted, t1 and t3 remain and
  // min(1, 1) = 1 selects t3.
  row_ = count == 0 ? -1 : std::min(row_, count - 1);
}

}  // namespace quillon
