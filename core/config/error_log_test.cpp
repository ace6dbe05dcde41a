#include "core/config/error_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "test_support.h"

namespace quillon {
namespace {

using testing::ReadFile;
using testing::ScratchDir;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (size_t end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
    out.push_back(text.substr(pos, end - pos));
  }
  EXPECT_EQ(pos, text.size()) << "every line ends in CR LF";
  return out;
}

TEST(ErrorLog, TimedAndUntimedLines) {
  ScratchDir dir;
  TErrorLog log(dir / "Error.Log");
  log.Write("first");
  log.Write("plain", false);
  auto lines = Lines(ReadFile(dir / "Error.Log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] - first)")))
      << lines[0];
  EXPECT_EQ(lines[1], "plain");
}

// An entry is one line, whatever line breaks its text holds (a document, a
// statement and the row it failed on), except that a heading between 【 and
// 】 on a line of its own keeps it: the reason or document under it follows
// on the next line, itself folded to one.
TEST(ErrorLog, EveryEntryIsOneLineUnderItsHeading) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;  // the first without its time
  } cases[] = {
      {"【短信提交】\r\n调用已停止", {"【短信提交】", "调用已停止"}},
      {"【短信状态查询-结果】\n<a>\n  <b>1</b>\r\n</a>\n", {"【短信状态查询-结果】", "<a> <b>1</b> </a>"}},
      {"【短信提交】\r\n", {"【短信提交】"}},
      {"【短信提交】 on the same line\r\nthen more", {"【短信提交】 on the same line then more"}},
      {"【two\r\nlines】\r\ntext", {"【two lines】 text"}},
      {"text 【not first】\r\nmore", {"text 【not first】 more"}},
      {"<a>\n  <b>1</b>\n\t<c/>\n</a>\n", {"<a> <b>1</b> <c/> </a>"}},
      {"旧版发送记录第 3 行未导入: locked\r\ninsert into t values(?)",
       {"旧版发送记录第 3 行未导入: locked insert into t values(?)"}},
      {"\r\n\r\nbreaks first, then\r\rCR alone\r\n", {"breaks first, then CR alone"}},
      {"no break at all", {"no break at all"}},
  };
  ScratchDir dir;
  TErrorLog log(dir / "Error.Log");
  for (const auto& c : cases) log.Write(c.text);
  log.Write("【短信状态查询】\r\nuntimed", false);
  const auto lines = Lines(ReadFile(dir / "Error.Log"));
  size_t at = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_LE(at + c.lines.size(), lines.size());
    const std::string& first = lines[at];
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] - .*)"))) << first;
    EXPECT_EQ(first.substr(first.find("] - ") + 4), c.lines[0]);
    for (size_t i = 1; i < c.lines.size(); ++i) EXPECT_EQ(lines[at + i], c.lines[i]);
    at += c.lines.size();
  }
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end()),
            (std::vector<std::string>{"【短信状态查询】", "untimed"}));
}

TEST(ErrorLog, ConcurrentAppendsStayWholeLines) {
  ScratchDir dir;
  TErrorLog log(dir / "Error.Log");
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 100; ++i) log.Write("thread " + std::to_string(t) + " line " + std::to_string(i), false);
    });
  }
  threads.clear();
  auto lines = Lines(ReadFile(dir / "Error.Log"));
  EXPECT_EQ(lines.size(), 800u);
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, std::regex(R"(thread \d line \d+)"))) << l;
}

// What the program did, traces of replies included, is the user's alone:
// a new log whatever the umask, and a log an earlier version left open.
TEST(ErrorLog, TheLogIsItsOwnersAlone) {
  struct Case {
    const char* name;
    std::optional<std::filesystem::perms> before;  // an existing log's mode
  } cases[] = {
      {"a new log", std::nullopt},
      {"an older log that everyone may read", std::filesystem::perms(0644)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::filesystem::path file = dir / "Error.Log";
    if (c.before) {
      std::ofstream(file) << "older\r\n";
      std::filesystem::permissions(file, *c.before);
    }
    const mode_t old_mask = ::umask(0);
    TErrorLog(file).Write("line", false);
    ::umask(old_mask);
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0600));
    EXPECT_EQ(ReadFile(file), c.before ? "older\r\nline\r\n" : "line\r\n");
  }
}

TEST(ErrorLog, UnwritableFileIsSilentlyIgnored) {
  ScratchDir dir;
  TErrorLog log(dir / "no-such-folder/Error.Log");
  EXPECT_NO_THROW(log.Write("lost"));
}

