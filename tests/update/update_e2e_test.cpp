// The updater bootstrap end to end: a scratch program folder per case, the
// RAR fixture served by the simulator as "Meridel.rar".
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/config/error_log.h"
#include "core/services/update_checker.h"
#include "core/services/update_journal.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"
#include "tools/provider_sim/simulator.h"

// The main-start test copies the test's own environment from here into the child's, replacing only
// QUILLON_HOME and QT_QPA_PLATFORM.
extern char** environ;

namespace quillon {
namespace {

namespace fs = std::filesystem;
using sim::ProviderSimulator;
using sim::TReplyRule;

// core/archive/testdata/test.rar, as its SOURCES file records it.
constexpr std::uint64_t kFixtureSize = 34970;
constexpr const char* kFixtureSHA256 = "35290535968bf2da29237a7fe639b731a8e376e1fcc22f4d1141a3b924558742";

// Hashes the whole string with EVP_Digest and writes each byte as two lowercase hex digits, high
// half first, so byte 0x3a becomes "3a"; SHA-256 gives 32 bytes, hence 64 characters. A failed
// digest is reported through EXPECT_EQ, and the output is then built from however many bytes
// `size` holds.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), md, &size, EVP_sha256(), nullptr), 1);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += "0123456789abcdef"[md[i] >> 4];
    hex += "0123456789abcdef"[md[i] & 15];
  }
  return hex;
}

// Without QUILLON_SOURCE_DIR the fixture path is taken relative to the working folder, so the
// tests then have to run from the source root.
std::string SourceDir() {
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  return src ? src : ".";
}

// Every path under the folder with its bytes ("dir" for folders); the log
// is looked at on its own.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  // Keys are paths relative to the folder, so two snapshots compare equal whatever order the
  // iterator visits them in. Error.Log is left out so that refusal cases can compare the folder
  // before and after while the log gains its line. A file that cannot be read shows as "?".
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string rel = entry.path().lexically_relative(folder).string();
    if (rel == "Error.Log") continue;
    out[rel] = entry.is_directory() ? "dir" : platform::ReadFileBytes(entry.path()).value_or("?");
  }
  return out;
}

