// The hand-off of the updater's own replacement and the after-run program,
// with a recording stand-in for starting programs, and once with the real
// Tessel that the updater carries.
#include "updater/self_update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>

#include "core/services/digest.h"
#include "platform/command_line.h"
#include "platform/file_io.h"
#include "platform/temp_dir.h"

// Bytes and length of the Tessel program used by the last test, which writes them out and starts
// them for real.
extern "C" const unsigned char updater_test_tessel[];
extern "C" const unsigned long updater_test_tessel_size;

namespace quillon::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One recorded program start. The defaulted == lets whole vectors of starts be compared in
// EXPECT_EQ.
struct Start {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const Start&) const = default;
};

// An updater folder, its values after the command line, and every start.
struct HandOffRun {
  // `args` is taken by value and gets "Meridel" put in front as argument 0, because CheckParam
  // reads a full command line with the program name first. The folder path ends in "/", and both
  // log callbacks drop their lines.
  explicit HandOffRun(std::vector<std::string> args) {
    values = MakeUpdatePubVar(dir.path().string() + "/", "Meridel");
    args.insert(args.begin(), "Meridel");
    CheckParam(args, values, [](const std::string&) {}, [](const std::string&) {});
    parts.TesselBytes = "tessel bytes";
    parts.Start = Recorder();
  }
  // Every start is appended to `starts` and reported as a success. The lambda captures this, so
  // the run must outlive the starter.
  TProgramStarter Recorder() {
    return [this](const std::string& program, const std::vector<std::string>& a) {
      starts.push_back({program, a});
      return true;
    };
  }
  // Only .Par files directly in the folder count. A handed-over run expects exactly one, and every
  // other case expects none.
  std::vector<std::string> ParamFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().extension() == ".Par") out.push_back(e.path().string());
    }
    return out;
  }
  // The ".UPD" this run wrote, with its checksum recorded, or not.
  void WriteReplacement(const std::string& bytes, bool record) {
    platform::WriteFileBytes(dir / "Meridel.UPD", bytes);
    // The SHA-256 hex stored here is what CallTessel compares the .UPD with; the tamper case shows
    // that a later change stops the hand-off.
    if (record) values.PendingUpdaterSHA256 = Sha256Hex(bytes);
  }

  // `dir` is declared before `log`, so it exists when log's initializer reads its path.
  platform::TempDir dir{"handoff"};
  TUpdatePubVar values;
  TUpdateLog log{dir.path().string() + "/", [](const std::string&) {}};
  THandOffParts parts;
  std::vector<Start> starts;
};

// The four values after the program name, as an automatic run gets them; HandOffRun adds "Meridel"
// in front.
const std::vector<std::string> kAuto = {"/opt/quillon/quillon", "12345", "RT_AUTO", "http://u.example/VerInfo.inf"};

TEST(TesselParamLine, QuotesEveryArgumentAndReadsBack) {
  // Each argument is quoted and preceded by a space, a final "1" is added, and the line ends in CR
  // LF.
  EXPECT_EQ(TesselParamLine(kAuto),
            " \"/opt/quillon/quillon\" \"12345\" \"RT_AUTO\" \"http://u.example/VerInfo.inf\" \"1\"\r\n");
  // Spaces inside a path or URL, and embedded quotes including an empty quoted pair, must come
  // back unchanged from SplitCommandLine with the "1" added.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/opt/my programs/quillon", "0", "manual", "http://h/a b.inf"},
        std::vector<std::string>{"/q", "1", "RT_AUTO", "u", "DEBUG", "/bin/echo", "say \"hi\" \"\""}}) {
    std::vector<std::string> want = args;
    want.push_back("1");
    EXPECT_EQ(platform::SplitCommandLine(TesselParamLine(args)), want);
  }

  HandOffRun run(kAuto);
  // The parameter file goes into the updater folder as Meridel_ plus 32 lowercase hex digits plus
  // .Par, and it holds the same line.
  const auto file = WriteTesselParamFile(run.values);
  ASSERT_TRUE(file);
  EXPECT_TRUE(std::regex_match(file->filename().string(), std::regex("Meridel_[0-9a-f]{32}\\.Par")));
  EXPECT_EQ(file->parent_path(), run.dir.path());
  EXPECT_EQ(platform::ReadFileBytes(*file).value_or(""), TesselParamLine(kAuto));
}