TEST(ErrorLog, InstalledLogReceivesWriteErrorLogAndTraces) {
  ScratchDir dir;
  TErrorLog log(dir / "Error.Log");
  InstallErrorLog(&log);
  WriteErrorLog("through the free function", false);
  WriteTrace("用户登录-返回", "<UserData><ModulePassword>s3cret</ModulePassword></UserData>");
  InstallErrorLog(nullptr);
  std::string text = ReadFile(dir / "Error.Log");
  EXPECT_NE(text.find("through the free function\r\n"), std::string::npos);
  EXPECT_NE(text.find("] - 【用户登录-返回】\r\n<UserData><ModulePassword>***</ModulePassword></UserData>\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
}

TEST(ErrorLog, RedactsSecretElementsAttributesAndValues) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<AuthInfo><loginname>bob</loginname><loginpass>9f86d0</loginpass><timestamp>1</timestamp></AuthInfo>",
       "<AuthInfo><loginname>bob</loginname><loginpass>***</loginpass><timestamp>1</timestamp></AuthInfo>"},
      {"&lt;LoginPwd&gt;abc&lt;/LoginPwd&gt;&lt;Auth&gt;2024&lt;/Auth&gt;",
       "&lt;LoginPwd&gt;***&lt;/LoginPwd&gt;&lt;Auth&gt;2024&lt;/Auth&gt;"},
      {"<x password=\"a b\" user='u' NewPwd='z'/>", "<x password=\"***\" user='u' NewPwd='***'/>"},
      {"<NewPassword/><Password></Password>", "<NewPassword/><Password></Password>"},
      {"<ns:Module2Password>p</ns:Module2Password>", "<ns:Module2Password>***</ns:Module2Password>"},
      {"no markup, a < b > c", "no markup, a < b > c"},
      {"<loginpass>unterminated", "<loginpass>***"},
      // A secret in a CDATA section, which may hold "<" and ">" itself.
      {"<ModulePassword><![CDATA[sms-secret]]></ModulePassword>", "<ModulePassword>***</ModulePassword>"},
      {"<LoginPwd><![CDATA[a<b>]]>c<![CDATA[d]]></LoginPwd><Auth>1</Auth>", "<LoginPwd>***</LoginPwd><Auth>1</Auth>"},
      {"&lt;ModulePassword&gt;&lt;![CDATA[s&gt;x]]&gt;&lt;/ModulePassword&gt;",
       "&lt;ModulePassword&gt;***&lt;/ModulePassword&gt;"},
      {"<ModulePassword><![CDATA[unterminated", "<ModulePassword>***"},
      // A document wrapped whole in a CDATA section is markup all the same.
      {"<Result><![CDATA[<UserData><ModulePassword>sms-secret</ModulePassword></UserData>]]></Result>",
       "<Result><![CDATA[<UserData><ModulePassword>***</ModulePassword></UserData>]]></Result>"},
      // Markup escaped by numeric references, in any case and with zeros.
      {"&#60;ModulePassword&#62;secret&#60;/ModulePassword&#62;",
       "&#60;ModulePassword&#62;***&#60;/ModulePassword&#62;"},
      {"&#x3C;LoginPwd&#x3e;secret&#x3c;/LoginPwd&#062;", "&#x3C;LoginPwd&#x3e;***&#x3c;/LoginPwd&#062;"},
      // A document escaped twice (carried as the text of an escaped one),
      // and a secret's own escapes.
      {"&amp;lt;ModulePassword&amp;gt;se&amp;amp;cret&amp;lt;/ModulePassword&amp;gt;",
       "&amp;lt;ModulePassword&amp;gt;***&amp;lt;/ModulePassword&amp;gt;"},
      {"&lt;x password=&quot;secret&quot;/&gt;", "&lt;x password=&quot;***&quot;/&gt;"},
      // A comment before (or inside) the value does not end it.
      {"<ModulePassword><!-- c -->secret</ModulePassword>", "<ModulePassword>***</ModulePassword>"},
      {"<LoginPwd>se<!-- c -->cret</LoginPwd><Auth>1</Auth>", "<LoginPwd>***</LoginPwd><Auth>1</Auth>"},
      // Blanks around "=".
      {"<x password = \"secret\" user = 'u' pwd\t=\t'z'/>", "<x password = \"***\" user = 'u' pwd\t=\t'***'/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactSecretMarkup(c.in), c.out) << c.in;

  ScratchDir dir;
  TErrorLog log(dir / "Error.Log");
  log.AddSecret("hunter2!");
  log.AddSecret("p<ss");
  // Too short to hunt for inside words: masked where it is a value alone.
  log.AddSecret("abc");
  log.AddSecret("7");
  const struct {
    const char* in;
    const char* out;
  } registered[] = {
      {"login failed for hunter2! (abc)", "login failed for *** (***)"},
      {"pw=abc", "pw=***"},
      {"<Pin>7</Pin> code=7;", "<Pin>***</Pin> code=***;"},
      {"abcdef xabc 17 7a", "abcdef xabc 17 7a"},
      {"&lt;Key&gt;p&amp;lt;ss&lt;/Key&gt; hunter2&#33;", "&lt;Key&gt;***&lt;/Key&gt; ***"},
  };
  for (const auto& c : registered) EXPECT_EQ(log.Redact(c.in), c.out) << c.in;
  log.Write("login failed for hunter2! (abc)", false);
  EXPECT_EQ(ReadFile(dir / "Error.Log"), "login failed for *** (***)\r\n");
}

}  // namespace
}  // namespace quillon
