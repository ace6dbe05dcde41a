/*
 * Tests the template store and library against real SQLite files in a temporary folder: a user
 * database with t_content and a model database with a small Messages table. The fixture gives the
 * library Services whose dialogs answer from queues and whose warnings and questions are recorded.
 * Each test sets the answers, runs an action, then checks both the library's cached lists and what
 * a fresh store reads back. Separate tests cover a user folder that cannot be opened, the
 * popup-enabling table and the model database found next to the test binary.
 */
#include "pages/template_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/temp_dir.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// QUILLON_BIN_DIR overrides the location. Otherwise the folder of the running executable is read
// from /proc/self/exe, which exists only on Linux.
std::string BinDir() {
  if (const char* dir = std::getenv("QUILLON_BIN_DIR")) return std::string(dir) + "/";
  return fs::read_symlink("/proc/self/exe").parent_path().string() + "/";
}

// A user database holding only t_content, a template library of a few rows,
// and the answers the user gives, queued.
class TemplateLibraryTest : public ::testing::Test {
 protected:
  // home_ is declared before data_, so the temporary folder already exists when data_ is built
  // from paths inside it.
  TemplateLibraryTest() : data_(UserDir(), home_.path().string() + "/") {
    fs::create_directories(UserDir());
    data_.ASQLite3DB() = db::Connection::Open(UserDir() + TDataM::kUserDbName);
    data_.ASQLite3DB().ExecScript(
        "CREATE TABLE t_content(ID integer PRIMARY KEY, category VarChar, content VarChar, oper VarChar);");
    data_.ASQLite3DBModel() = db::Connection::Open(home_.path().string() + "/" + TDataM::kModelDbName);
    // The rows include one with an empty group and two groups that the first test expects
    // FixedGroups to leave out.
    data_.ASQLite3DBModel().ExecScript(
        "CREATE TABLE Messages (grp varchar, type varchar, Messages varchar);"
        "INSERT INTO Messages VALUES ('方言经典', '粤语', 'a'), ('幽默搞笑', '笑话', 'b'), ('', '', 'c'),"
        " ('节日祝福', '春节', '新年好'), ('节日祝福', '中秋', '月圆'), ('商务', '问候', '您好');");
  }

  std::string UserDir() const { return home_.path().string() + "/u/"; }

  // Writes directly and bypasses the store, so the setup does not depend on the code under test.
  void Seed(const std::string& category, const std::string& content) {
    data_.ASQLite3DB().Execute("insert into t_content(category, content, oper) values (?, ?, '0')",
                               {category, content});
  }

  TTemplateLibrary::Services Services() {
    TTemplateLibrary::Services s;
    // An empty queue answers as a cancelled dialog.
    s.AskName = [this](const std::string&, const std::string&) -> std::optional<std::string> {
      if (names_.empty()) return std::nullopt;
      std::string name = names_.front();
      names_.pop_front();
      return name;
    };
    s.EditText = [this](const std::string& caption, const std::string& category,
                        const std::string& text) -> std::optional<std::string> {
      // Every call is logged as caption|category|text, even when the answer is a cancel.
      edits_seen_.push_back(caption + "|" + category + "|" + text);
      if (edits_.empty()) return std::nullopt;
      std::string edited = edits_.front();
      edits_.pop_front();
      return edited;
    };
    // Records the question and answers with confirm_, which stays true unless a test changes it.
    s.ConfirmDelete = [this](const std::string& text) {
      questions_.push_back(text);
      return confirm_;
    };
    s.Warn = [this](const std::string& text) { warnings_.push_back(text); };
    return s;
  }

  // The categories and texts a fresh library reads from the database.
  std::vector<std::string> StoredCategories() { return TTemplateStore(data_).Categories(); }
  // Reads through a fresh store, so it shows what was written rather than what the library has
  // cached.
  std::vector<std::string> StoredTexts(const std::string& category) {
    std::vector<std::string> out;
    for (const auto& t : TTemplateStore(data_).Texts(category)) out.push_back(t.Content);
    return out;
  }
  static std::vector<std::string> Contents(const TTemplateLibrary& lib) {
    std::vector<std::string> out;
    // The library's cached texts, for comparison with the stored ones.
    for (const auto& t : lib.TextList()) out.push_back(t.Content);
    return out;
  }

  platform::TempDir home_{"quillon-templates"};
  TDataM data_;
  // Declared after data_, which it is built from.
  TTemplateStore store_{data_};
  std::deque<std::string> names_, edits_;
  std::vector<std::string> edits_seen_, questions_, warnings_;
  bool confirm_ = true;
};

