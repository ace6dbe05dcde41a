/*
 * Tests the customer card: CheckBirthDate and EntriesOf as plain functions, then TCustInfoCard
 * over a scratch customer database. FakeCardView records every message, tab switch, focus and
 * ID-card fill the card gives it. Each card test builds group 3 and opens a card, either blank or
 * loaded from a stored row. It then calls Save, CertIdLeft, RenameLabel or MobileArea and checks
 * both the view's record and the stored columns. The fixture's saved_ counter is shared by all
 * cards of one test and counts their OnSaved calls.
 */
#include "app/customers/cust_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/db/user_files.h"
#include "customer_db_test_support.h"
#include "kzcommon/certid.h"

namespace quillon {
namespace {

// --- The birth-date check

struct BirthCase {
  // One row of the table: the three editor texts as typed, then either the date the check must
  // accept or the message and field it must report.
  const char *year, *month, *day;
  const char* date;     // the accepted date, or nullptr
  const char* message;  // else the message
  TCardField field;
};

TEST(CardBirthDate, FollowsTheCalendar) {
  // The rows pin the calendar: a leap day passes in 2000 but not in 1900 or 2001, April stops at
  // 30, year 2998 passes while 2999 is refused, and all three blank is accepted as the empty date
  // rather than reported missing. Months and days are zero-padded, and the year is cut or padded
  // to four digits ("5" gives 0005, "0000000000111" gives 0111).
  const BirthCase cases[] = {
      {"", "", "", "", nullptr, {}},
      {"", "5", "6", nullptr, kCardYearMissing, TCardField::kYear},
      {"2000", "", "6", nullptr, kCardMonthMissing, TCardField::kMonth},
      {"2000", "5", "", nullptr, kCardDayMissing, TCardField::kDay},
      {"2999", "1", "1", nullptr, kCardYearInvalid, TCardField::kYear},
      {"2998", "12", "31", "2998-12-31", nullptr, {}},
      {"2000", "0", "1", nullptr, kCardMonthInvalid, TCardField::kMonth},
      {"2000", "13", "1", nullptr, kCardMonthInvalid, TCardField::kMonth},
      {"2000", "1", "0", nullptr, kCardDayInvalid, TCardField::kDay},
      {"2000", "1", "32", nullptr, kCardDayInvalid, TCardField::kDay},
      {"2000", "2", "29", "2000-02-29", nullptr, {}},
      {"2001", "2", "29", nullptr, kCardDayInvalid, TCardField::kDay},
      {"1900", "2", "29", nullptr, kCardDayInvalid, TCardField::kDay},
      {"1996", "4", "31", nullptr, kCardDayInvalid, TCardField::kDay},
      {"1996", "4", "30", "1996-04-30", nullptr, {}},
      {"2000", "2", "28", "2000-02-28", nullptr, {}},
      {"2000", "02", "08", "2000-02-08", nullptr, {}},
      // The year in four digits, however it was typed.
      {"0000000000111", "4", "1", "0111-04-01", nullptr, {}},
      {"02000", "1", "1", "2000-01-01", nullptr, {}},
      {"5", "1", "1", "0005-01-01", nullptr, {}},
      {"0", "1", "1", "0000-01-01", nullptr, {}},
  };
  for (const BirthCase& c : cases) {
    // One test runs every row, so each failure is labelled with the year/month/day it was given.
    SCOPED_TRACE(std::string(c.year) + "/" + c.month + "/" + c.day);
    const TBirthDateCheck check = CheckBirthDate(c.year, c.month, c.day);
    if (c.date) {
      // The streamed Message shows why an expected date was refused.
      EXPECT_TRUE(check.Ok) << check.Message;
      EXPECT_EQ(check.Date, c.date);
    } else {
      EXPECT_FALSE(check.Ok);
      EXPECT_EQ(check.Message, c.message);
      // The field is checked too, since the card focuses the editor it names.
      EXPECT_EQ(check.Field, c.field);
    }
  }
}

TEST(CardBirthDate, AStoredDateSplitsIntoTheEditors) {
  TCustInfo info;
  // A stored date splits with its leading zeros kept ("07", "04"), and the three parts check back
  // to the same stored text.
  info.CustBirth = "1985-07-04";
  TCardEntries e = EntriesOf(info);
  EXPECT_EQ(e.Year + "|" + e.Month + "|" + e.Day, "1985|07|04");
  EXPECT_EQ(CheckBirthDate(e.Year, e.Month, e.Day).Date, "1985-07-04");
  // A stored value that is not a date leaves all three editors empty.
  info.CustBirth = "不是日期";
  e = EntriesOf(info);
  EXPECT_EQ(e.Year + e.Month + e.Day, "");
}

// --- The card over a fixture database

class FakeCardView : public TCustInfoView {
 public:
  // Alert and Inform both append the bare text, so these tests cannot tell them apart; Warn is
  // marked with "warn:" and the tab switch with "tab", all in call order.
  void Alert(const std::string& text) override { said.push_back(text); }
  void Inform(const std::string& text) override { said.push_back(text); }
  void Warn(const std::string& text) override { said.push_back("warn:" + text); }
  void ShowBasicTab() override { said.push_back("tab"); }
  void FocusField(TCardField field) override { focused.push_back(field); }
  // Each fill is flattened to "gender|year-month-day|address" so a test can cut the address off at
  // the last '|'.
  void ApplyCertIdFill(const TCertIdFill& f) override {
    filled.push_back(f.Gender + "|" + f.Year + "-" + f.Month + "-" + f.Day + "|" + f.HomeAddress);
  }
  void CloseWithOk() override { closed = true; }