TEST(CallTessel, HandsOverOnlyTheReplacementThisRunChecked) {
  struct Case {
    const char* name;
    bool self_update_run;
    bool record;       // the run recorded the file's checksum
    bool tamper;       // the file changed after it was recorded
    bool handed_over;
    bool upd_left;
  };
  // Tessel is started only for a recorded, unchanged .UPD in a run that is not itself a
  // self-update run. The .UPD is kept when it is handed over or in a self-update run, and deleted
  // in the other two cases.
  const Case cases[] = {
      {"this run's file", false, true, false, true, true},
      {"self-update run", true, true, false, false, true},
      {"changed since", false, true, true, false, false},
      {"not written by this run", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = kAuto;
    // A trailing "1" marks a run that Tessel restarted, the same "1" that TesselParamLine adds.
    if (c.self_update_run) args.push_back("1");
    HandOffRun run(args);
    run.WriteReplacement("new updater", c.record);
    if (c.tamper) platform::WriteFileBytes(run.dir / "Meridel.UPD", "something else");

    // The run's call and the finalisation's.
    EXPECT_EQ(CallTessel(run.values, run.log, run.parts), c.handed_over);
    // A second call returns false whatever the first one did, so the finalisation never hands over
    // twice.
    EXPECT_FALSE(CallTessel(run.values, run.log, run.parts));

    EXPECT_EQ(fs::exists(run.dir / "Meridel.UPD"), c.upd_left);
    if (!c.handed_over) {
      EXPECT_TRUE(run.starts.empty());
      EXPECT_TRUE(run.ParamFiles().empty());
      continue;
    }
    const auto params = run.ParamFiles();
    ASSERT_EQ(params.size(), 1u);
    // Tessel is written as KZ_Tessel in the updater folder. It gets the .UPD name, the updater
    // name, the parameter file path and a single space as arguments.
    const std::string tessel = (run.dir / "KZ_Tessel").string();
    EXPECT_EQ(run.starts, (std::vector<Start>{Start{tessel, {"Meridel.UPD", "Meridel", params[0], " "}}}));
    EXPECT_EQ(platform::ReadFileBytes(tessel).value_or(""), "tessel bytes");
    struct stat st {};
    ASSERT_EQ(::stat(tessel.c_str(), &st), 0);
    // Masking with 07777 also checks that no setuid, setgid or sticky bit is set.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(run.values.AfterRunDone) << "the restarted updater starts the after-run program";
  }
}

TEST(RunAfterUpdate, StartsTheProgramOnceWithItsParameterAsOneArgument) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;  // arguments 5 and on
    std::vector<Start> want;
  };
  // The extra arguments are a marker (DEBUG or a space), the program and its parameters. For
  // example, " a \"b\" c " arrives trimmed as one argument. A trailing "1" marks the Tessel
  // restart and is never passed on.
  const std::vector<Case> cases = {
      {"none given", {}, {}},
      {"no parameters", {"DEBUG", " /usr/bin/quillon-demo "}, {{"/usr/bin/quillon-demo", {}}}},
      {"parameters", {" ", "/usr/bin/quillon-demo", " a \"b\" c "}, {{"/usr/bin/quillon-demo", {"a \"b\" c"}}}},
      {"restarted by Tessel", {" ", "/usr/bin/quillon-demo", "1"}, {{"/usr/bin/quillon-demo", {}}}},
      {"restarted, with parameters", {" ", "/usr/bin/quillon-demo", "-x", "1"}, {{"/usr/bin/quillon-demo", {"-x"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = kAuto;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    HandOffRun run(args);
    RunAfterUpdate(run.values, run.log, run.Recorder());
    // The second call starts nothing, so each case expects at most one start.
    RunAfterUpdate(run.values, run.log, run.Recorder());
    EXPECT_EQ(run.starts, c.want);
  }
  // Once CallTessel has handed over, AfterRunDone is set, so this run starts nothing and returns
  // false.
  HandOffRun handed(std::vector<std::string>{"/q", "1", "RT_AUTO", "u", " ", "/usr/bin/quillon-demo"});
  handed.WriteReplacement("new", true);
  ASSERT_TRUE(CallTessel(handed.values, handed.log, handed.parts));
  handed.starts.clear();
  EXPECT_FALSE(RunAfterUpdate(handed.values, handed.log, handed.Recorder()));
  EXPECT_TRUE(handed.starts.empty());
}

// The Tessel the updater carries, written out into a folder that holds
// nothing but the updater (a stand-in) and its replacement, does the job.
TEST(CallTessel, TheCarriedTesselReplacesAndRestartsTheUpdater) {
  platform::TempDir runtime("handoff-run");
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  const fs::path record = runtime / "starts";
  ::setenv("QUILLON_STANDIN_RECORD", record.c_str(), 1);
  // Without QUILLON_BIN_DIR, the relative folder "bin" is used.
  const std::string bin = std::getenv("QUILLON_BIN_DIR") ? std::getenv("QUILLON_BIN_DIR") : "bin";
  const std::string standin = platform::ReadFileBytes(bin + "/tessel_updater_standin").value();

  HandOffRun run(kAuto);
  platform::WriteFileBytes(run.dir / "Meridel", standin);
  fs::permissions(run.dir / "Meridel", fs::perms(0755));
  // The replacement is the same program plus "new", so the final check can tell which file ended
  // up as Meridel.
  run.WriteReplacement(standin + "new", true);
  run.parts.TesselBytes = std::string_view(reinterpret_cast<const char*>(updater_test_tessel), updater_test_tessel_size);
  run.parts.Start = StartProgramDetached;
  ASSERT_TRUE(CallTessel(run.values, run.log, run.parts));

  std::string starts;
  // Tessel runs detached, so the test polls up to 1000 times 10 ms, about ten seconds, for the
  // record to appear.
  for (int i = 0; i < 1000 && (starts = platform::ReadFileBytes(record).value_or("")).empty(); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  std::vector<std::string> want = kAuto;
  want.push_back("1");
  // The restarted updater gets the original arguments plus the "1" of a self-update run.
  EXPECT_EQ(platform::SplitCommandLine(starts), want);
  EXPECT_EQ(platform::ReadFileBytes(run.dir / "Meridel").value_or(""), standin + "new");
  EXPECT_FALSE(fs::exists(run.dir / "Meridel.UPD"));
  EXPECT_TRUE(run.ParamFiles().empty());
}

}  // namespace
}  // namespace quillon::updater
