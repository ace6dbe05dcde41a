/*
 * Tests TFastIniFile, an INI reader and writer that keeps the loaded text line for line. Most
 * tests load text with LoadFromString, apply writes, key deletes or section erases, then check
 * both the exact Text() and what a second instance reads after reloading that text, so layout and
 * meaning are pinned together. Other tests cover name matching, comment stripping, where new keys
 * and sections are placed, the key tables used for large inputs, and typed values. Instances built
 * on a ScratchDir path cover lazy loading, Flush, kept permissions and how a failed save is
 * reported.
 */
#include "core/config/fast_ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_support.h"
#include "kzcommon/stream.h"

namespace quillon {
namespace {

using testing::ReadFile;
using testing::ScratchDir;
using testing::WriteFile;

TEST(FastIniFile, ReadsValuesWithAndWithoutCommentStripping) {
  // line is one key line under [s]; stripped is the expected value with SetStripComments(true) and
  // whole the value with false. A matched outer quote pair is removed in both modes, an unmatched
  // or inner quote leaves the text as is, and only the first '=' splits name from value.
  struct Case {
    const char* line;
    const char* stripped;
    const char* whole;
  } cases[] = {
      {"k=1 ; note", "1", "1 ; note"},
      {"k=\"x;y\"", "x;y", "x;y"},
      {"k=\"", "\"", "\""},
      {"k='abc'", "abc", "abc"},
      {"k='abc\"", "'abc\"", "'abc\""},
      {"  k  =   spaced out   ", "spaced out", "spaced out"},
      {"k=a\"b;c", "a\"b;c", "a\"b;c"},
      {"k=;all comment", "", ";all comment"},
      {"k=", "", ""},
      {"k==x", "=x", "=x"},
  };
  for (const auto& c : cases) {
    for (bool strip : {true, false}) {
      // A fresh instance per mode; SetStripComments is called after loading, so the mode takes
      // effect when reading, not while parsing.
      TFastIniFile ini("");
      ini.LoadFromString(std::string("[s]\r\n") + c.line + "\r\n");
      ini.SetStripComments(strip);
      EXPECT_EQ(ini.ReadString("s", "k", "default"), strip ? c.stripped : c.whole)
          << c.line << (strip ? " (stripped)" : " (whole)");
    }
  }
  TFastIniFile ini("");
  ini.LoadFromString("[s]\nk=1\n");
  // A missing key and a missing section both fall back to the default.
  EXPECT_EQ(ini.ReadString("s", "missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("nope", "k", "dflt"), "dflt");
}

TEST(FastIniFile, CutsLinesAtCrLfAndNul) {
  TFastIniFile ini("");
  // The explicit length of 29 keeps the embedded NUL. A lone CR, a lone LF and CRLF each end a
  // line, "\n\r" counts as two line ends (hence the blank line before d=4), and nothing after the
  // NUL survives. Text() writes every ending back as CRLF.
  ini.LoadFromString(std::string("[s]\ra=1\nb=2\r\n\r\nc=3\n\rd=4\0e=5\r\n", 29));
  EXPECT_EQ(ini.ReadSection("s"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(ini.Text(), "[s]\r\na=1\r\nb=2\r\n\r\nc=3\r\n\r\nd=4\r\n");
}

TEST(FastIniFile, MatchesNamesIgnoringAsciiCaseOnly) {
  TFastIniFile ini("");
  ini.LoadFromString("[Main]\r\nKey=v\r\n[数据]\r\n名称=中\r\n[é]\r\nx=1\r\n");
  // Only ASCII letters fold case: "É" misses "é" while "X" finds "x", and non-ASCII names must
  // match exactly, so one differing character misses.
  EXPECT_EQ(ini.ReadString("MAIN", "kEY", ""), "v");
  EXPECT_EQ(ini.ReadString("数据", "名称", ""), "中");
  EXPECT_EQ(ini.ReadString("数据", "名稱", "none"), "none");
  EXPECT_EQ(ini.ReadString("É", "x", "none"), "none");
  EXPECT_EQ(ini.ReadString("é", "X", "none"), "1");
}

TEST(FastIniFile, RewriteKeepsTheCommentColumn) {
  TFastIniFile ini("");
  ini.LoadFromString("[s]\r\nk=12 ; c\r\n");
  ASSERT_TRUE(ini.WriteString("s", "k", "12"));
  // Writing the value already there is not a modification.
  EXPECT_FALSE(ini.Modified());
  ASSERT_TRUE(ini.WriteString("s", "k", "3"));
  EXPECT_TRUE(ini.Modified());
  // A shorter value is padded with spaces so the comment keeps its column: "12" plus one space
  // becomes "3" plus two spaces.
  EXPECT_EQ(ini.Text(), "[s]\r\nk=3  ; c\r\n");
  ASSERT_TRUE(ini.WriteString("s", "k", "12345"));
  // A longer value pushes the comment right, leaving one space before it; reading still strips the
  // comment.
  EXPECT_EQ(ini.Text(), "[s]\r\nk=12345 ; c\r\n");
  EXPECT_EQ(ini.ReadString("s", "k", ""), "12345");
}

TEST(FastIniFile, ValueThatCannotStandBesideTheCommentReplacesIt) {
  // One double quote would swallow the comment; the value matters more.
  for (const char* value : {"a\"b", "say \"hi", "x;\"y"}) {
    TFastIniFile ini("");
    ini.LoadFromString("[s]\r\nk=12 ; c\r\n");
    // Each value holds a double quote that would make a reader take " ; c" into the value, so the
    // write drops the comment rather than change what reads back.
    ASSERT_TRUE(ini.WriteString("s", "k", value)) << value;
    EXPECT_EQ(ini.ReadString("s", "k", ""), value);
    TFastIniFile back("");
    back.LoadFromString(ini.Text());
    EXPECT_EQ(back.ReadString("s", "k", ""), value) << ini.Text();
  }
}

TEST(FastIniFile, PlacesNewKeysAfterTheLastKeyLine) {
  // before is the loaded text, section is where key z is written and after is the expected text. A
  // new key goes right after the section's last non-comment, non-blank line (or its header), ahead
  // of trailing comments and blanks. A new section is appended after exactly one blank line, with
  // none in front of it when the text is empty.
  struct Case {
    const char* before;
    const char* section;
    const char* after;
  } cases[] = {
      {"[a]\r\nx=1\r\n; c\r\n\r\n[b]\r\ny=2\r\n", "a", "[a]\r\nx=1\r\nz=9\r\n; c\r\n\r\n[b]\r\ny=2\r\n"},
      {"[a]\r\n; only a comment\r\n[b]\r\n", "a", "[a]\r\nz=9\r\n; only a comment\r\n[b]\r\n"},
      {"[a]\r\nx=1\r\nopaque line\r\n\r\n", "a", "[a]\r\nx=1\r\nopaque line\r\nz=9\r\n\r\n"},
      {"[a]\r\nx=1\r\n", "new", "[a]\r\nx=1\r\n\r\n[new]\r\nz=9\r\n"},
      {"[a]\r\nx=1\r\n\r\n", "new", "[a]\r\nx=1\r\n\r\n[new]\r\nz=9\r\n"},
      {"", "new", "[new]\r\nz=9\r\n"},
  };
  for (const auto& c : cases) {
    TFastIniFile ini("");
    ini.LoadFromString(c.before);
    ASSERT_TRUE(ini.WriteString(c.section, "z", "9"));
    EXPECT_EQ(ini.Text(), c.after) << c.before;
    // Later sections are still found where they moved to.
    EXPECT_EQ(ini.ReadString("b", "y", "?"), std::string(c.before).find("y=2") != std::string::npos ? "2" : "?");
  }
}

TEST(FastIniFile, EraseSectionLeavesCommentsOfTheNextSection) {
  // before is erased as section "A", so the erase matches names ignoring case. A comment with one
  // blank line before the next header stays with that header, while one with two blank lines goes
  // with the erased section. A blank line in front of a trailing [a] stays.
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"[a]\r\nk=1\r\n; c\r\n\r\n\r\n[b]\r\ny=2\r\n", "[b]\r\ny=2\r\n"},
      {"[a]\r\nk=1\r\n; c\r\n\r\n[b]\r\ny=2\r\n", "; c\r\n\r\n[b]\r\ny=2\r\n"},
      {"[a]\r\nk=1\r\n\r\n; about b\r\n[b]\r\ny=2\r\n", "; about b\r\n[b]\r\ny=2\r\n"},
      {"[b]\r\ny=2\r\n\r\n[a]\r\nk=1\r\n", "[b]\r\ny=2\r\n\r\n"},
      {"[a]\r\n[b]\r\ny=2\r\n", "[b]\r\ny=2\r\n"},
  };
  for (const auto& c : cases) {
    TFastIniFile ini("");
    ini.LoadFromString(c.before);
    ini.EraseSection("A");
    EXPECT_TRUE(ini.Modified());
    EXPECT_EQ(ini.Text(), c.after) << c.before;
    EXPECT_FALSE(ini.SectionExists("a"));
    // The section after the erased one must still be found and written at its new position.
    EXPECT_EQ(ini.ReadString("b", "y", ""), "2");
    ASSERT_TRUE(ini.WriteString("b", "n", "3"));
    EXPECT_EQ(ini.ReadString("b", "n", ""), "3");
  }
}

TEST(FastIniFile, EmptyNameErasesOrFlushes) {
  ScratchDir dir;
  TFastIniFile ini(dir / "x.ini");
  ASSERT_TRUE(ini.WriteString("a", "k", "1"));
  ASSERT_TRUE(ini.WriteString("b", "k", "2"));
  // An empty key erases the whole section, and the test expects no file on disk yet: writes stay
  // in memory.
  ASSERT_TRUE(ini.WriteString("a", "", ""));
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"b"});
  EXPECT_FALSE(std::filesystem::exists(dir / "x.ini"));
  // An empty section and empty key flushes to the file.
  ASSERT_TRUE(ini.WriteString("", "", ""));
  EXPECT_EQ(ReadFile(dir / "x.ini"), "[b]\r\nk=2\r\n");
  // An empty key with a non-empty value is refused.
  EXPECT_FALSE(ini.WriteString("b", "", "value"));
}

TEST(FastIniFile, SwitchesKeyTablesOnForLargeSections) {
  // Builds two sections s0 and s1 with per_section keys each; each value is s*1000+k, so s1/k299
  // reads "1299".
  auto make = [](int per_section) {
    std::string text;
    for (int s = 0; s < 2; ++s) {
      text += "[s" + std::to_string(s) + "]\r\n";
      for (int k = 0; k < per_section; ++k) {
        text += "k" + std::to_string(k) + "=" + std::to_string(s * 1000 + k) + "\r\n";
      }
    }
    return text;
  };
  TFastIniFile small("");
  small.LoadFromString(make(150));
  // 150 keys per section keeps the key tables off, and 300 switches them on; the lookup with
  // "K299" shows the tables still match ignoring case.
  EXPECT_FALSE(small.KeyTablesOn());

  TFastIniFile big("");
  big.LoadFromString(make(300));
  EXPECT_TRUE(big.KeyTablesOn());
  EXPECT_EQ(big.ReadString("s1", "K299", ""), "1299");
  // Lines added and removed in the first section move the second one; its
  // table must keep finding the right lines.
  ASSERT_TRUE(big.WriteString("s0", "extra", "x"));
  big.DeleteKey("s0", "k0");
  big.DeleteKey("s0", "k1");
  EXPECT_EQ(big.ReadString("s1", "k5", ""), "1005");
  EXPECT_EQ(big.ReadString("s0", "extra", ""), "x");
  EXPECT_EQ(big.ReadString("s0", "k1", "gone"), "gone");
  ASSERT_TRUE(big.WriteString("s1", "k7", "changed"));
  // Erasing s0 moves every line of s1, and lookups through s1's table must still land on the
  // rewritten k7 and on k8.
  big.EraseSection("s0");
  EXPECT_EQ(big.ReadString("s1", "k7", ""), "changed");
  EXPECT_EQ(big.ReadString("s1", "k8", ""), "1008");
}

TEST(FastIniFile, RepeatedKeysAnswerFirstUnlessKeyTablesAreOn) {
  // Each case builds [s] with keys plus dup=first and DUP=second, then small_sections one-key
  // sections, then a repeated [s] whose dup line must never answer. tables is the expected
  // KeyTablesOn.
  struct Case {
    const char* name;
    int keys;            // other keys in the section
    int small_sections;  // sections of one key each after it
    bool tables;
    const char* found;          // what reading the repeated name gives
    const char* after_write;    // the two lines once it was written
    const char* after_delete;   // what reading gives once it was deleted
  } cases[] = {
      {"small file", 10, 0, false, "first", "dup=new\r\nDUP=second\r\n", "second"},
      {"key tables on", 600, 0, true, "second", "dup=first\r\nDUP=new\r\n", "new"},
      // A large section gets a table of its own, which answers as the walk.
      {"one large section among small ones", 600, 4, false, "first", "dup=new\r\nDUP=second\r\n", "second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "[s]\r\n";
    for (int k = 0; k < c.keys; ++k) text += "k" + std::to_string(k) + "=x\r\n";
    text += "dup=first\r\nDUP=second\r\n";
    for (int t = 0; t < c.small_sections; ++t) text += "[t" + std::to_string(t) + "]\r\nx=1\r\n";
    text += "[s]\r\ndup=other section\r\n";  // a repeated header never answers
    TFastIniFile ini("");
    ini.LoadFromString(text);
    EXPECT_EQ(ini.KeyTablesOn(), c.tables);
    EXPECT_EQ(ini.ReadString("s", "dup", ""), c.found);
    EXPECT_TRUE(ini.ValueExists("s", "Dup"));
    // The write changes the same line the read answered from, and keeps that line's own spelling
    // of the name.
    ASSERT_TRUE(ini.WriteString("s", "Dup", "new"));
    EXPECT_NE(ini.Text().find(c.after_write), std::string::npos);
    EXPECT_EQ(ini.ReadString("s", "dup", ""), "new");
    // Deleting walks the section as the default mode does: the first goes.
    ini.DeleteKey("s", "dup");
    EXPECT_EQ(ini.ReadString("s", "dup", ""), c.after_delete);
    // The last value listed for s is the DUP line, which shows the repeated [s] header adds
    // nothing to the section.
    EXPECT_EQ(ini.ReadSectionValues("s").back(), "DUP=" + std::string(c.after_delete));
  }
}

TEST(FastIniFile, LinesWrittenAfterLoadKeepTheirTextAndPlace) {
  // Untouched lines stay where the load put them; written ones hold their
  // own text, which later writes replace or reuse.
  struct Step {
    // op picks the action; for 'e' only section is used, and for 'd' the value is ignored.
    char op;  // 'w' write, 'd' delete the key, 'e' erase the section
    const char* section;
    const char* name;
    const char* value;
  };
  struct Read {
    const char* section;
    const char* name;
    const char* value;
  };
  struct Case {
    // steps run in order on before; after is the expected Text(), and reads are checked on the
    // live instance and on a reload.
    const char* name;
    const char* before;
    std::vector<Step> steps;
    const char* after;
    std::vector<Read> reads;
  } cases[] = {
      {"a value rewritten twice, longer then shorter",
       "[s]\r\nk=1\r\nm=2\r\n",
       {{'w', "s", "K", "a value longer than a short string"}, {'w', "s", "k", "333"}},
       "[s]\r\nk=333\r\nm=2\r\n",
       {{"s", "k", "333"}, {"s", "m", "2"}}},
      {"an emptied value keeps the comment's column for the next write",
       "[s]\r\nk=12 ; c\r\n",
       {{'w', "s", "k", ""}, {'w', "s", "k", "5"}},
       "[s]\r\nk=5  ; c\r\n",
       {{"s", "k", "5"}}},
      {"a removed key's line, then a new key",
       "[s]\r\na=1\r\n",
       {{'w', "s", "b", "2"}, {'w', "s", "c", "3"}, {'d', "s", "b", ""}, {'w', "s", "d", "4"}, {'w', "s", "c", "33"}},
       "[s]\r\na=1\r\nc=33\r\nd=4\r\n",
       {{"s", "a", "1"}, {"s", "b", "none"}, {"s", "c", "33"}, {"s", "d", "4"}}},
      {"sections added, one erased, one added after it",
       "",
       {{'w', "x", "k", "1"}, {'w', "y", "k", "2"}, {'e', "X", "", ""}, {'w', "z", "k", "3"}, {'w', "y", "n", "4"}},
       "[y]\r\nk=2\r\nn=4\r\n\r\n[z]\r\nk=3\r\n",
       {{"x", "k", "none"}, {"Y", "k", "2"}, {"y", "N", "4"}, {"z", "k", "3"}}},
      {"a byte order mark before the first line",
       "\xEF\xBB\xBF[s]\r\nk=1\r\n\r\n[t]\r\nv=x\r\n",
       {{'w', "s", "k", "2"}, {'w', "t", "w", "y"}},
       "\xEF\xBB\xBF[s]\r\nk=2\r\n\r\n[t]\r\nv=x\r\nw=y\r\n",
       {{"s", "k", "2"}, {"t", "v", "x"}, {"t", "w", "y"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFastIniFile ini("");
    ini.LoadFromString(c.before);
    for (const Step& step : c.steps) {
      // The three ops are separate ifs, so a step runs only the action its op names.
      if (step.op == 'w') {
        ASSERT_TRUE(ini.WriteString(step.section, step.name, step.value)) << step.name;
      }
      if (step.op == 'd') ini.DeleteKey(step.section, step.name);
      if (step.op == 'e') ini.EraseSection(step.section);
    }
    // In the cases: a key written as "K" keeps its line's "k"; an emptied value still remembers
    // the comment column; a new key goes after the last existing key; an erased first section
    // leaves no blank line on top; a byte order mark stays ahead of [s], which is still found.
    EXPECT_EQ(ini.Text(), c.after);
    TFastIniFile back("");
    back.LoadFromString(ini.Text());
    for (const Read& r : c.reads) {
      EXPECT_EQ(ini.ReadString(r.section, r.name, "none"), r.value) << r.section << "/" << r.name;
      EXPECT_EQ(back.ReadString(r.section, r.name, "none"), r.value) << r.section << "/" << r.name << " reloaded";
    }
  }
}

TEST(FastIniFile, EmptyNamesAreNamesLikeAnyOther) {
  // "[]" and "=v" name a section and a key; an empty view, with or without
  // characters behind it, asks for them.
  TFastIniFile ini("");
  // "[]" names an empty section and "=v" an empty key in it.
  ini.LoadFromString("[s]\r\nk=1\r\n[]\r\n=v\r\n");
  // The second round repeats every lookup after the first, so whatever the first searches built
  // must give the same answers.
  for (int round = 0; round < 2; ++round) {
    // Both an empty literal and a default view, which has no characters behind it, must ask for
    // the empty name.
    for (std::string_view empty : {std::string_view(""), std::string_view()}) {
      EXPECT_EQ(ini.ReadString(empty, empty, "none"), "v");
      EXPECT_EQ(ini.ReadString("s", "k", "none"), "1");
      EXPECT_EQ(ini.ReadString(empty, "k", "none"), "none");
      EXPECT_TRUE(ini.SectionExists(empty));
    }
  }
}

TEST(FastIniFile, ManyWritesAfterTheFirstSearchAreAllFound) {
  // A section searched once has a key table; the keys and sections written
  // after it, far more than it was made for, must all be found, and of a
  // repeated name still the first.
  std::string text = "[s]\r\n";
  for (int k = 0; k < 20; ++k) text += "k" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
  text += "dup=first\r\nDUP=second\r\n; end of s\r\n";
  TFastIniFile ini("");
  ini.LoadFromString(text);
  ASSERT_FALSE(ini.KeyTablesOn());
  // Per the test's own comment, this first search gives s a key table sized for its current keys.
  EXPECT_EQ(ini.ReadString("s", "k3", ""), "3");
  for (int k = 20; k < 300; ++k) ASSERT_TRUE(ini.WriteString("s", "k" + std::to_string(k), std::to_string(k)));
  for (int t = 0; t < 60; ++t) ASSERT_TRUE(ini.WriteString("t" + std::to_string(t), "k", "in t" + std::to_string(t)));
  // Every seventh key is rewritten through an upper-case name, so key 14 reads "again 14" while
  // key 15 still reads "15".
  for (int k = 0; k < 300; k += 7) ASSERT_TRUE(ini.WriteString("s", "K" + std::to_string(k), "again " + std::to_string(k)));
  ini.DeleteKey("s", "k1");
  // Writing the repeated name changes the first of the two lines, as the find on
  // dup=new\r\nDUP=second below confirms.
  ASSERT_TRUE(ini.WriteString("s", "dup", "new"));

  TFastIniFile back("");
  back.LoadFromString(ini.Text());
  for (TFastIniFile* file : {&ini, &back}) {
    SCOPED_TRACE(file == &ini ? "as written" : "reloaded");
    EXPECT_EQ(file->ReadString("s", "k1", "gone"), "gone");
    for (int k = 0; k < 300; ++k) {
      if (k == 1) continue;
      const std::string want = (k % 7 == 0 ? "again " : "") + std::to_string(k);
      ASSERT_EQ(file->ReadString("s", "k" + std::to_string(k), ""), want) << k;
    }
    for (int t = 0; t < 60; ++t) ASSERT_EQ(file->ReadString("T" + std::to_string(t), "K", ""), "in t" + std::to_string(t));
    EXPECT_EQ(file->ReadString("s", "dup", ""), "new");
    // s plus t0 through t59 gives 61 sections.
    EXPECT_EQ(file->ReadSections().size(), 61u);
  }
  // New keys went after the last key line, above the closing comment.
  EXPECT_NE(ini.Text().find("dup=new\r\nDUP=second\r\nk20=20\r\n"), std::string::npos);
  EXPECT_NE(ini.Text().find("k299=299\r\n; end of s\r\n\r\n[t0]\r\n"), std::string::npos);
}

TEST(FastIniFile, UntouchedFileIsNotRewritten) {
  ScratchDir dir;
  // LF endings and padded spacing around "k = v" must survive when nothing really changes.
  const std::string original = "; lf endings\n[s]\n  k = v  \nother=1\n";
  WriteFile(dir / "a.ini", original);
  {
    TFastIniFile ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadString("s", "k", ""), "v");
    // Same value, so not modified: the scope ends without touching the file.
    ASSERT_TRUE(ini.WriteString("s", "k", "v"));
    EXPECT_EQ(ini.ReadSectionValues("s"), (std::vector<std::string>{"k=v", "other=1"}));
  }
  EXPECT_EQ(ReadFile(dir / "a.ini"), original);
  {
    TFastIniFile ini(dir / "a.ini");
    // A real change is written out when the instance is destroyed, without an explicit Flush.
    ASSERT_TRUE(ini.WriteString("s", "other", "2"));
  }
  // The rewrite turns every ending into CRLF but keeps the untouched line's spacing.
  EXPECT_EQ(ReadFile(dir / "a.ini"), "; lf endings\r\n[s]\r\n  k = v  \r\nother=2\r\n");
}

TEST(FastIniFile, ValuesReadBackIdentically) {
  // Values with edge spaces, semicolons, quotes, tabs and non-ASCII text that must read back byte
  // for byte.
  const std::string values[] = {
      "",        " lead",      "trail ",     "  both  ", "a;b",        ";",
      "\"q\"",   "'s'",        "\"",         "'",        "x\"y",       "a \"b;c\"",
      "中文;注释", "tab\tinside", "=", "'mixed\"",
  };
  ScratchDir dir;
  // Every pair of write-mode and read-mode stripping must agree; the file is removed after each
  // write mode so each round starts empty.
  for (bool strip : {true, false}) {
    {
      TFastIniFile ini(dir / "v.ini");
      ini.SetStripComments(strip);
      for (size_t i = 0; i < std::size(values); ++i) {
        EXPECT_TRUE(ini.WriteString("s", "k" + std::to_string(i), values[i])) << values[i];
      }
      // An explicit Flush whose failure is reported through LastError.
      ASSERT_TRUE(ini.Flush()) << ini.LastError();
    }
    for (bool read_strip : {true, false}) {
      TFastIniFile ini(dir / "v.ini");
      ini.SetStripComments(read_strip);
      for (size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(ini.ReadString("s", "k" + std::to_string(i), "?"), values[i])
            << "written " << strip << " read " << read_strip;
      }
    }
    std::filesystem::remove(dir / "v.ini");
  }
}

TEST(FastIniFile, RefusesWhatTheFileCannotCarry) {
  TFastIniFile ini("");
  ini.LoadFromString("[s]\r\nk=old\r\n");
  // Values holding a NUL, CR or LF are refused because they would split the line.
  EXPECT_FALSE(ini.WriteString("s", "k", std::string("a\0b", 3)));
  EXPECT_FALSE(ini.WriteString("s", "k", "a\rb"));
  EXPECT_FALSE(ini.WriteString("s", "k", "a\nb"));
  // With stripping on, a value with ";" both outside and inside quotes is refused, since it cannot
  // be written so that it reads back whole.
  EXPECT_FALSE(ini.WriteString("s", "k", "a;b\"c;d"));  // ";" both outside and inside quotes
  // Names containing '=', starting with ';' or in brackets would be read as something else, and a
  // section name with a line break cannot be written, so all are refused.
  EXPECT_FALSE(ini.WriteString("s", "a=b", "v"));
  EXPECT_FALSE(ini.WriteString("s", ";k", "v"));
  EXPECT_FALSE(ini.WriteString("s", "[k]", "v"));
  EXPECT_FALSE(ini.WriteString("s\n", "k", "v"));
  // Refused writes leave the instance unmodified and the text unchanged.
  EXPECT_FALSE(ini.Modified());
  EXPECT_EQ(ini.Text(), "[s]\r\nk=old\r\n");
  ini.SetStripComments(false);
  EXPECT_TRUE(ini.WriteString("s", "k", "a;b\"c;d"));  // fine for readers that keep comments
  EXPECT_EQ(ini.ReadString("s", "k", ""), "a;b\"c;d");
}

TEST(FastIniFile, FlushReportsFailureAndTheDestructorDoesNotThrow) {
  ScratchDir dir;
  // The parent folder does not exist, so the save must fail.
  auto ini = std::make_unique<TFastIniFile>(dir / "missing-folder/x.ini");
  ASSERT_TRUE(ini->WriteString("s", "k", "v"));
  EXPECT_FALSE(ini->Flush());
  // LastError names the failing path, and Modified stays true so the changes are not lost.
  EXPECT_NE(ini->LastError().find("missing-folder"), std::string::npos) << ini->LastError();
  EXPECT_TRUE(ini->Modified());
  // Destroying an instance with unsaved changes that cannot be saved must not throw.
  EXPECT_NO_THROW(ini.reset());
  // Only the target remains: no temporary file is left behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.str()));
}

TEST(FastIniFile, NeverReplacesAFileItCouldNotRead) {
  ScratchDir dir;
  // A directory sits at the ini path, so loading it fails.
  std::filesystem::create_directory(dir / "dir.ini");
  TFastIniFile ini(dir / "dir.ini");
  EXPECT_FALSE(ini.Load());
  // A failed load blocks writes, so the directory is never replaced.
  EXPECT_FALSE(ini.WriteString("s", "k", "v"));
  EXPECT_FALSE(ini.LastError().empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "dir.ini"));
}

TEST(FastIniFile, KeepsPermissionsAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  const std::string path = dir / "private.ini";
  WriteFile(path, "[s]\r\nk=1\r\n");
  ::chmod(path.c_str(), 0600);
  {
    TFastIniFile ini(path);
    ASSERT_TRUE(ini.WriteString("s", "k", "2"));
    // The saved file keeps mode 0600, and the directory holds one entry, so no temporary file is
    // left.
    ASSERT_TRUE(ini.Flush()) << ini.LastError();
  }
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(path), "[s]\r\nk=2\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.str()), {}), 1);
}

TEST(FastIniFile, SaveOverAReadOnlyFileFails) {
  // The folder may be written, so a rename could replace the file: a
  // read-only file must stop the save all the same, for every user.
  ScratchDir dir;
  const std::string path = dir / "locked.ini";
  WriteFile(path, "[s]\r\nk=1\r\n");
  ::chmod(path.c_str(), 0444);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  TFastIniFile ini(path);
  ASSERT_TRUE(ini.WriteString("s", "k", "2"));
  EXPECT_FALSE(ini.Flush());
  // The save fails with a message mentioning "read-only".
  EXPECT_NE(ini.LastError().find("read-only"), std::string::npos) << ini.LastError();
  EXPECT_TRUE(ini.Modified());
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // An unchanged inode, mode and content show the file was not replaced by a new one.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0444u);
  EXPECT_EQ(ReadFile(path), "[s]\r\nk=1\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.str()), {}), 1);
}

TEST(FastIniFile, TypedValues) {
  using namespace std::chrono;
  TFastIniFile ini("");
  // "$" and "0x" both mark hex; "12a" is not a number and gives the default; spaces around -7 are
  // trimmed; "0" reads false.
  ini.LoadFromString("[t]\r\nhex=$1F\r\nhex2=0x10\r\nbad=12a\r\nneg= -7 \r\nbool=0\r\n");
  EXPECT_EQ(ini.ReadInteger("t", "hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("t", "hex2", 0), 16);
  EXPECT_EQ(ini.ReadInteger("t", "bad", 5), 5);
  EXPECT_EQ(ini.ReadInteger("t", "neg", 0), -7);
  EXPECT_FALSE(ini.ReadBool("t", "bool", true));
  // A missing key gives the default, here true.
  EXPECT_TRUE(ini.ReadBool("t", "missing", true));

  const local_days day = local_days(2008y / August / 4);
  const local_seconds when = day + 13h + 5min + 9s;
  ASSERT_TRUE(ini.WriteInteger("t", "i", -42));
  ASSERT_TRUE(ini.WriteBool("t", "b", true));
  ASSERT_TRUE(ini.WriteFloat("t", "f", 0.1));
  ASSERT_TRUE(ini.WriteDate("t", "d", day));
  ASSERT_TRUE(ini.WriteDateTime("t", "dt", when));
  ASSERT_TRUE(ini.WriteTime("t", "tm", 13h + 5min + 9s));
  kz::MemoryStream bytes(std::string("\x00\xff\x10z", 4));
  ASSERT_TRUE(ini.WriteBinaryStream("t", "bin", bytes));

  TFastIniFile back("");
  back.LoadFromString(ini.Text());
  // Dates are written as YYYY-MM-DD and date-times add a space and hh:mm:ss.
  EXPECT_EQ(back.ReadString("t", "d", ""), "2008-08-04");
  EXPECT_EQ(back.ReadString("t", "dt", ""), "2008-08-04 13:05:09");
  // Binary data is written as two upper-case hex digits per byte, so the four bytes become
  // "00FF107A".
  EXPECT_EQ(back.ReadString("t", "bin", ""), "00FF107A");
  EXPECT_EQ(back.ReadInteger("t", "i", 0), -42);
  EXPECT_TRUE(back.ReadBool("t", "b", false));
  // The exact equality means the text written for 0.1 must read back to the same double.
  EXPECT_EQ(back.ReadFloat("t", "f", 0), 0.1);
  EXPECT_EQ(back.ReadDate("t", "d", local_days{}), day);
  EXPECT_EQ(back.ReadDateTime("t", "dt", local_seconds{}), when);
  // A date-only value read as a date-time gives midnight of that day.
  EXPECT_EQ(back.ReadDateTime("t", "d", local_seconds{}), local_seconds(day));
  EXPECT_EQ(back.ReadTime("t", "tm", 0s), 13h + 5min + 9s);
  // A hex string is not a date, so the default (one day later) comes back.
  EXPECT_EQ(back.ReadDate("t", "bin", day + days(1)), day + days(1));
  kz::MemoryStream out;
  // ReadBinaryStream returns the number of bytes decoded: 4.
  EXPECT_EQ(back.ReadBinaryStream("t", "bin", out), 4);
  EXPECT_EQ(out.bytes(), std::string("\x00\xff\x10z", 4));
}

TEST(FastIniFile, ListsAndDeletes) {
  TFastIniFile ini("");
  // A key before any section belongs to no listed section, "not a key" has no '=', and [A] repeats
  // [a] apart from case.
  ini.LoadFromString("top=before any section\r\n[a]\r\nx=1 ;c\r\nnot a key\r\ny='2'\r\n[b]\r\n[A]\r\nz=3\r\n");
  // Sections are listed in file order, with the repeated header as its own entry.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"a", "b", "A"}));
  EXPECT_EQ(ini.ReadSection("a"), (std::vector<std::string>{"x", "y"}));
  // "A" finds the first [a], and the values come back with the comment stripped and the quotes
  // removed.
  EXPECT_EQ(ini.ReadSectionValues("A"), (std::vector<std::string>{"x=1", "y=2"}));
  EXPECT_TRUE(ini.ValueExists("a", "Y"));
  EXPECT_FALSE(ini.ValueExists("a", "z"));
  EXPECT_TRUE(ini.SectionExists("b"));
  EXPECT_TRUE(ini.ReadSection("b").empty());
  ini.DeleteKey("a", "x");
  // Deleting a missing key does nothing.
  ini.DeleteKey("a", "nothing");
  EXPECT_EQ(ini.Text(), "top=before any section\r\n[a]\r\nnot a key\r\ny='2'\r\n[b]\r\n[A]\r\nz=3\r\n");
  // Erasing the first "[a]" makes the repeated header answer for the name.
  ini.EraseSection("a");
  EXPECT_EQ(ini.ReadString("a", "z", ""), "3");
}

TEST(FastIniFile, LoadsLazilyAndClearForgets) {
  ScratchDir dir;
  WriteFile(dir / "c.ini", "[s]\r\nk=1\r\n");
  TFastIniFile ini(dir / "c.ini");
  // Constructing on a path does not read the file; the first read does.
  EXPECT_FALSE(ini.Loaded());
  EXPECT_EQ(ini.ReadString("s", "k", ""), "1");
  EXPECT_TRUE(ini.Loaded());
  ASSERT_TRUE(ini.WriteString("s", "k", "2"));
  // Clear throws away the unsaved write and the loaded text, so the next read loads the file
  // again.
  ini.Clear();
  EXPECT_FALSE(ini.Modified());
  EXPECT_EQ(ini.ReadString("s", "k", ""), "1");  // read again from the file
  TFastIniFile missing(dir / "none.ini");
  // A missing file loads as empty and counts as success.
  EXPECT_TRUE(missing.Load());
  EXPECT_TRUE(missing.ReadSections().empty());
}

TEST(FastIniFile, CompareLists) {
  using V = std::vector<std::string>;
  // Lists are compared item by item and then by length, with results of -1, 0 or 1. A list that
  // extends an equal prefix is greater, and "B" compares below "b", so case counts.
  EXPECT_EQ(TFastIniFile::CompareLists(V{"a", "b"}, V{"a"}), 1);
  EXPECT_EQ(TFastIniFile::CompareLists(V{"a"}, V{"a", "b"}), -1);
  EXPECT_EQ(TFastIniFile::CompareLists(V{"a", "B"}, V{"a", "b"}), -1);
  EXPECT_EQ(TFastIniFile::CompareLists(V{"a", "c"}, V{"a", "b"}), 1);
  EXPECT_EQ(TFastIniFile::CompareLists(V{"a"}, V{"a"}), 0);
}

}  // namespace
}  // namespace quillon
