// The template library without its window: the fixed templates of
// "smstemplate.db" (groups, their types, their texts) and the user's own
// texts in categories, kept in t_content of "quillon.db". A category exists
// while a row carries its name; a new one is an empty row with oper '0', and
// lists show only rows whose content is not empty.
//
// TTemplateLibrary is the own-templates tab's state and actions: it asks
// and tells the user through functions, so a test drives it without a
// window. Texts and names are stored exactly as typed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db/data_module.h"

namespace quillon {

struct TTemplateText {
  std::int64_t Id = 0;
  std::string Content;
  bool operator==(const TTemplateText&) const = default;
};

// Statements on the two databases; every value bound. Reads give empty
// lists on a database error; writes give false.
class TTemplateStore {
 public:
  explicit TTemplateStore(TDataM& data) : data_(data) {}

  // Fixed library.
  std::vector<std::string> FixedGroups();
  std::vector<std::string> FixedTypes(const std::string& group);
  std::vector<std::string> FixedTextsOfGroup(const std::string& group);
  std::vector<std::string> FixedTextsOfType(const std::string& type);

  // (Re)connects the user database; false when it cannot be opened.
  bool OpenUserDatabase();
  std::vector<std::string> Categories();
  // Throws db::Error when the database cannot be read, so that a caller can
  // tell an empty category from a failed read.
  std::vector<TTemplateText> Texts(const std::string& category);
  bool CategoryExists(const std::string& name);
  bool AddCategory(const std::string& name);
  bool RenameCategory(const std::string& old_name, const std::string& new_name);
  bool DeleteCategory(const std::string& name);
  // The new row's id, nothing when the write failed.
  std::optional<std::int64_t> AddText(const std::string& category, const std::string& text);
  bool UpdateText(std::int64_t id, const std::string& text);
  bool DeleteText(std::int64_t id);

 private:
  std::vector<std::string> FixedColumn(const char* sql, const db::Values& values);
  TDataM& data_;
};

// Which items of the two pop-up menus are enabled.
struct TTemplatePopups {
  bool AddGroup = true, EditGroup = false, DeleteGroup = false;
  bool AddText = false, EditText = false, DeleteText = false;
  bool operator==(const TTemplatePopups&) const = default;
};
TTemplatePopups TemplatePopupsEnabled(bool any_category, bool category_selected, bool row_selected);

inline constexpr const char* kTemplateNameTaken = "您输入的类名已经存在，请重新输入！";
inline constexpr const char* kTemplateSaveFailed = "数据保存失败，请重试！";
inline constexpr const char* kTemplateChooseCategory = "请您先选择一个分类！";
inline constexpr const char* kTemplateReadFailed = "数据读取出现异常，请您退出后重新进入！";
inline constexpr int kCategoryNameMaxLength = 20;

class TTemplateLibrary {
 public:
  struct Services {
    // InputBox: the typed line, nothing when cancelled.
    std::function<std::optional<std::string>(const std::string& caption, const std::string& prompt)> AskName;
    // The text editor: the edited text, nothing when cancelled.
    std::function<std::optional<std::string>(const std::string& caption, const std::string& category,
                                             const std::string& text)>
        EditText;
    // A question with the buttons "删除" and "取消": true for "删除".
    std::function<bool(const std::string& text)> ConfirmDelete;
    std::function<void(const std::string& text)> Warn;
  };

  TTemplateLibrary(TTemplateStore& store, Services services) : store_(store), services_(std::move(services)) {}

  const std::vector<std::string>& CategoryList() const { return categories_; }
  const std::vector<TTemplateText>& TextList() const { return texts_; }
  int CategoryIndex() const { return category_; }
  int RowIndex() const { return row_; }
  std::optional<std::string> SelectedText() const;
  TTemplatePopups Popups() const;

  // The first switch to the tab: loads the categories when the list is
  // empty, selects the first and lists it.
  void LoadCategories();
  // A click on a category: lists its texts (-1 clears the selection).
  void SelectCategory(int index);
  void SelectRow(int index);

  void NewCategory();
  void RenameCategory();
  void DeleteCategory();
  void NewText();
  void EditText();
  void DeleteText();

 private:
  bool Reopen();
  bool NeedCategory();
  void ListCategory();
  const std::string& Category() const { return categories_[static_cast<size_t>(category_)]; }

  TTemplateStore& store_;
  Services services_;
  std::vector<std::string> categories_;
  std::vector<TTemplateText> texts_;
  int category_ = -1;
  int row_ = -1;
};

}  // namespace quillon