TEST_F(TemplateLibraryTest, FixedTreeLeavesOutTheEmptyAndTheTwoExcludedGroups) {
  // Expects the empty group and the two excluded groups to be gone, and the rest in this order.
  EXPECT_THAT(store_.FixedGroups(), ElementsAre("节日祝福", "商务"));
  EXPECT_THAT(store_.FixedTypes("节日祝福"), ::testing::UnorderedElementsAre("春节", "中秋"));
  EXPECT_THAT(store_.FixedTextsOfGroup("节日祝福"), ::testing::UnorderedElementsAre("新年好", "月圆"));
  EXPECT_THAT(store_.FixedTextsOfType("中秋"), ElementsAre("月圆"));
  // A value holding a quote is a value, never SQL or a column name.
  EXPECT_THAT(store_.FixedTextsOfType("grp"), IsEmpty());
  EXPECT_THAT(store_.FixedTextsOfType("\" or 1=1 or \""), IsEmpty());
}

TEST_F(TemplateLibraryTest, NewCategoryIsListedSelectedAndShowsNoTextUntilFilled) {
  Seed("问候", "早上好");
  TTemplateLibrary lib(store_, Services());
  // One category is stored, so loading selects it and lists its text.
  lib.LoadCategories();
  EXPECT_THAT(Contents(lib), ElementsAre("早上好"));

  // The surrounding spaces must be trimmed before the name is stored.
  names_ = {"  节日  "};
  lib.NewCategory();
  EXPECT_THAT(warnings_, IsEmpty());
  EXPECT_THAT(lib.CategoryList(), ElementsAre("问候", "节日"));
  EXPECT_EQ(lib.CategoryIndex(), 1);
  EXPECT_THAT(lib.TextList(), IsEmpty());

  // Read again from the database: the empty row keeps the category alive
  // without showing as a text.
  TTemplateLibrary again(store_, Services());
  again.LoadCategories();
  EXPECT_THAT(again.CategoryList(), ElementsAre("问候", "节日"));
  // Index 1 is 节日, whose only row is the empty placeholder.
  again.SelectCategory(1);
  EXPECT_THAT(again.TextList(), IsEmpty());

  // A blank name or a cancelled box does nothing.
  names_ = {"   "};
  lib.NewCategory();
  // The queue is empty by now, so this second call sees a cancelled box.
  lib.NewCategory();
  EXPECT_THAT(StoredCategories(), ElementsAre("问候", "节日"));
  EXPECT_THAT(warnings_, IsEmpty());
}

TEST_F(TemplateLibraryTest, TakenNameIsRefusedOnCreateAndOnRename) {
  Seed("A", "a1");
  Seed("B", "b1");
  struct Case {
    const char* what;
    std::function<void(TTemplateLibrary&)> act;
    const char* typed;
  } cases[] = {
      {"create", [](TTemplateLibrary& l) { l.NewCategory(); }, "B"},
      {"rename to another's name", [](TTemplateLibrary& l) { l.RenameCategory(); }, "B"},
      {"rename to its own name", [](TTemplateLibrary& l) { l.RenameCategory(); }, "A"},
  };
  // Each case builds a fresh library, which selects A first, so the renames apply to A. Renaming A
  // to A counts as taken too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    warnings_.clear();
    TTemplateLibrary lib(store_, Services());
    lib.LoadCategories();
    names_ = {c.typed};
    c.act(lib);
    EXPECT_THAT(warnings_, ElementsAre(kTemplateNameTaken));
    EXPECT_THAT(lib.CategoryList(), ElementsAre("A", "B"));
    // Nothing may be written: each category keeps its single text.
    EXPECT_THAT(StoredTexts("A"), ElementsAre("a1"));
    EXPECT_THAT(StoredTexts("B"), ElementsAre("b1"));
  }
}

TEST_F(TemplateLibraryTest, RenameMovesEveryTextAndRenamesTheItemInPlace) {
  Seed("A", "a1");
  Seed("A", "a2");
  Seed("B", "b1");
  TTemplateLibrary lib(store_, Services());
  lib.LoadCategories();
  names_ = {"C"};
  lib.RenameCategory();
  EXPECT_THAT(lib.CategoryList(), ElementsAre("C", "B"));
  // The rename moves every row of A. The library replaces the name at its index instead of
  // reloading.
  EXPECT_THAT(StoredTexts("C"), ElementsAre("a1", "a2"));
  EXPECT_THAT(StoredTexts("A"), IsEmpty());
}