  std::vector<std::string> said, filled;
  std::vector<TCardField> focused;
  bool closed = false;
};

class CustInfoCardTest : public ::testing::Test {
 protected:
  // Every card in these tests works in group 3, created under parent 0 before each test.
  void SetUp() override { db_.Group(3, 0, "客户"); }

  std::unique_ptr<TCustInfoCard> Card(TCustInfoSetup setup) {
    // Any OnSaved in the setup is replaced, so saved_ counts the successful saves of every card
    // the test opens.
    setup.OnSaved = [this] { ++saved_; };
    return std::make_unique<TCustInfoCard>(db_.Data(), labels_, TOperatorPrefixes::Defaults(), std::move(setup),
                                           view_);
  }
  std::unique_ptr<TCustInfoCard> NewCard() {
    TCustInfoSetup setup;
    setup.GroupID = 3;
    return Card(std::move(setup));
  }
  // The card of stored customer `id`, opened the way the address book does.
  std::unique_ptr<TCustInfoCard> EditCard(int id, TCardMode mode = TCardMode::kEdit) {
    TCustInfoSetup setup;
    setup.Mode = mode;
    setup.GroupID = 3;
    // EXPECT rather than ASSERT: a row that fails to load is reported, yet a card is still built
    // from whatever setup.Info holds.
    EXPECT_TRUE(LoadCustInfo(db_.Db(), id, setup.Info));
    // The opened name and number are what a later save compares the edited ones with; keeping both
    // unchanged skips the duplicate check.
    setup.OpenedName = setup.Info.CustName;
    setup.OpenedNumber = setup.Info.PhoneNum;
    return Card(std::move(setup));
  }
  static TCardEntries Entries(const std::string& name, const std::string& mobile) {
    TCardEntries e;
    e.Name = name;
    e.Mobile = mobile;
    return e;
  }
  std::string Column(const std::string& column, int id) {
    db::Statement st = db_.Db().Prepare("select " + column + " from t_PhoneList where id = ?");
    st.Bind(1, id);
    return st.Step() ? st.Text(0) : "<none>";
  }
  // Counts only group 3's customers.
  int Rows() { return static_cast<int>(db_.Customers(3).size()); }

