// The command line of the updater as one table: what each form of it sets
// and what it logs.
#include "updater/pub_var.h"

#include <gtest/gtest.h>

namespace quillon::updater {
namespace {

// Expect's defaults describe a good run started from /opt/quillon/quillon with process id 0, run
// by hand, with no logging and no program to start afterwards; each case sets only what differs.
struct Expect {
  bool ok = true;
  std::string main_dir = "/opt/quillon/";
  long pid = 0;
  bool manual = true;
  bool log_switch = false;
  std::string after_run = {};
  // A single blank is what AfterRunParams holds when argument 7 is absent.
  std::string after_params = " ";
  bool self_update = false;
};

struct Case {
  const char* name;
  std::vector<std::string> args;  // after the program
  Expect want;
  // The lines after "ParamCount" and the arguments.
  std::vector<std::string> tail;
};

const char* const kUrl = "https://u.example/VerInfo.inf";

TEST(CheckParam, TheCommandLineTable) {
  // The table runs from three to eight arguments and covers process ids that give 0, as well as a
  // last "1" at each position from 5 to 8.
  const Case cases[] = {
      {"three arguments", {"/opt/quillon/quillon", "0", "RT_AUTO"}, {.ok = false}, {}},
      {"four, rt_auto in lower case", {"/opt/quillon/quillon", "0", "rt_auto", kUrl}, {.manual = false},
       {kUrl, "1"}},
      {"five with debug",
       {"/opt/quillon/quillon", "4242", "manual", kUrl, "debug"},
       {.pid = 4242, .log_switch = true},
       {"debug", "1"}},
      {"a last 1 at position 5",
       {"/opt/quillon/quillon", "x12", "RT_AUTO", kUrl, " 1 "},
       {.manual = false, .self_update = true},
       {"1", "1", "自我更新程序调用！！！！!!!!!!!!!"}},
      {"argument 6 alone",
       {"/opt/quillon/quillon", "-5", "RT_AUTO", kUrl, "DEBUG", "  /opt/quillon/quillon  "},
       {.manual = false, .log_switch = true, .after_run = "/opt/quillon/quillon"},
       {"/opt/quillon/quillon", "1"}},
      {"a last 1 at position 6 is also the after-run program",
       {"/opt/quillon/quillon", "7", "RT_AUTO", kUrl, "", "1"},
       {.pid = 7, .manual = false, .after_run = "1", .self_update = true},
       {"1", "1", "自我更新程序调用！！！！!!!!!!!!!"}},
      {"seven, argument 7 in quotes",
       {"/opt/quillon/quillon", "7", "RT_AUTO", kUrl, "DEBUG", "/opt/quillon/quillon", " -user a b "},
       {.pid = 7, .manual = false, .log_switch = true, .after_run = "/opt/quillon/quillon",
        .after_params = "\"-user a b\""},
       {"-user a b", "1"}},
      {"a last 1 at position 7",
       {"quillon", "7", "RT_AUTO", kUrl, "x", "/opt/quillon/quillon", "1"},
       {.main_dir = "", .pid = 7, .manual = false, .after_run = "/opt/quillon/quillon",
        .after_params = "\"1\"", .self_update = true},
       {"1", "1", "自我更新程序调用！！！！!!!!!!!!!"}},
      {"eight arguments",
       {"/opt/quillon/quillon", "99999999999", "auto", kUrl, "DEBUG", "/bin/true", "a", "1"},
       {.log_switch = true, .after_run = "/bin/true", .after_params = "\"a\"", .self_update = true},
       {"1", "1", "自我更新程序调用！！！！!!!!!!!!!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The updater's own path goes first, as argv[0] does.
    std::vector<std::string> args{"/opt/quillon/Meridel"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    TUpdatePubVar v = MakeUpdatePubVar("/opt/quillon/", "Meridel");
    std::vector<std::string> lines, marks;
    const bool ok = CheckParam(
        args, v, [&](const std::string& l) { lines.push_back(l); },
        [&](const std::string& m) { marks.push_back(m); });
    EXPECT_EQ(ok, c.want.ok);
    EXPECT_EQ(marks, std::vector<std::string>{"CheckParam"});
    // The count and every argument come first, however many there are.
    std::vector<std::string> want_lines{"ParamCount = " + std::to_string(c.args.size()) + " "};
    // Index 0, the updater's path, is logged too.
    for (std::size_t i = 0; i < args.size(); ++i) want_lines.push_back("运行参数 " + std::to_string(i) + " 为: " + args[i]);
    // After those lines come the trimmed last argument, the constant "1" and, for a self-update
    // run, its mark.
    want_lines.insert(want_lines.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(lines, want_lines);
    if (!ok) {
      EXPECT_EQ(v.MainProgramPath, "");  // nothing read
      continue;
    }
    // MainProgramPath is argument 1 as given, even when it holds no folder.
    EXPECT_EQ(v.MainProgramPath, c.args[0]);
    EXPECT_EQ(v.MainProgramDir, c.want.main_dir);
    EXPECT_EQ(v.MainProcessId, c.want.pid);
    EXPECT_EQ(v.ManualMode, c.want.manual);
    EXPECT_EQ(v.VersionFileURL, kUrl);
    EXPECT_EQ(v.LogSwitch, c.want.log_switch);
    EXPECT_EQ(v.AfterRunProgram, c.want.after_run);
    // AfterRunWanted follows from whether a program was named.
    EXPECT_EQ(v.AfterRunWanted, !c.want.after_run.empty());
    EXPECT_EQ(v.AfterRunParams, c.want.after_params);
    EXPECT_EQ(v.SelfUpdateRun, c.want.self_update);
    // Reading the command line never marks the after-run program as started.
    EXPECT_FALSE(v.AfterRunDone);
  }
}

TEST(CheckParam, PathsLieUnderTheUpdaterFolder) {
  // A folder without a trailing slash gets one before any derived path is built.
  const TUpdatePubVar v = MakeUpdatePubVar("/srv/q", "Meridel");
  EXPECT_EQ(v.UpdaterDir, "/srv/q/");
  EXPECT_EQ(v.VersionTagPath, "/srv/q/SM_Version.tag");
  EXPECT_EQ(v.UpdateDir, "/srv/q/UpdateDir/");
  EXPECT_EQ(v.VersionFilePath, "/srv/q/UpdateDir/VerInfo.inf");
  EXPECT_EQ(v.FileListPath, "/srv/q/UpdateDir/FileList.inf");
  EXPECT_EQ(v.LogPath, "/srv/q/SMSUpdateLog.log");
  // A fresh value starts with the manual options: they ask to shut the main program, are enabled
  // and do not defer to the next start.
  EXPECT_EQ(v.ManualOptions, kManualRunOptions);
  EXPECT_FALSE(kManualRunOptions.UpdateNextTime);
  EXPECT_TRUE(kManualRunOptions.AskForShutMain && kManualRunOptions.Enable);
  // The system folders found at run time end with a slash too.
  for (const std::string* f : {&v.Folders.Temp, &v.Folders.Documents}) EXPECT_EQ(f->back(), '/');
}

}  // namespace
}  // namespace quillon::updater