TEST_F(TemplateLibraryTest, DeletingACategoryDeletesItsTextsAndSelectsTheNext) {
  Seed("A", "a1");
  Seed("B", "b1");
  Seed("B", "b2");
  Seed("C", "c1");
  TTemplateLibrary lib(store_, Services());
  lib.LoadCategories();
  lib.SelectCategory(1);

  // A refused confirmation must leave B and its texts in place.
  confirm_ = false;
  lib.DeleteCategory();
  EXPECT_THAT(StoredTexts("B"), ElementsAre("b1", "b2"));

  confirm_ = true;
  lib.DeleteCategory();
  EXPECT_THAT(questions_.back(), ::testing::HasSubstr("您确认删除分类【B】？"));
  EXPECT_THAT(StoredTexts("B"), IsEmpty());
  EXPECT_THAT(StoredCategories(), ElementsAre("A", "C"));
  EXPECT_THAT(lib.CategoryList(), ElementsAre("A", "C"));
  // Deleting B at index 1 keeps the index, so C, the next category, is selected and its text
  // loaded.
  EXPECT_EQ(lib.CategoryIndex(), 1);
  EXPECT_THAT(Contents(lib), ElementsAre("c1"));

  lib.DeleteCategory();  // the last one: the one before it takes its place
  EXPECT_EQ(lib.CategoryIndex(), 0);
  EXPECT_THAT(Contents(lib), ElementsAre("a1"));
  lib.DeleteCategory();
  // With no categories left, the selection is -1 and the text list is empty.
  EXPECT_EQ(lib.CategoryIndex(), -1);
  EXPECT_THAT(lib.TextList(), IsEmpty());
  EXPECT_THAT(StoredCategories(), IsEmpty());
}

TEST_F(TemplateLibraryTest, TextsComeBackExactlyAsTypedWhenAddedAndWhenEdited) {
  // Quotes, line breaks and SQL-like text must pass through binding unchanged.
  const char* texts[] = {
      "It's 5 o'clock",
      "他说：\"明天见\"",
      "第一行\n第二行\r\n第三行",
      "祝您'中秋'快乐！",
      "'; drop table t_content; --",
  };
  Seed("K", "old");
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TTemplateLibrary lib(store_, Services());
    lib.LoadCategories();
    edits_ = {text};
    // Each pass runs a fresh library over the growing category K, and the added text is expected
    // as the selected last row.
    lib.NewText();
    EXPECT_EQ(lib.SelectedText(), text);
    EXPECT_EQ(StoredTexts("K").back(), text);

    // Row 0 is then overwritten with the same text, which checks the edit path.
    lib.SelectRow(0);
    edits_ = {text};
    lib.EditText();
    EXPECT_EQ(lib.SelectedText(), text);
    EXPECT_EQ(StoredTexts("K").front(), text);
  }
  EXPECT_THAT(warnings_, IsEmpty());
}

TEST_F(TemplateLibraryTest, TextEditorGetsCaptionCategoryAndTextAndDeleteSelectsTheNextRow) {
  Seed("K", "t1");
  Seed("K", "t2");
  Seed("K", "t3");
  TTemplateLibrary lib(store_, Services());
  lib.LoadCategories();
  lib.SelectRow(1);
  // edits_ is empty, so the editor is cancelled after it has been shown the row's text.
  lib.EditText();  // cancelled
  EXPECT_THAT(edits_seen_, ElementsAre("修改内容|K|t2"));
  EXPECT_THAT(StoredTexts("K"), ElementsAre("t1", "t2", "t3"));

  edits_ = {"  "};  // a blank new text is not added
  lib.NewText();
  EXPECT_EQ(edits_seen_.back(), "添加内容|K|");
  EXPECT_THAT(StoredTexts("K"), ElementsAre("t1", "t2", "t3"));

  // row_ is still 1 after the blank NewText, so this deletes t2, and the same index then holds t3.
  lib.DeleteText();
  EXPECT_THAT(Contents(lib), ElementsAre("t1", "t3"));
  EXPECT_EQ(lib.SelectedText(), "t3");
  lib.DeleteText();
  // Deleting the last row moves the selection back to t1.
  EXPECT_EQ(lib.SelectedText(), "t1");
  EXPECT_THAT(StoredTexts("K"), ElementsAre("t1"));
}

TEST_F(TemplateLibraryTest, ActionsOnACategoryNeedOne) {
  TTemplateLibrary lib(store_, Services());
  // With no category, each action warns and returns before opening any editor or confirmation.
  lib.LoadCategories();  // none stored
  const std::function<void(TTemplateLibrary&)> actions[] = {
      [](TTemplateLibrary& l) { l.RenameCategory(); }, [](TTemplateLibrary& l) { l.DeleteCategory(); },
      [](TTemplateLibrary& l) { l.NewText(); },         [](TTemplateLibrary& l) { l.EditText(); },
      [](TTemplateLibrary& l) { l.DeleteText(); },
  };
  for (const auto& act : actions) {
    warnings_.clear();
    act(lib);
    EXPECT_THAT(warnings_, ElementsAre(kTemplateChooseCategory));
  }
  EXPECT_THAT(edits_seen_, IsEmpty());
  EXPECT_THAT(questions_, IsEmpty());
}