  testing::CustomerDb db_;
  Shared<TFieldLabels> labels_;
  FakeCardView view_;
  int saved_ = 0;
};

TEST_F(CustInfoCardTest, ASecondSaveOfANewCustomerUpdatesTheRowTheFirstWrote) {
  db_.Customer(3, "旧客户", "13900000001");
  auto card = NewCard();
  TCardEntries e = Entries("王五", "13800000001");
  e.Year = "1990";
  e.Month = "3";
  e.Day = "7";
  ASSERT_TRUE(card->Save(e, false));
  // The existing customer took id 1, so the new row gets 2, and RecordID holds it as text.
  const int id = std::stoi(card->RecordID());
  EXPECT_EQ(id, 2) << "NextTableID after the existing customer";
  EXPECT_EQ(Column("cust_birth", id), "1990-03-07");
  // After the first save the card treats the typed name and number as its opened ones.
  EXPECT_EQ(card->OpenedName(), "王五");
  EXPECT_EQ(card->OpenedNumber(), "13800000001");

  e.Address = "北京";
  // The second save updates row 2 instead of inserting, so group 3 still has two rows.
  ASSERT_TRUE(card->Save(e, false));
  EXPECT_EQ(Rows(), 2);
  EXPECT_EQ(Column("cust_addr", id), "北京");
  EXPECT_EQ(saved_, 2);
  // Each save reports kCardSaved once and calls OnSaved once; with the close flag false the view
  // is never closed.
  EXPECT_EQ(view_.said, (std::vector<std::string>{kCardSaved, kCardSaved}));
  EXPECT_FALSE(view_.closed);
  // A save with the close flag false also leaves "0" under CustSaveClose/Notice in the user
  // configuration.
  EXPECT_EQ(TUserFiles(db_.Data().UserDir()).ReadUserConfig("CustSaveClose", "Notice"), "0");
}

TEST_F(CustInfoCardTest, AnEditThatKeepsNameAndNumberRunsNoDuplicateCheck) {
  // Two identical rows, as imports leave them: the check would find the other.
  db_.Customer(3, "张三", "13800000001");
  db_.Customer(3, "张三", "13800000001");
  auto card = EditCard(1);
  TCardEntries e = card->InitialEntries();
  e.Company = "某公司";
  // Name and number are as opened, so the save passes although row 2 is identical, and the true
  // flag closes the view.
  ASSERT_TRUE(card->Save(e, true));
  EXPECT_EQ(Column("cust_comp", 1), "某公司");
  EXPECT_TRUE(view_.closed);
}

TEST_F(CustInfoCardTest, ANumberTakenWithTheSameNameInTheGroupIsRefused) {
  db_.Customer(3, "张三", "13800000001");
  db_.Customer(3, "张三", "13800000002");
  auto card = EditCard(2);
  TCardEntries e = card->InitialEntries();
  e.Mobile = "13800000001";
  // Row 2 is moved onto row 1's number under the same name in the same group: the save is refused
  // with a warning, the stored number stays and OnSaved is not called.
  EXPECT_FALSE(card->Save(e, true));
  EXPECT_EQ(view_.said, (std::vector<std::string>{std::string("warn:") + kCardDuplicate}));
  EXPECT_EQ(Column("phonenum", 2), "13800000002");
  EXPECT_EQ(saved_, 0);
}

// A stored date the editors cannot show comes up empty; a save that leaves
// them so must not clear it, one that fills them replaces it.
TEST_F(CustInfoCardTest, AStoredDateTheCardCannotShowStaysUnlessTheDateIsTyped) {
  // "0000-01-01" and a non-date both load as empty editors and survive a save that leaves the
  // editors empty. A date that was shown and then cleared is written as empty, and a typed date
  // replaces whatever was stored.
  const struct {
    const char* stored;
    const char *year, *month, *day;
    const char* written;
  } cases[] = {
      {"0000-01-01", "", "", "", "0000-01-01"},
      {"不详", "", "", "", "不详"},
      {"1985-07-04", "", "", "", ""},  // shown, then cleared by the user
      {"0000-01-01", "1990", "3", "7", "1990-03-07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " <- " + c.year + "/" + c.month + "/" + c.day);
    // The table is emptied per case so that the one customer inserted next is row 1, as
    // EditCard(1) expects.
    db_.Db().Execute("delete from t_PhoneList");
    db_.Customer(3, "张三", "13800000001");
    // The raw text is written past the card, so values the editors cannot show can be stored.
    db_.Db().Execute("update t_PhoneList set cust_birth = ?", {c.stored});
    auto card = EditCard(1);
    TCardEntries e = card->InitialEntries();
    e.Year = c.year;
    e.Month = c.month;
    e.Day = c.day;
    e.Company = "某公司";
    ASSERT_TRUE(card->Save(e, false));
    EXPECT_EQ(Column("cust_birth", 1), c.written);
    // A second save of the same card writes what the first left.
    ASSERT_TRUE(card->Save(e, false));
    EXPECT_EQ(Column("cust_birth", 1), c.written);
  }
}

TEST_F(CustInfoCardTest, ValuesLoseOnlyOuterBlanksAndKeepTheirQuotes) {
  auto card = NewCard();
  TCardEntries e = Entries("  'O\"Brien'  ", "13800000001");
  e.Address = "人民路3#";
  // Tab, CR and LF count as outer blanks: "\t好!\r\n" is stored as "好!".
  e.Remark = "\t好!\r\n";
  // Custom is indexed from 0 while the columns are numbered from 1, so Custom[4] lands in
  // field_value5.
  e.Custom[4] = "$5 &";
  e.SendBirth = false;
  ASSERT_TRUE(card->Save(e, false));
  const int id = std::stoi(card->RecordID());
  EXPECT_EQ(Column("cust_name", id), "'O\"Brien'");
  EXPECT_EQ(Column("cust_addr", id), "人民路3#");
  EXPECT_EQ(Column("cust_remark", id), "好!");
  EXPECT_EQ(Column("field_value5", id), "$5 &");
  // SendBirth is stored as the text "False" or "True", and the next save switches it.
  EXPECT_EQ(Column("send_birth", id), "False");
  e.SendBirth = true;
  ASSERT_TRUE(card->Save(e, false));
  EXPECT_EQ(Column("send_birth", id), "True");
}

TEST_F(CustInfoCardTest, ChecksStopTheSaveOnTheFirstTabAtTheEditor) {
  struct Case {
    const char *name, *mobile, *year;
    const char* message;
    TCardField field;
  } cases[] = {
      {"  ", "13800000001", "", kCardNameMissing, TCardField::kName},
      {"张三", " ", "", kCardMobileMissing, TCardField::kMobile},
      {"张三", "12345678901", "", kCardMobileInvalid, TCardField::kMobile},
      {"张三", "1380000000", "", kCardMobileInvalid, TCardField::kMobile},
      {"张三", "13800000001", "2001", kCardMonthMissing, TCardField::kMonth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Reassigning clears the record, and each card keeps referring to the same view_ object.
    view_ = FakeCardView();
    auto card = NewCard();
    TCardEntries e = Entries(c.name, c.mobile);
    e.Year = c.year;
    // Eleven digits alone are not enough: "12345678901" is refused like the ten-digit
    // "1380000000". Each refusal switches to the basic tab before showing its message, then
    // focuses the named editor.
    EXPECT_FALSE(card->Save(e, true));
    EXPECT_EQ(view_.said, (std::vector<std::string>{"tab", c.message}));
    EXPECT_EQ(view_.focused, std::vector<TCardField>{c.field});
  }
  // No refused case writes a row.
  EXPECT_EQ(Rows(), 0);
}

TEST_F(CustInfoCardTest, AFailedStatementKeepsTheCardOpenAndWritesNothing) {
  // The trigger aborts any insert of a customer named '坏', so the statement inside Save fails.
  db_.Db().Execute(
      "create trigger refuse before insert on t_PhoneList when new.Cust_name = '坏'"
      " begin select raise(abort, 'refused'); end");
  auto card = NewCard();
  EXPECT_FALSE(card->Save(Entries("坏", "13800000001"), true));
  EXPECT_EQ(view_.said, std::vector<std::string>{kCardSaveFailed});
  EXPECT_FALSE(view_.closed);
  // RecordID stays empty, so the next save inserts again rather than updating a row that was never
  // written.
  EXPECT_EQ(card->RecordID(), "");
  EXPECT_EQ(saved_, 0);
  EXPECT_EQ(Rows(), 0);
  // Once the fault is gone the same card saves.
  db_.Db().Execute("drop trigger refuse");
  EXPECT_TRUE(card->Save(Entries("坏", "13800000001"), true));
  EXPECT_EQ(Rows(), 1);
}

TEST_F(CustInfoCardTest, AnEditOfACustomerDeletedMeanwhileIsAFailure) {
  db_.Customer(3, "张三", "13800000001");
  auto card = EditCard(1);
  // The row goes after the card loaded it, so the save's update finds nothing to change.
  db_.Db().Execute("delete from t_PhoneList");
  EXPECT_FALSE(card->Save(card->InitialEntries(), true));
  // A write that reaches no row is reported as kCardSaveFailed, not as a save.
  EXPECT_EQ(view_.said, std::vector<std::string>{kCardSaveFailed});
}

TEST_F(CustInfoCardTest, ViewModeNeitherSavesNorRenames) {
  db_.Customer(3, "张三", "13800000001");
  auto card = EditCard(1, TCardMode::kView);
  EXPECT_TRUE(card->ReadOnly());
  EXPECT_FALSE(card->Save(card->InitialEntries(), true));
  // View mode refuses renames as well, and the stored label table gains no new description.
  EXPECT_FALSE(card->RenameLabel(0, "生日"));
  TFieldLabels table;
  LoadCardLabels(db_.Db(), table);
  for (const TFieldLabel& label : table) EXPECT_NE(label.Description, "生日");
}

// --- The ID-card fill-in

std::string Checked(const std::string& first17) { return first17 + kz::IDCheckChar(first17); }

TEST_F(CustInfoCardTest, OnlyACheckedIdCardNumberFillsTheCard) {
  const std::string valid = Checked("11010519491231002");
  std::string wrong = valid;
  // The last character flips between '0' and '1', so wrong differs from valid only in its check
  // character.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  struct Case {
    std::string number;
    bool fills;
  } cases[] = {{valid, true}, {"110105491231002", false}, {wrong, false}, {"11010519491231ABCD", false}};
  for (const Case& c : cases) {
    // Each number runs in add and in view mode. A valid number fills the card in both modes. An
    // invalid one (fifteen digits, a wrong check character or letters) is reported and focused
    // only in add mode; view mode ignores it silently.
    for (TCardMode mode : {TCardMode::kAdd, TCardMode::kView}) {
      SCOPED_TRACE(c.number + (mode == TCardMode::kView ? " view" : " add"));
      view_ = FakeCardView();
      TCustInfoSetup setup;
      setup.Mode = mode;
      auto card = Card(setup);
      card->CertIdLeft(c.number);
      if (c.fills) {
        ASSERT_EQ(view_.filled.size(), 1u);
        // The fill carries 女 and 1949-12-31 for this number, and the address after the last '|'
        // must be non-empty.
        EXPECT_EQ(view_.filled[0].substr(0, view_.filled[0].rfind('|')), "女|1949-12-31");
        EXPECT_NE(view_.filled[0].substr(view_.filled[0].rfind('|') + 1), "");
        EXPECT_TRUE(view_.said.empty());
      } else {
        EXPECT_TRUE(view_.filled.empty());
        if (mode == TCardMode::kView) {
          EXPECT_TRUE(view_.said.empty());
        } else {
          EXPECT_EQ(view_.said, std::vector<std::string>{kCardCertIdInvalid});
          EXPECT_EQ(view_.focused, std::vector<TCardField>{TCardField::kCertId});
        }
      }
    }
  }
  view_ = FakeCardView();
  // A blank number produces no message.
  NewCard()->CertIdLeft("  ");
  EXPECT_TRUE(view_.said.empty()) << "an empty number is no error";
}

// --- Labels

TEST_F(CustInfoCardTest, ARenamedFreeFieldLabelIsStoredAndSharedProgramWide) {
  auto card = NewCard();
  auto captions = card->ReloadLabels();
  // Captions are indexed from 0 and default to "自定义字段" plus the index plus one.
  EXPECT_EQ(captions[0], "自定义字段1");
  EXPECT_EQ(captions[4], "自定义字段5");

  // Matched ignoring letter case, replaced as a whole.
  labels_.Set({{"FIELD_VALUE2", "旧"}, {"cust_name", "客户名称"}});
  ASSERT_TRUE(card->RenameLabel(1, "爱好"));
  // A field the table lacks is appended.
  ASSERT_TRUE(card->RenameLabel(2, "生日礼物"));
  EXPECT_FALSE(card->RenameLabel(3, "   ")) << "a blank name changes nothing";
  const TFieldLabels shared = labels_.Snapshot();
  // Three entries: the renamed field_value2 in place, cust_name untouched, and field_value3
  // appended last; the blank rename added nothing.
  ASSERT_EQ(shared.size(), 3u);
  EXPECT_EQ(shared[0].FieldName + "=" + shared[0].Description, "field_value2=爱好");
  EXPECT_EQ(shared[2].FieldName + "=" + shared[2].Description, "field_value3=生日礼物");

  // Stored: a new card reads them back.
  captions = NewCard()->ReloadLabels();
  EXPECT_EQ(captions[1], "爱好");
  EXPECT_EQ(captions[2], "生日礼物");
  // Fields never renamed keep their default caption.
  EXPECT_EQ(captions[3], "自定义字段4");

  // RestoreDefaultLabels brings the default captions back for the card that calls it.
  ASSERT_TRUE(card->RestoreDefaultLabels());
  captions = card->ReloadLabels();
  EXPECT_EQ(captions[1], "自定义字段2");
  EXPECT_EQ(captions[2], "自定义字段3");
}

// --- The home region of the number

TEST_F(CustInfoCardTest, TheMobileAreaComesFromTheSegmentTable) {
  {
    // The segment table lives in data.db in the program folder; the inner scope closes this
    // connection before the data module opens the file as its segment database.
    db::Connection sect = db::Connection::Open(db_.Data().ProgramFolder() + "data.db");
    sect.ExecScript(
        "CREATE TABLE t_MobileCode (MobileStart varchar PRIMARY KEY, Province varchar, City varchar,"
        " PhoneType varchar, MobileEnd varchar);"
        "INSERT INTO t_MobileCode VALUES ('1380013', '广东', '深圳', '移动全球通', '1380013');");
  }
  ASSERT_TRUE(db_.Data().OpenDatabase(db_.Data().ASQLite3DBSect(), "data.db", true));
  auto card = NewCard();
  // The number is trimmed. 13800138000 falls on the one row, whose MobileStart and MobileEnd are
  // both 1380013, and the province, city and type are joined with dots.
  EXPECT_EQ(card->MobileArea(" 13800138000 "), "广东.深圳.移动全球通");
  EXPECT_EQ(card->MobileArea("13900138000"), "");
  // A number with no row gives the empty string; only a blank number gives nullopt.
  EXPECT_EQ(card->MobileArea("  "), std::nullopt) << "an empty number leaves the label";
}

}  // namespace
}  // namespace quillon