// A missing log reads as empty and yields no lines.
std::vector<std::string> LogLines(const fs::path& folder) {
  std::vector<std::string> lines;
  const std::string text = platform::ReadFileBytes(folder / "Error.Log").value_or("");
  // Splits on CRLF; a last line without CRLF is still kept, and a trailing CRLF adds no empty
  // line: "a\r\nb" gives {"a","b"} and "a\r\n" gives {"a"}.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Each test gets a fresh simulator, served folder and home folder.
class UpdateBootstrap : public ::testing::Test {
 public:
  // The fixture archive is served under the name Meridel.rar, which is what the attempts request.
  // The error log is installed last, once the simulator and served folder exist.
  void SetUp() override {
    sim_.Start();
    files_ = std::make_unique<platform::TempDir>("update-files");
    ASSERT_TRUE(fs::copy_file(SourceDir() + "/core/archive/testdata/test.rar", files_->path() / "Meridel.rar"));
    sim_.SetUpdateFilesDir(files_->path().string());
    InstallErrorLog(&log_);
  }
  // The background checker is stopped before the error log is uninstalled.
  void TearDown() override {
    StopUpdateChecker();
    InstallErrorLog(nullptr);
  }

  // The trailing slash is kept in the folder string given to TCheckUpdateExe and
  // StartUpdateChecker.
  std::string Dir() const { return home_.path().string() + "/"; }

  void WriteIni(const std::string& text) {
    ASSERT_TRUE(platform::WriteFileBytes(home_.path() / "QuillonUpdate.ini", text));
  }
  // An empty size or digest leaves its key out entirely, which the "no size" and "no digest" cases
  // rely on. For example, Ini("u", "34970", "") gives
  // "[ServerURL]\r\nNewQuillonURL=u\r\nMeridelSize=34970\r\n".
  std::string Ini(const std::string& url, const std::string& size, const std::string& digest) {
    std::string text = "[ServerURL]\r\nNewQuillonURL=" + url + "\r\n";
    if (!size.empty()) text += "MeridelSize=" + size + "\r\n";
    if (!digest.empty()) text += "MeridelSHA256=" + digest + "\r\n";
    return text;
  }
  // The address ends in setup.exe, yet the tests expect a request for Meridel.rar.
  std::string SetupUrl() const { return sim_.UpdateFilesUrl() + "setup.exe"; }

  // One attempt, to its end.
  void RunOnce() {
    // Polls Finished every 5 ms for up to 20 s, and fails the test when the attempt has not ended
    // by then.
    TCheckUpdateExe checker(Dir());
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!checker.Finished() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(checker.Finished());
  }

  // Only calls to the simulator's "files" service count, in the order they were made.
  std::vector<std::string> Requests() const {
    std::vector<std::string> names;
    for (const auto& call : sim_.Calls()) {
      if (call.Service == "files") names.push_back(call.Operation);
    }
    return names;
  }

  ProviderSimulator sim_;
  std::unique_ptr<platform::TempDir> files_;
  platform::TempDir home_{"update-home"};
  TErrorLog log_{home_.path().string() + "/Error.Log"};
};

TEST_F(UpdateBootstrap, FetchesVerifiesAndUnpacksBesideTheAddress) {
  WriteIni(Ini(SetupUrl(), std::to_string(kFixtureSize), kFixtureSHA256));
  RunOnce();
  EXPECT_EQ(Requests(), std::vector<std::string>{"Meridel.rar"});
  const auto tree = Tree(home_.path());
  // Tree counts folders too, so the four entries are the ini, testContent, testContent/pug.jpg and
  // testContent/hello.txt.
  EXPECT_EQ(tree.size(), 4u);  // the ini and what the archive holds; no download, no staging folder
  EXPECT_EQ(tree.count("QuillonUpdate.ini"), 1u);
  EXPECT_EQ(tree.count("testContent"), 1u);
  EXPECT_EQ(tree.at("testContent/pug.jpg").size(), 34830u);
  EXPECT_EQ(tree.count("testContent/hello.txt"), 1u);
  // An empty result covers both a missing Error.Log and an empty one.
  EXPECT_TRUE(LogLines(home_.path()).empty());
}

TEST_F(UpdateBootstrap, NothingIsFetchedWithTheUpdaterPresentOrWithoutAnAddress) {
  struct Case {
    const char* name;
    std::function<void(UpdateBootstrap&)> prepare;
  };
  const std::vector<Case> cases = {
      {"the updater is there",
       [](UpdateBootstrap& t) {
         t.WriteIni(t.Ini(t.SetupUrl(), std::to_string(kFixtureSize), kFixtureSHA256));
         // A Meridel file in the folder is enough for the attempt to make no request and change
         // nothing.
         ASSERT_TRUE(platform::WriteFileBytes(t.home_.path() / "Meridel", "#!/bin/sh\n"));
       }},
      {"no QuillonUpdate.ini", [](UpdateBootstrap&) {}},
      {"an empty NewQuillonURL",
       [](UpdateBootstrap& t) { t.WriteIni(t.Ini("", std::to_string(kFixtureSize), kFixtureSHA256)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty home folder, so files from one case cannot affect the next.
    for (const auto& entry : fs::directory_iterator(home_.path())) fs::remove_all(entry.path());
    c.prepare(*this);
    const auto before = Tree(home_.path());
    sim_.ClearCalls();
    RunOnce();
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Tree(home_.path()), before);
    // A normal install must not even create the log file.
    EXPECT_FALSE(fs::exists(home_.path() / "Error.Log")) << "a normal install logs nothing";
  }
}

TEST_F(UpdateBootstrap, RefusalsLeaveTheFolderUnchangedWithOneLogLine) {
  struct Case {
    const char* name;
    std::string size;
    std::string digest;
    std::optional<TReplyRule> rule;
    std::vector<std::string> requests;
    const char* log_says;
  };
  const std::string size = std::to_string(kFixtureSize);
  // 64 'a' characters have the length of a SHA-256 hex digest, so the ini is accepted and the
  // archive is fetched, and only the comparison after the download fails.
  const std::string wrong_digest(64, 'a');
  // In "a longer download" the ini allows 34969 bytes against the 34970 served. In the last three
  // cases the ini itself is refused, so no request is made at all.
  const std::vector<Case> cases = {
      {"a wrong digest", size, wrong_digest, std::nullopt, {"Meridel.rar"}, "MeridelSHA256 为"},
      {"a longer download", std::to_string(kFixtureSize - 1), kFixtureSHA256, std::nullopt, {"Meridel.rar"},
       "超过 MeridelSize"},
      {"a shorter download", size, kFixtureSHA256, TReplyRule::BrokenReply(), {"Meridel.rar"}, "字节, MeridelSize"},
      {"a dropped connection", size, kFixtureSHA256, TReplyRule::DropConnection(), {"Meridel.rar"},
       "无法下载"},
      {"an HTTP error", size, kFixtureSHA256, TReplyRule::HttpError(404), {"Meridel.rar"}, "404"},
      {"no size", "", kFixtureSHA256, std::nullopt, {}, "中的 MeridelSize"},
      {"no digest", size, "", std::nullopt, {}, "中的 MeridelSHA256"},
      {"a digest that is not one", size, "sha256:" + std::string(kFixtureSHA256), std::nullopt, {},
       "中的 MeridelSHA256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(home_.path())) fs::remove_all(entry.path());
    WriteIni(Ini(SetupUrl(), c.size, c.digest));
    sim_.ClearCalls();
    // Rules from the previous case are cleared before this case's rule is set, so only c.rule
    // applies.
    sim_.ClearRules();
    if (c.rule) sim_.SetRule("Meridel.rar", 0, *c.rule);
    const auto before = Tree(home_.path());
    RunOnce();
    EXPECT_EQ(Requests(), c.requests);
    EXPECT_EQ(Tree(home_.path()), before);
    const auto lines = LogLines(home_.path());
    // Each refusal must leave exactly one line in the log, no more and no fewer.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.log_says), std::string::npos) << lines[0];
  }
}

// An archive that breaks after its first file (which it unpacks) but
// matches what the ini says: nothing of it reaches the program folder.
TEST_F(UpdateBootstrap, AHalfUnpackedArchiveNeverReachesTheFolder) {
  const std::string whole = platform::ReadFileBytes(files_->path() / "Meridel.rar").value_or("");
  // Half of 34970 is 17485 bytes. The ini's size and digest come from these cut bytes, so the
  // download passes both checks and only unpacking can fail.
  const std::string cut = whole.substr(0, whole.size() / 2);
  ASSERT_TRUE(platform::WriteFileBytes(files_->path() / "Meridel.rar", cut));
  WriteIni(Ini(SetupUrl(), std::to_string(cut.size()), Sha256Hex(cut)));
  const auto before = Tree(home_.path());
  RunOnce();
  EXPECT_EQ(Requests(), std::vector<std::string>{"Meridel.rar"});
  EXPECT_EQ(Tree(home_.path()), before);
  const auto lines = LogLines(home_.path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("无法解压"), std::string::npos) << lines[0];
}

// Redirects are followed to http and https only, five at most.
TEST_F(UpdateBootstrap, FollowsAFewRedirectsToHttpOnly) {
  httplib::Server hops;
  // A request for /hop/N redirects to /hop/N-1, and /hop/0 redirects to the simulator. /hop/4
  // therefore takes five redirects (4→3→2→1→0→simulator) and /hop/5 takes six.
  hops.Get(R"(/hop/(\d+)/Meridel.rar)", [this](const httplib::Request& req, httplib::Response& res) {
    const int left = std::stoi(req.matches[1]);
    res.set_redirect(left > 0 ? "/hop/" + std::to_string(left - 1) + "/Meridel.rar"
                              : sim_.UpdateFilesUrl() + "Meridel.rar");
  });
  // The redirect target uses the file scheme, which the case expects to be refused.
  hops.Get("/file/Meridel.rar",
           [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
  // Binding first gives the port before serving starts; the loop below waits for listening so that
  // the first request is not refused.
  const int port = hops.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { hops.listen_after_bind(); });
  while (!hops.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  struct Case {
    const char* path;  // of the address whose last part is replaced
    bool fetched;
  };
  for (const Case& c : {Case{"/hop/4/setup.exe", true}, Case{"/hop/5/setup.exe", false},
                        Case{"/file/setup.exe", false}}) {
    SCOPED_TRACE(c.path);
    for (const auto& entry : fs::directory_iterator(home_.path())) fs::remove_all(entry.path());
    WriteIni(Ini("http://127.0.0.1:" + std::to_string(port) + c.path, std::to_string(kFixtureSize),
                 kFixtureSHA256));
    RunOnce();
    // A refused case must leave no files behind and exactly one log line; a fetched case must
    // unpack and log nothing.
    EXPECT_EQ(fs::exists(home_.path() / "testContent/hello.txt"), c.fetched);
    EXPECT_EQ(LogLines(home_.path()).size(), c.fetched ? 0u : 1u);
  }
  // stop comes before join, since listen_after_bind only returns once the server is stopped.
  hops.stop();
  serving.join();
}

TEST_F(UpdateBootstrap, OneAtATimeAndStoppedPromptly) {
  WriteIni(Ini(SetupUrl(), std::to_string(kFixtureSize), kFixtureSHA256));
  // A 30-second wait holds the download open, so the first attempt is still running when the
  // second start is tried.
  sim_.SetRule("Meridel.rar", 0, TReplyRule::Wait(std::chrono::seconds(30)));
  const auto before = Tree(home_.path());
  ASSERT_TRUE(StartUpdateChecker(Dir()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the request is under way
  EXPECT_FALSE(StartUpdateChecker(Dir()));
  const auto started = std::chrono::steady_clock::now();
  StopUpdateChecker();
  // Stopping must not wait out the held reply: it has to return within one second.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(Tree(home_.path()), before);
  EXPECT_TRUE(LogLines(home_.path()).empty()) << "a stop is not a failure";
  // A finished attempt is replaced by a new one.
  sim_.ClearRules();
  ASSERT_TRUE(StartUpdateChecker(Dir()));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(home_.path() / "testContent/hello.txt") && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  StopUpdateChecker();
  // pug.jpg is checked after the stop; the poll above only waited for hello.txt.
  EXPECT_TRUE(fs::exists(home_.path() / "testContent/pug.jpg"));
}

// The main program's start: before anything else, it undoes an apply of
// the updater that was killed part-way, whatever happens after it.
TEST(MainProgramStart, UndoesAnApplyThatEndedPartWayFirst) {
  platform::TempDir home("main-start");
  const std::string dir = home.path().string() + "/";
  ASSERT_TRUE(platform::WriteFileBytes(dir + "a.txt", "old A"));
  {
    // Killed after it wrote a.txt and the new b.txt.
    TUpdateJournal journal(dir);
    // Three entries are journaled, but only a.txt is backed up and marked, and only a.txt and
    // b.txt are written; c.txt never exists. The journal goes out of scope before the program
    // starts.
    ASSERT_TRUE(journal.Begin("2.0.0.0", {{dir + "a.txt", dir + "a.txt", Sha256Hex("new A"), true},
                                          {dir + "b.txt", dir + "b.txt", Sha256Hex("new B"), false},
                                          {dir + "c.txt", dir + "c.txt", Sha256Hex("new C"), false}}));
    ASSERT_TRUE(platform::HardLinkFile(dir + "a.txt", dir + "a.txt" + kBackupSuffix));
    ASSERT_TRUE(journal.BackedUp(0, TBackupKind::kLinked));
    ASSERT_TRUE(journal.WillReplace(0));
    ASSERT_TRUE(platform::WriteFileAtomically(dir + "a.txt", "new A"));
    ASSERT_TRUE(platform::WriteFileAtomically(dir + "b.txt", "new B"));
  }
  // The program under test is the "quillon" binary beside this test's own executable.
  const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "quillon").string();
  // QUILLON_HOME and QT_QPA_PLATFORM are set here, and the inherited copies are dropped, so each
  // is the only entry of its name.
  std::vector<std::string> env_text = {"QUILLON_HOME=" + home.path().string(), "QT_QPA_PLATFORM=offscreen"};
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    if (!v.starts_with("QUILLON_HOME=") && !v.starts_with("QT_QPA_PLATFORM=")) env_text.emplace_back(v);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The journal's removal marks the undo as done. The program is killed after that, or after 20 s,
  // and waitpid reaps it.
  while (fs::exists(dir + kUpdateJournalName) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(fs::exists(dir + kUpdateJournalName));
  // a.txt has its old bytes back from the hard-linked backup, the backup is gone, and b.txt, which
  // the apply had newly created, is removed.
  EXPECT_EQ(platform::ReadFileBytes(dir + "a.txt"), "old A");
  EXPECT_FALSE(fs::exists(dir + "a.txt" + kBackupSuffix));
  EXPECT_FALSE(fs::exists(dir + "b.txt"));
  EXPECT_NE(platform::ReadFileBytes(dir + "Error.Log").value_or("").find("备份文件恢复ok."), std::string::npos);
}

}  // namespace
}  // namespace quillon