TEST_F(TemplateLibraryTest, FailedWriteTellsTheUserAndLeavesTheListsAsTheyWere) {
  Seed("A", "a1");
  Seed("A", "a2");
  Seed("B", "b1");
  const std::string path = data_.ASQLite3DB().Path();
  // Reopens the user database read-only, so reads still work but every write fails.
  data_.ASQLite3DB() = db::Connection::Open(path, db::OpenMode::ReadOnly);
  struct Case {
    const char* what;
    std::function<void(TTemplateLibrary&)> act;
  } cases[] = {
      {"new category", [](TTemplateLibrary& l) { l.NewCategory(); }},
      {"rename category", [](TTemplateLibrary& l) { l.RenameCategory(); }},
      {"delete category", [](TTemplateLibrary& l) { l.DeleteCategory(); }},
      {"new text", [](TTemplateLibrary& l) { l.NewText(); }},
      {"edit text", [](TTemplateLibrary& l) { l.EditText(); }},
      {"delete text", [](TTemplateLibrary& l) { l.DeleteText(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    warnings_.clear();
    TTemplateLibrary lib(store_, Services());
    lib.LoadCategories();
    // Each case starts with A selected and a2 as the row, with C as the typed name and new as the
    // edit, so every action reaches its write.
    lib.SelectRow(1);
    names_ = {"C"};
    edits_ = {"new"};
    c.act(lib);
    EXPECT_THAT(warnings_, ElementsAre(kTemplateSaveFailed));
    EXPECT_THAT(lib.CategoryList(), ElementsAre("A", "B"));
    EXPECT_EQ(lib.CategoryIndex(), 0);
    EXPECT_THAT(Contents(lib), ElementsAre("a1", "a2"));
    // A failed write must leave the selection and the cached lists as they were.
    EXPECT_EQ(lib.SelectedText(), "a2");
  }
}

TEST(TemplateLibraryOpenTest, UnreadableUserDatabaseAsksTheUserToStartAgain) {
  platform::TempDir home("quillon-templates");
  const fs::path blocker = home / "file";
  { std::ofstream(blocker) << "x"; }
  // The user folder lies under a plain file: the database cannot be opened.
  TDataM data((blocker / "u/").string(), home.path().string() + "/");
  TTemplateStore store(data);
  std::vector<std::string> warnings;
  TTemplateLibrary::Services s;
  s.Warn = [&](const std::string& text) { warnings.push_back(text); };
  // Only Warn is set. The other callbacks are never reached because Reopen fails first.
  TTemplateLibrary lib(store, s);
  lib.LoadCategories();
  lib.NewCategory();
  // LoadCategories and NewCategory each try the open again and warn once.
  EXPECT_THAT(warnings, ElementsAre(kTemplateReadFailed, kTemplateReadFailed));
}

TEST(TemplatePopupsTest, EnablingFollowsCategoryAndRowSelection) {
  struct Case {
    bool any, category, row;
    TTemplatePopups expected;
  } cases[] = {
      // AddGroup, EditGroup, DeleteGroup, AddText, EditText, DeleteText
      {false, false, false, {true, false, false, false, false, false}},
      {true, false, false, {true, false, false, false, false, false}},
      {true, true, false, {true, true, true, true, false, false}},
      {true, true, true, {true, true, true, true, true, true}},
      {true, false, true, {true, false, false, false, true, true}},
      {false, true, true, {true, true, true, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.any << c.category << c.row);
    // AddGroup is expected true in every row. The other five follow the three flags.
    EXPECT_EQ(TemplatePopupsEnabled(c.any, c.category, c.row), c.expected);
  }
}

TEST(ShippedTemplateLibraryTest, EveryGroupHasTypesAndEveryTypeTextsOfItsGroup) {
  // Opens the model database shipped beside the test binary. The user folder is not used.
  TDataM data(BinDir() + "no-user/", BinDir());
  ASSERT_TRUE(data.OpenDatabase(data.ASQLite3DBModel(), TDataM::kModelDbName, true));
  TTemplateStore store(data);
  const auto groups = store.FixedGroups();
  ASSERT_FALSE(groups.empty());
  EXPECT_THAT(groups, ::testing::Not(::testing::Contains("方言经典")));
  EXPECT_THAT(groups, ::testing::Not(::testing::Contains("幽默搞笑")));
  for (const auto& group : groups) {
    SCOPED_TRACE(group);
    const auto group_texts = store.FixedTextsOfGroup(group);
    const auto types = store.FixedTypes(group);
    ASSERT_FALSE(types.empty());
    for (const auto& type : types) {
      // FixedTextsOfType ignores the group. The superset check therefore also fails if a type name
      // is shared with another group whose texts differ.
      const auto texts = store.FixedTextsOfType(type);
      ASSERT_FALSE(texts.empty()) << type;
      EXPECT_THAT(group_texts, ::testing::IsSupersetOf(texts)) << type;
    }
  }
}

}  // namespace
}  // namespace quillon
