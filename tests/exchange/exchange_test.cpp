/*
 * Tests the customer address-book exchange against a provider simulator: upload, then download
 * into another user folder; failed downloads that must leave the target database unchanged; the
 * local backup and restore; refused uploads; and the generic SOAP caller. Each test starts its own
 * simulator in SetUp and builds user folders from the database template. AddressBook turns three
 * tables into one string, so two databases are compared with a single equality.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/config/paths.h"
#include "core/db/customer_store.h"
#include "core/exchange/customer_exchange.h"
#include "core/services/directory_service.h"
#include "core/services/service_error.h"
#include "kzcommon/stream.h"
#include "tools/provider_sim/simulator.h"
#include "../support/program_folder.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::ProviderSimulator;
using sim::TReplyRule;

const auto* const kFolder = testing_support::UseScratchProgramFolder();

constexpr const char* kDomain = "quillon.example";
constexpr const char* kUser = "U1001";

// A file that cannot be opened reads as empty.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every row of the tables the address book keeps, in a stable order.
std::string AddressBook(db::Connection& db) {
  std::ostringstream out;
  // The tables an address book spans: groups, customers and card labels. "order by rowid" keeps
  // the output in insertion order.
  for (const char* table : {"t_PhoneListGroup", "t_PhoneList", "t_card_lable"}) {
    db::Statement rows = db.Prepare(std::string("select * from ") + table + " order by rowid");
    out << "[" << table << "]\n";
    while (rows.Step()) {
      for (int i = 0; i < rows.ColumnCount(); ++i) {
        const db::Value v = rows.Get(i);
        // Each value is written as its type number and its text, so a NULL and an empty text do
        // not compare equal.
        out << static_cast<int>(v.type()) << ":" << v.text() << "\t";
      }
      out << "\n";
    }
  }
  return out.str();
}

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    settings_ = sim_.Settings();
    // Three-second timeouts keep a hanging case from stalling the run;
    // ARefusedOrFailedUploadReportsFalse lowers the deadline further.
    options_.Timeouts = TSoapTimeouts{3000ms, 3000ms};
  }

  // A user folder with a user database from the template, open.
  std::unique_ptr<TDataM> UserFolder(const std::string& name) {
    auto data = std::make_unique<TDataM>(ProgramDir() + "Data/" + name + "/", ProgramDir());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void.
    EXPECT_TRUE(data->ExtractDbTemplate());
    EXPECT_TRUE(data->OpenDatabase(data->ASQLite3DB(), TDataM::kUserDbName, false));
    return data;
  }

  // Static and void so ASSERT can stop the test. Group 2 is nested under group 1, and both
  // customers go into group 2. Quotes, CR LF line breaks, markup and Chinese text check that
  // values survive the exchange unchanged.
  static void FillAddressBook(db::Connection& db) {
    ASSERT_TRUE(InsertGroup(db, 1, 0, "客户"));
    ASSERT_TRUE(InsertGroup(db, 2, 1, "O'Neil \"VIP\""));
    TCustInfo c;
    c.GroupID = 2;
    c.CustName = "张三";
    c.PhoneNum = "13800000001";
    c.CustRemark = "第一行\r\n第二行 <b>&amp;</b>";
    c.SendBirth = true;
    c.FieldValue3 = "x'y\"z";
    ASSERT_TRUE(InsertCustomer(db, c));
    // The same TCustInfo is reused, so the second customer differs only in name and phone.
    c.CustName = "李四";
    c.PhoneNum = "13900000002";
    ASSERT_TRUE(InsertCustomer(db, c));
    ASSERT_TRUE(SaveCardLabel(db, "Field_Value3", "会员等级"));
  }

  ProviderSimulator sim_;
  TServerSettings settings_;
  TExchangeOptions options_;
};

TEST_F(ExchangeTest, UploadThenDownloadIntoAFreshUserFolderGivesTheSameAddressBook) {
  auto first = UserFolder("first");
  FillAddressBook(first->ASQLite3DB());
  // Still in the write-ahead log only: the copy sent must hold it.
  ASSERT_TRUE(fs::exists(first->UserDir() + "quillon.db-wal"));
  std::string error;
  ASSERT_TRUE(UploadCustomerDb(*first, settings_, kDomain, kUser, options_, &error)) << error;
  // The upload leaves the program's connection as it was.
  first->ASQLite3DB().Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (9, 0, 'later')");

  const std::vector<sim::TReceivedCall> calls = sim_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Operation, "PutCustUserData");
  EXPECT_EQ(calls[0].SoapAction, "\"urn:dataMod-IVestaZUr#PutCustUserData\"");
  // The key is DirectoryKey of today's local time; the "key of another day" cases depend on this.
  EXPECT_EQ(calls[0].Params.at("key"), DirectoryKey(LocalNow()));
  EXPECT_EQ(calls[0].Params.at("domain"), kDomain);
  EXPECT_EQ(calls[0].Params.at("UserID"), kUser);
  const std::string stored = sim_.DirectoryData(kDomain, kUser).value_or("");
  ASSERT_GE(stored.size(), 2u);
  // A zlib stream: deflate with the default window, a valid header check.
  EXPECT_EQ(static_cast<unsigned char>(stored[0]), 0x78);
  // RFC 1950 requires the first two bytes, read as one big-endian number, to be a multiple of 31.
  // For example, 0x78 0x9C gives 30876, which is 31 × 996.
  EXPECT_EQ((static_cast<unsigned char>(stored[0]) * 256 + static_cast<unsigned char>(stored[1])) % 31, 0);

  auto second = UserFolder("second");
  ASSERT_TRUE(DownloadCustomerDb(*second, settings_, kDomain, kUser, options_, &error)) << error;
  // Removes the row inserted after the upload, so `first` again holds exactly what was sent.
  first->ASQLite3DB().Execute("delete from t_PhoneListGroup where ID = 9");
  EXPECT_EQ(AddressBook(second->ASQLite3DB()), AddressBook(first->ASQLite3DB()));
  EXPECT_NE(AddressBook(second->ASQLite3DB()).find("O'Neil \"VIP\""), std::string::npos);
  // The downloaded database is the program's again: it is written and read
  // back, and a new connection sees the same.
  second->ASQLite3DB().Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (5, 0, 'new')");
  // A separate connection must see the row just written through the program's connection.
  db::Connection worker = second->OpenWorkerConnection();
  EXPECT_EQ(AddressBook(worker), AddressBook(second->ASQLite3DB()));
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(second->UserDir())) left.insert(entry.path().filename());
  // Only the database and its WAL and shared-memory files may remain; anything else would be left
  // over from the download.
  EXPECT_EQ(left, (std::set<std::string>{"quillon.db", "quillon.db-wal", "quillon.db-shm"}));
}

TEST_F(ExchangeTest, AFailedDownloadLeavesTheDatabaseAsItWas) {
  // A database image that SQLite will not pass: its pages overwritten.
  auto donor = UserFolder("donor");
  FillAddressBook(donor->ASQLite3DB());
  std::string damaged = DatabaseImage(donor->ASQLite3DB());
  std::string no_customers;
  {
    const std::string path = donor->UserDir() + "other.db";
    db::Connection other = db::Connection::Open(path);
    other.ExecScript("create table notes (text varchar); insert into notes values ('hello');");
    no_customers = DatabaseImage(other);
  }
  // The first 1024 bytes, which include SQLite's 100-byte header, stay intact, so the image still
  // opens as a database. After them every seventh byte is overwritten: byte 1031, for example,
  // becomes 1031 × 31 mod 256 = 217.
  for (std::size_t i = 1024; i < damaged.size(); i += 7) damaged[i] = static_cast<char>(i * 31);

  struct Case {
    const char* what;
    std::function<void(ProviderSimulator&, TExchangeOptions&, TServerSettings&)> arrange;
    // Cases that give no user download for kUser.
    const char* user = kUser;
  };
  using S = ProviderSimulator;
  using O = TExchangeOptions;
  using T = TServerSettings;
  const Case cases[] = {
      {"nothing stored for the user", [](S&, O&, T&) {}, "nobody"},
      {"the service answers false", [](S& s, O&, T&) { s.SetRule("GetCustUserData", 0, TReplyRule::AnswerCode(0)); }},
      {"a key of another day", [](S&, O& o, T&) { o.Clock = [] { return TLocalTime{2001, 2, 3}; }; }},
      {"data that is no zlib stream",
       [](S& s, O&, T&) { s.SetRule("GetCustUserData", 0, TReplyRule::BrokenReply()); }},
      {"a zlib stream of text", [](S& s, O&, T&) { s.SetDirectoryData(kDomain, kUser, kz::Compress("hello")); }},
      {"a zlib stream of a damaged database",
       [&](S& s, O&, T&) { s.SetDirectoryData(kDomain, kUser, kz::Compress(damaged)); }},
      {"a database without customers",
       [&](S& s, O&, T&) { s.SetDirectoryData(kDomain, kUser, kz::Compress(no_customers)); }},
      {"a database larger than allowed", [](S&, O& o, T&) { o.MaxDatabaseBytes = 1024; }},
      {"a SOAP fault", [](S& s, O&, T&) { s.SetRule("GetCustUserData", 0, TReplyRule::Fault()); }},
      {"an HTTP error", [](S& s, O&, T&) { s.SetRule("GetCustUserData", 0, TReplyRule::HttpError(503)); }},
      {"a dropped connection", [](S& s, O&, T&) { s.SetRule("GetCustUserData", 0, TReplyRule::DropConnection()); }},
      {"a WSDL without the port", [](S&, O&, T& t) { t.SOAP_Port = "IVestaSMSPort"; }},
      {"a WSDL without the service", [](S&, O&, T& t) { t.SOAP_ServiceName = "IVestaZUrservice"; }},
      {"a write that fails part-way",
       [](S&, O& o, T&) {
         // Writes half the bytes and then reports failure, so the download fails after part of the
         // data is already on disk.
         o.Writer = [](const std::string& path, std::string_view bytes) {
           WriteFileSynced(path, bytes.substr(0, bytes.size() / 2));
           return false;
         };
       }},
  };

  auto source = UserFolder("source");
  FillAddressBook(source->ASQLite3DB());
  std::string error;
  // The stored upload is put back before each case, so every failure comes from that case's own
  // arrangement.
  ASSERT_TRUE(UploadCustomerDb(*source, settings_, kDomain, kUser, options_, &error)) << error;
  const std::string good = sim_.DirectoryData(kDomain, kUser).value_or("");

  auto target = UserFolder("target");
  // A row of the target's own that every failed download must leave in place.
  target->ASQLite3DB().Execute("insert into t_PhoneListGroup (ID, Parent_id, group_Name) values (1, 0, 'mine')");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rules and stored data are reset for each case, so one case's arrangement does not carry into
    // the next.
    sim_.ClearRules();
    sim_.SetDirectoryData(kDomain, kUser, good);
    // Copies, so a case's changes to the options and settings stay within that case.
    TExchangeOptions options = options_;
    TServerSettings settings = settings_;
    c.arrange(sim_, options, settings);

    // The database file is compared byte for byte and its rows are compared too.
    const std::string before = ReadFile(target->UserDir() + "quillon.db");
    const std::string rows_before = AddressBook(target->ASQLite3DB());
    error.clear();
    EXPECT_FALSE(DownloadCustomerDb(*target, settings, kDomain, c.user, options, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(target->UserDir() + "quillon.db"), before);
    EXPECT_EQ(AddressBook(target->ASQLite3DB()), rows_before);
    // The program's connection still writes.
    target->ASQLite3DB().Execute("update t_PhoneListGroup set group_Name = group_Name || '.' where ID = 1");
    // After a failure the folder may hold only the quillon.db family of files, and nothing named
    // after a download.
    for (const auto& entry : fs::directory_iterator(target->UserDir())) {
      EXPECT_TRUE(entry.path().filename().string().starts_with("quillon.db")) << entry.path();
      EXPECT_EQ(entry.path().string().find("download"), std::string::npos) << entry.path();
    }
  }

  // The same target takes the good data.
  sim_.ClearRules();
  sim_.SetDirectoryData(kDomain, kUser, good);
  // After every failure the same target must still accept a good download.
  ASSERT_TRUE(DownloadCustomerDb(*target, settings_, kDomain, kUser, options_, &error)) << error;
  EXPECT_EQ(AddressBook(target->ASQLite3DB()), AddressBook(source->ASQLite3DB()));
}

TEST_F(ExchangeTest, TheLocalBackupHoldsEveryCommittedRowAndRestoresThem) {
  auto data = UserFolder("backup");
  db::Connection& db = data->ASQLite3DB();
  FillAddressBook(db);
  const std::string saved = AddressBook(db);
  std::string error;
  ASSERT_TRUE(BackupCustomerDb(*data, &error)) << error;
  // The rows written so far may sit in the write-ahead log: the backup
  // must hold them all the same.
  {
    // Opened read-only, so checking the backup cannot change it.
    db::Connection copy = db::Connection::Open(data->UserDir() + kCustomerBackupName, db::OpenMode::ReadOnly);
    EXPECT_EQ(AddressBook(copy), saved);
  }
  db.Execute("delete from t_PhoneList");
  // Restore brings back the customer rows deleted just before.
  ASSERT_TRUE(RestoreCustomerDb(*data, &error)) << error;
  EXPECT_EQ(AddressBook(data->ASQLite3DB()), saved);
  EXPECT_TRUE(fs::is_regular_file(data->UserDir() + kCustomerBackupName)) << "the backup stays for another restore";

  // A backup that is no database, one that is a folder, and none at all
  // leave "quillon.db" as it was.
  data->ASQLite3DB().Execute("delete from t_PhoneList where PhoneNum = '13900000002'");
  // The state that each of the three failed restores below must leave unchanged.
  const std::string before = AddressBook(data->ASQLite3DB());
  const fs::path backup = data->UserDir() + kCustomerBackupName;
  // The arrangements run in order: a text file, then a folder in its place (the file is removed
  // first), then nothing at all (remove_all, since the path is now a folder).
  const std::function<void()> arrange[] = {
      [&] { std::ofstream(backup, std::ios::binary | std::ios::trunc) << "not a database"; },
      [&] {
        fs::remove(backup);
        fs::create_directory(backup);
      },
      [&] { fs::remove_all(backup); },
  };
  for (const auto& make : arrange) {
    make();
    error.clear();
    EXPECT_FALSE(RestoreCustomerDb(*data, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(AddressBook(data->ASQLite3DB()), before);
    for (const auto& entry : fs::directory_iterator(data->UserDir())) {
      // A failed restore leaves no ".new-" file behind.
      EXPECT_EQ(entry.path().string().find(".new-"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(ExchangeTest, ARefusedOrFailedUploadReportsFalse) {
  auto data = UserFolder("upload");
  struct Case {
    const char* what;
    TReplyRule rule;
  };
  const Case cases[] = {
      {"the service answers false", TReplyRule::AnswerCode(0)},
      {"a reply without return", TReplyRule::BrokenReply()},
      {"a SOAP fault", TReplyRule::Fault()},
      {"a reply later than the deadline", TReplyRule::Wait(3000ms)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.SetRule("PutCustUserData", 0, c.rule);
    TExchangeOptions options = options_;
    // Lowered to 500 ms, so the 3000 ms wait case ends by the deadline.
    options.Timeouts.Deadline = 500ms;
    std::string error;
    EXPECT_FALSE(UploadCustomerDb(*data, settings_, kDomain, kUser, options, &error));
    EXPECT_FALSE(error.empty());
  }
  // A key of another day is refused by the service.
  sim_.ClearRules();
  TExchangeOptions yesterday = options_;
  yesterday.Clock = [] { return TLocalTime{2001, 2, 3}; };
  // The error pointer is omitted here; the second check confirms that nothing was stored for
  // U2002.
  EXPECT_FALSE(UploadCustomerDb(*data, settings_, kDomain, "U2002", yesterday));
  EXPECT_FALSE(sim_.DirectoryData(kDomain, "U2002").has_value());
}

TEST_F(ExchangeTest, TheGenericCallerReachesAnyOperationAtTheEndpointTheWsdlNames) {
  // Built only from the settings and timeouts: the endpoint comes from the WSDL the settings name.
  const TVestaZUrClient client(settings_, options_.Timeouts);
  // ConnectionTest takes no arguments, and its "return" part says the service is ready.
  const TRpcMessage reply = client.Call("ConnectionTest", {});
  ASSERT_NE(reply.Part("return"), nullptr);
  EXPECT_EQ(reply.Part("return")->Text, "IVestaZUr ready");
  // The second GetAuthority reaches the service, which answers that it
  // does not serve it (not that the request is malformed).
  const TRpcValue args[] = {TRpcValue::Str("key", "k"), TRpcValue::Str("AccountID", "A1"),
                            TRpcValue::Str("ModuleId", "2"), TRpcValue::Str("ModuleAccount", "m"),
                            TRpcValue::Str("password", "p"), TRpcValue::Str("outModuleID", "2")};
  try {
    client.Call(*VestaZUrInterface().Slot(10), args);
    ADD_FAILURE() << "the simulator answered GetAuthority";
  } catch (const TServiceError& e) {
    // A SOAP fault shows that the request was well formed and reached the service.
    EXPECT_EQ(e.kind(), TServiceError::Kind::Fault);
    EXPECT_NE(std::string(e.what()).find("does not serve GetAuthority"), std::string::npos) << e.what();
  }
  // The last recorded call confirms the request went out under GetAuthority's SOAP action.
  EXPECT_EQ(sim_.Calls().back().SoapAction, "\"urn:dataMod-IVestaZUr#GetAuthority\"");
}

}  // namespace
}  // namespace quillon
