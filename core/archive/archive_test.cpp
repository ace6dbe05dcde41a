/*
 * Tests extraction and in-memory zip reading against real archives: some made at run time with
 * Info-ZIP, Python's zipfile and gcab, others taken from test data and from libgcab's installed
 * samples. Each case gets its own Scratch folder. Check records everything outside the target,
 * runs the extraction, compares the target's whole tree with the expected entries (and their modes
 * and times where given), and requires that nothing outside the target changed. The cases cover
 * names and links that lead outside, dropped mode bits, only-newer replacement, byte and entry
 * bounds, rollback after a failure, two extractions at once, and reading named entries. The tests
 * run zip, python3 and gcab through the shell.
 */
#include "core/archive/archive.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/temp_dir.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Every path under `folder` (links not followed) with what it is: "dir",
// "link:<text>" or "file:<bytes>".
std::map<std::string, std::string> Tree(const fs::path& folder, const fs::path& skip = {}) {
  std::map<std::string, std::string> out;
  // A missing folder gives an empty map, so a target that was never made equals an empty
  // expectation.
  if (!fs::exists(folder)) return out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    if (!skip.empty() && p == skip) {
      // The skipped path and everything under it are left out, so the tree of the root can be
      // compared without the target.
      it.disable_recursion_pending();
      continue;
    }
    // Keys are relative to `folder`, so trees under different roots can be compared.
    std::string rel = p.lexically_relative(folder).string();
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // read as "dir".
    if (it->is_symlink()) {
      out[rel] = "link:" + fs::read_symlink(p).string();
    } else if (it->is_directory()) {
      out[rel] = "dir";
    } else {
      // "?" marks a file that could not be read.
      out[rel] = "file:" + platform::ReadFileBytes(p).value_or("?");
    }
  }
  return out;
}

struct Stat {
  mode_t mode = 0;
  time_t mtime = 0;
};
Stat LStat(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  // Masking with 07777 keeps the permission bits, including setuid, setgid and sticky, and drops
  // the file type.
  return {st.st_mode & 07777, st.st_mtime};
}

void SetTime(const fs::path& p, time_t t) {
  timespec times[2] = {{t, 0}, {t, 0}};
  // Both the access and the modification time are set to `t`; AT_SYMLINK_NOFOLLOW sets a link's
  // own times rather than those of the file it points to.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

void Write(const fs::path& p, const std::string& bytes, mode_t mode = 0644, time_t mtime = 0) {
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(platform::WriteFileBytes(p, bytes)) << p;
  // chmod runs after the write, so the umask does not decide the mode; an mtime of 0 leaves the
  // time of the write.
  ASSERT_EQ(::chmod(p.c_str(), mode), 0);
  if (mtime) SetTime(p, mtime);
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

std::string TestData(const std::string& name) {
  // The test data is found under QUILLON_SOURCE_DIR, or under the current folder when that
  // variable is not set.
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  return std::string(src ? src : ".") + "/core/archive/testdata/" + name;
}

// What one file, folder or link in the target must be. Mode and time are
// checked when given.
struct Expected {
  std::string path;
  std::string what;  // as Tree() gives it
  std::optional<mode_t> mode = std::nullopt;
  std::optional<time_t> mtime = std::nullopt;
};

// A scratch folder holding the work folder (sources and archives) and the
// target; whatever happens outside the target is a fault.
class Scratch {
 public:
  fs::path Work() const { return dir_ / "work"; }
  fs::path Target() const { return dir_ / "target"; }
  const fs::path& Root() const { return dir_.path(); }

  // Runs the extraction and checks the result, the target's whole tree and
  // that nothing beside the target changed.
  void Check(const std::function<bool()>& extract, bool want, const std::vector<Expected>& expected) {
    // The snapshot leaves out the target, so only changes outside it count against the extraction.
    const auto before = Tree(Root(), Target());
    EXPECT_EQ(extract(), want);
    EXPECT_EQ(Tree(Root(), Target()), before) << "something changed outside the target";
    std::map<std::string, std::string> want_tree;
    for (const Expected& e : expected) want_tree[e.path] = e.what;
    EXPECT_EQ(Tree(Target()), want_tree);
    for (const Expected& e : expected) {
      // Entries missing on disk were already reported by the tree comparison, so they are passed
      // over rather than failing lstat again.
      if (!fs::exists(fs::symlink_status(Target() / e.path))) continue;
      const Stat st = LStat(Target() / e.path);
      if (e.mode) {
        EXPECT_EQ(st.mode, *e.mode) << e.path;
      }
      if (e.mtime) {
        EXPECT_EQ(st.mtime, *e.mtime) << e.path;
      }
    }
  }

 private:
  platform::TempDir dir_{"archive-test"};
};

// DOS times have a resolution of two seconds, so an odd second would come back rounded.
constexpr time_t kT1 = 1600000000;  // even seconds: zip and cab keep DOS times
constexpr time_t kT2 = 1650000000;
constexpr time_t kT3 = 1700000000;

// --- zip, made by Info-ZIP ---

struct ZipCase {
  const char* name;
  std::function<void(const fs::path& src)> make_sources;
  const char* zip_options;  // run in the sources folder
  std::function<void(const fs::path& target)> prepare_target;
  bool use_folder_names;
  std::vector<Expected> expected;
};

TEST(ExtractZip, InfoZipArchives) {
  const std::vector<ZipCase> cases = {
      {"nested folders, stored and deflated, modes and times",
       [](const fs::path& src) {
         // zip options: -q quiet, -r recurse, -X no extra attributes, -n .bin stores top.bin
         // without compression. run.sh is written 04755 and must come back 0755.
         Write(src / "a/b/c.txt", std::string(2000, 'c'), 0640, kT1);
         Write(src / "a/run.sh", "#!/bin/sh\n", 04755, kT2);
         Write(src / "top.bin", "stored bytes", 0600, kT3);
         // The folder's time is set after c.txt is written into it, since the write would change
         // it; "a" gets no time, and its expectation checks none.
         SetTime(src / "a/b", kT2);
       },
       "-q -r -X -n .bin", nullptr, true,
       {{"a", "dir"},
        {"a/b", "dir", 0755, kT2},
        {"a/b/c.txt", "file:" + std::string(2000, 'c'), 0640, kT1},
        {"a/run.sh", "file:#!/bin/sh\n", 0755, kT2},
        {"top.bin", "file:stored bytes", 0600, kT3}}},
      {"a symbolic link inside the target (zip -y)",
       [](const fs::path& src) {
         Write(src / "a/b/c.txt", "c", 0644, kT1);
         // Both links are relative and stay in the target: up-c climbs out of "a" and back into
         // it. -y stores the links themselves.
         fs::create_directory_symlink("b", src / "a/to-b");
         fs::create_symlink("../a/b/c.txt", src / "a/up-c");
       },
       "-q -r -X -y", nullptr, true,
       {{"a", "dir"},
        {"a/b", "dir"},
        {"a/b/c.txt", "file:c", 0644, kT1},
        {"a/to-b", "link:b"},
        {"a/up-c", "link:../a/b/c.txt"}}},
      {"only newer: a newer file stays, an older one is replaced",
       [](const fs::path& src) {
         Write(src / "keep.txt", "from archive", 0644, kT2);
         Write(src / "old.txt", "from archive", 0644, kT2);
         Write(src / "new.txt", "from archive", 0644, kT2);
       },
       "-q -r -X",
       [](const fs::path& target) {
         // keep.txt on disk (kT3) is newer than the archive's copy (kT2) and stays; old.txt (kT1)
         // is older and is replaced.
         Write(target / "keep.txt", "local, newer", 0644, kT3);
         Write(target / "old.txt", "local, older", 0644, kT1);
       },
       true,
       {{"keep.txt", "file:local, newer", 0644, kT3},
        {"old.txt", "file:from archive", 0644, kT2},
        {"new.txt", "file:from archive", 0644, kT2}}},
      {"without folder names every file goes to its base name",
       [](const fs::path& src) {
         Write(src / "a/b/c.txt", "c", 0644, kT1);
         Write(src / "d/e.txt", "e", 0644, kT1);
       },
       "-q -r -X", nullptr, false,
       {{"c.txt", "file:c", 0644, kT1}, {"e.txt", "file:e", 0644, kT1}}},
  };
  for (const ZipCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    const fs::path src = s.Work() / "src";
    fs::create_directories(src);
    c.make_sources(src);
    const fs::path zip = s.Work() / "test.zip";
    // zip runs inside the sources folder on ".", so entry names are relative to it.
    ASSERT_EQ(Shell("cd " + Quote(src) + " && zip " + c.zip_options + " " + Quote(zip) + " ."), 0);
    if (c.prepare_target) c.prepare_target(s.Target());
    s.Check([&] { return ExtractZip(zip.string(), s.Target().string(), c.use_folder_names); }, true, c.expected);
  }
}

// Entries written with Python's zipfile, as an attacker would write them.
struct HostileCase {
  const char* name;
  const char* python;  // entries added to the ZipFile z; ROOT is the scratch folder
  bool want;
  std::vector<Expected> expected;
};

TEST(ExtractZip, HostileEntriesStayInside) {
  // create_system 3 marks an entry made on Unix, whose mode sits in the high 16 bits of
  // external_attr; 0o120777 makes it a symbolic link, and its data is the link's text.
  const char* link = "def link(name, to):\n"
                     "    i = zipfile.ZipInfo(name)\n"
                     "    i.create_system = 3\n"
                     "    i.external_attr = (0o120777 << 16)\n"
                     "    z.writestr(i, to)\n";
  const std::vector<HostileCase> cases = {
      // The refused entry fails the extraction, which takes back the one before.
      {"a .. segment", "z.writestr('first.txt', 'ok')\nz.writestr('../x', 'escaped')\n", false, {}},
      {"a .. segment inside a name", "z.writestr('a/../../x', 'escaped')\n", false, {}},
      {"an absolute name", "z.writestr(ROOT + '/abs.txt', 'escaped')\n", false, {}},
      {"a link to a folder outside, then a file through it",
       "link('out', '../work')\nz.writestr('out/planted', 'escaped')\n", false, {}},
      {"an absolute link", "link('passwd', '/etc/passwd')\n", false, {}},
      {"a link that climbs back out after going down",
       "z.writestr('a/f', 'f')\nlink('a/l', 'x/../../../work')\n", false, {}},
      {"a link that climbs within its own folders",
       "z.writestr('a/b/f', 'f')\nlink('a/b/l', '../../a/b/f')\n", true,
       {{"a", "dir"}, {"a/b", "dir"}, {"a/b/f", "file:f"}, {"a/b/l", "link:../../a/b/f"}}},
      {"a backslash separates folders", "z.writestr('dir\\\\sub\\\\file.txt', 'x')\n", true,
       {{"dir", "dir", 0755}, {"dir/sub", "dir", 0755}, {"dir/sub/file.txt", "file:x", 0600}}},
      {"a name that is not UTF-8 is read as GBK",
       "z.writestr('ABCD/EFGH.txt', 'x')\nGBK = ('ABCD/EFGH', '\u4e2d\u6587/\u6587\u4ef6')\n", true,
       {{"中文", "dir"}, {"中文/文件.txt", "file:x", 0600}}},
      {"setuid, setgid and sticky bits are dropped",
       "i = zipfile.ZipInfo('s')\ni.create_system = 3\ni.external_attr = (0o107755 << 16)\n"
       "z.writestr(i, 'x')\n",
       true, {{"s", "file:x", 0755}}},
      {"an archive without entries", "", false, {}},
      {"a device entry", "i = zipfile.ZipInfo('dev')\ni.create_system = 3\n"
                         "i.external_attr = (0o020644 << 16)\nz.writestr(i, '')\n",
       false, {}},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    fs::create_directories(s.Work());
    const fs::path zip = s.Work() / "hostile.zip";
    const fs::path script = s.Work() / "make.py";
    std::ofstream(script) << "import zipfile\nROOT = " << Quote(s.Root()) << "\n"
                          << "z = zipfile.ZipFile(" << Quote(zip) << ", 'w')\n"
                          << link << "GBK = None\n" << c.python << "z.close()\n"
                          // zipfile writes every name that is not ASCII as UTF-8: a
                          // name in GBK bytes replaces a placeholder of its length.
                          << "if GBK:\n"
                          << "    data = open(" << Quote(zip) << ", 'rb').read()\n"
                          << "    data = data.replace(GBK[0].encode(), GBK[1].encode('gbk'))\n"
                          << "    open(" << Quote(zip) << ", 'wb').write(data)\n";
    ASSERT_EQ(Shell("python3 " + Quote(script)), 0);
    // ExtractArchive chooses zip here from the .zip extension.
    s.Check([&] { return ExtractArchive(zip.string(), s.Target().string()); }, c.want, c.expected);
  }
}

TEST(ExtractArchive, ChosenByTheLowerCasedExtension) {
  struct Case {
    const char* file_name;
    bool want;
  };
  // The same zip is saved under each name. Only ".zip" in any case is extracted; the other names
  // fail and leave the target empty.
  for (const Case& c : {Case{"UPPER.ZIP", true}, Case{"mixed.Zip", true}, Case{"other.7z", false},
                        Case{"none", false}, Case{"zip.rar", false}, Case{"zip.cab", false}}) {
    SCOPED_TRACE(c.file_name);
    Scratch s;
    const fs::path src = s.Work() / "src";
    Write(src / "f.txt", "f", 0644, kT1);
    const fs::path zip = s.Work() / c.file_name;
    // The zip is made as made.zip and then renamed, because zip adds ".zip" to an archive name
    // that has no extension.
    ASSERT_EQ(Shell("cd " + Quote(src) + " && zip -q -X " + Quote(s.Work() / "made.zip") + " f.txt"), 0);
    fs::rename(s.Work() / "made.zip", zip);
    std::vector<Expected> expected;
    if (c.want) expected = {{"f.txt", "file:f", 0644, kT1}};
    s.Check([&] { return ExtractArchive(zip.string(), s.Target().string()); }, c.want, expected);
  }
}

// A damaged or missing archive fails and leaves no copy of itself anywhere.
TEST(ExtractArchive, FailureWritesNothing) {
  for (const char* name : {"damaged.zip", "damaged.rar", "damaged.cab", "missing.zip"}) {
    SCOPED_TRACE(name);
    Scratch s;
    fs::create_directories(s.Work());
    const fs::path file = s.Work() / name;
    // missing.zip is never written; the other three hold the same bytes, which no reader accepts.
    if (std::string(name) != "missing.zip") Write(file, "PK\3\4 not really an archive at all");
    s.Check([&] { return ExtractArchive(file.string(), s.Target().string()); }, false, {});
  }
}

// A small archive cannot fill the disk: an entry that would take the
// extraction past its bound fails it before its file is opened, and the
// files before it are taken back.
TEST(ExtractArchive, WritesNoMoreThanItsBound) {
  // 20 MiB of zeros at -9 shrinks to a few tens of kilobytes, far more expansion than the default
  // bound allows.
  const std::string zeros(20 << 20, '\0');
  // Reports the same free space for any target.
  const auto free_bytes = [](std::uint64_t bytes) {
    return [bytes](const std::string&) { return std::optional<std::uint64_t>(bytes); };
  };
  struct Case {
    const char* name;
    TExtractLimits limits;
    bool want;
  };
  const Case cases[] = {
      {"200 times the archive's size, at least 16 MiB", {}, false},
      {"a floor above what it holds", {200, std::uint64_t{32} << 20, {}}, true},
      {"the target's free space", {200, std::uint64_t{32} << 20, free_bytes(1 << 20)}, false},
      {"a multiple of the archive's size", {100000, 0, free_bytes(std::uint64_t{1} << 40)}, true},
      {"a smaller multiple", {100, 0, free_bytes(std::uint64_t{1} << 40)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    const fs::path src = s.Work() / "src";
    Write(src / "first.txt", "first", 0644, kT1);
    Write(src / "zeros.bin", zeros, 0644, kT1);
    const fs::path zip = s.Work() / "bomb.zip";
    ASSERT_EQ(Shell("cd " + Quote(src) + " && zip -q -X -9 " + Quote(zip) + " first.txt zeros.bin"), 0);
    // The file on disk is older than the entry's kT1, so it is replaced when the extraction fits
    // and must come back as "old" when it does not.
    Write(s.Target() / "zeros.bin", "old", 0644, kT1 - 1000);  // older: replaced when it fits
    std::vector<Expected> expected{{"zeros.bin", "file:old"}};
    if (c.want) expected = {{"first.txt", "file:first"}, {"zeros.bin", "file:" + zeros}};
    s.Check([&] { return ExtractArchive(zip.string(), s.Target().string(), c.limits); }, c.want, expected);
  }
}

// A zip written by Python's zipfile from `python` (entries added to the
// ZipFile z, each dated 2022 unless it says otherwise), then changed by
// `after` (the bytes of the file ZIP); its path.
fs::path PythonZip(const Scratch& s, const std::string& python, const std::string& after = {}) {
  // Every entry is dated 2022 unless it says otherwise; `after` edits the bytearray b before it is
  // written back over the zip.
  fs::create_directories(s.Work());
  const fs::path zip = s.Work() / "made.zip", script = s.Work() / "make.py";
  std::ofstream(script) << "import zipfile, zlib\n"
                        << "ZIP = " << Quote(zip) << "\n"
                        << "def entry(name, data, deflate=True):\n"
                        << "    i = zipfile.ZipInfo(name, date_time=(2022, 1, 1, 0, 0, 0))\n"
                        << "    if deflate: i.compress_type = zipfile.ZIP_DEFLATED\n"
                        << "    z.writestr(i, data)\n"
                        << "z = zipfile.ZipFile(ZIP, 'w')\n"
                        << python << "z.close()\n"
                        << "b = bytearray(open(ZIP, 'rb').read())\n"
                        << after << "open(ZIP, 'wb').write(b)\n";
  EXPECT_EQ(Shell("python3 " + Quote(script)), 0);
  return zip;
}

// For PythonZip's `after`: the CRC of the entry holding `data` (a Python
// bytes literal), in its local header and in the central directory, made
// wrong by one bit; the data itself is as written.
std::string WrongCrcOf(const std::string& data) {
  // The assert makes sure the CRC bytes occur just twice, in the local header and in the central
  // directory, so the replacement flips the lowest bit in both and changes nothing else.
  return "c = zlib.crc32(" + data + ").to_bytes(4, 'little')\n"
         "assert b.count(c) == 2\n"
         "b = b.replace(c, bytes([c[0] ^ 1]) + c[1:])\n";
}

// A failed extraction leaves the target as it found it: what it made goes,
// what it replaced comes back, and so does a target it had to make.
TEST(ExtractArchive, AFailureTakesBackWhatItWrote) {
  const auto none = [](const fs::path&) {};
  // d/link is a link to keep.txt, and the archive writes d/link as a plain file, so a rollback has
  // to bring back a link as well as files.
  const auto older_files = [](const fs::path& target) {
    Write(target / "a.txt", "old a", 0640, kT1);
    Write(target / "d/keep.txt", "kept", 0644, kT1);
    fs::create_symlink("keep.txt", target / "d/link");
    Write(target / "d/b.txt", "old b", 0600, kT1);
  };
  TExtractLimits small;
  // Bounds the expansion at once the archive's size with a floor of 4 MiB, so the twenty entries
  // of 1 MiB zeros go past it after the first files have been replaced.
  small.MinBytes = 4 << 20;
  small.MaxExpansion = 1;
  TExtractLimits few;
  // 50 entries is allowed and 51 fails; the default bound fails an archive of 10001 entries.
  few.MaxEntries = 50;
  struct Case {
    const char* name;
    std::string python;
    std::function<void(const fs::path&)> prepare;
    TExtractLimits limits;
    bool want;
    bool also_into_a_new_folder;
    std::string after = {};  // PythonZip's
  };
  const Case cases[] = {
      {"past the bound of bytes, after replacing files",
       "entry('a.txt', 'new a')\nentry('d/b.txt', 'new b')\nentry('d/link', 'not a link')\n"
       "entry('new/deep/c.txt', 'c')\n"
       "for n in range(20): entry('zeros/%d.bin' % n, bytes(1 << 20))\n",
       older_files, small, false, true},
      {"past the most entries", "for n in range(51): entry('many/%d' % n, '', False)\n", older_files, few, false,
       true},
      {"at the most entries", "for n in range(50): entry('many/%d' % n, '', False)\n", none, few, true, false},
      {"past the most entries by default", "for n in range(10001): entry('%d' % n, '', False)\n", none, {}, false,
       false},
      {"a refused entry after replacing files", "entry('a.txt', 'new a')\nentry('d/../../x', 'out')\n",
       older_files, {}, false, true},
      // The stored text of the last entry, made wrong inside.
      {"a damaged entry after replacing files",
       "entry('a.txt', 'new a')\nentry('d/b.txt', 'new b')\nentry('damaged.txt', 'DAMAGE' * 2000)\n",
       older_files, {}, false, false, "at = b.find(b'damaged.txt')\nassert at > 0\nb[at + 20:at + 40] = b'\\xa5' * 20\n"},
      // Data that reads to its end but not to its checksum: libarchive
      // only warns.
      {"a stored entry whose CRC does not match, after replacing files",
       "entry('a.txt', 'new a')\nentry('d/b.txt', 'new b')\nentry('crc.txt', 'stored text', False)\n",
       older_files, {}, false, true, WrongCrcOf("b'stored text'")},
      {"a deflated entry whose CRC does not match, after replacing files",
       "entry('a.txt', 'new a')\nentry('d/b.txt', 'new b')\nentry('crc.txt', 'deflated text ' * 300)\n",
       older_files, {}, false, true, WrongCrcOf("b'deflated text ' * 300")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases marked also_into_a_new_folder also run into a target two levels deep that does not
    // exist yet; both levels must be gone after the failure.
    for (bool target_there : {true, false}) {
      if (!target_there && !c.also_into_a_new_folder) continue;
      SCOPED_TRACE(target_there ? "into a folder that is there" : "into a folder it makes");
      Scratch s;
      const fs::path zip = PythonZip(s, c.python, c.after);
      const fs::path target = target_there ? s.Target() : s.Target() / "new" / "deeper";
      if (target_there) {
        fs::create_directories(target);
        c.prepare(target);
      }
      const auto before = Tree(s.Root());
      EXPECT_EQ(ExtractArchive(zip.string(), target.string(), c.limits), c.want);
      // A successful case is judged by its return value alone.
      if (c.want) continue;
      EXPECT_EQ(Tree(s.Root()), before);
      // a.txt must have the mode 0640 and the time kT1 it had in older_files.
      if (fs::exists(target / "a.txt")) {
        EXPECT_EQ(LStat(target / "a.txt").mode, 0640u) << "the replaced file itself came back";
        EXPECT_EQ(LStat(target / "a.txt").mtime, kT1);
      }
    }
  }
}

// --- cabinets ---

TEST(ExtractCab, GcabCabinetsWithFolders) {
  Scratch s;
  const fs::path src = s.Work() / "src";
  Write(src / "d/e/f.txt", std::string(5000, 'f'), 0600, kT1);
  Write(src / "t.txt", "top", 0755, kT2);
  const fs::path cab = s.Work() / "test.cab";
  // -c creates a cabinet and -z compresses it.
  ASSERT_EQ(Shell("cd " + Quote(src) + " && gcab -c -z " + Quote(cab) + " d/e/f.txt t.txt"), 0);
  // Cabinets record no permission bits, and times in local time.
  s.Check([&] { return ExtractCab(cab.string(), s.Target().string()) == 0; }, true,
          {{"d", "dir", 0755},
           {"d/e", "dir", 0755},
           {"d/e/f.txt", "file:" + std::string(5000, 'f'), 0644, kT1},
           {"t.txt", "file:top", 0644, kT2}});
}

TEST(ExtractCab, LibgcabSamplesAndDamagedCabinets) {
  const fs::path dir = "/usr/libexec/installed-tests/libgcab-1.0";
  // The samples come from the installed libgcab tests; the failure message names the package list.
  ASSERT_TRUE(fs::exists(dir / "test-mszip.cab")) << "libgcab-tests is not installed (scripts/debian-packages.txt)";
  const std::vector<Expected> sample = {{"test.sh", "file:echo ola\n", 0644, 1505433600},
                                        {"test.txt", "file:Ola!\n", 0644, 1505433600}};
  for (const char* name : {"test-mszip.cab", "test-none.cab"}) {
    SCOPED_TRACE(name);
    Scratch s;
    s.Check([&] { return ExtractCab((dir / name).string(), s.Target().string()) == 0; }, true, sample);
  }
  int damaged = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Every cabinet named CVE-…cab must fail with -1 and change nothing outside the target.
    if (!name.starts_with("CVE-") || !name.ends_with(".cab")) continue;
    SCOPED_TRACE(name);
    ++damaged;
    Scratch s;
    const auto before = Tree(s.Root(), s.Target());
    EXPECT_EQ(ExtractCab(entry.path().string(), s.Target().string()), -1);
    EXPECT_EQ(Tree(s.Root(), s.Target()), before);
  }
  // At least one damaged sample must have been tried, so the loop is not empty.
  EXPECT_GT(damaged, 0);
}

// --- RAR, written by RAR itself (see testdata/SOURCES) ---

// The file's text is CP932 bytes ("標準の文字コードで書かれたテキスト。"); only
// names are decoded.
const std::string kCp932Text =
    "\x95W\x8F\x80\x82\xCC\x95\xB6\x8E\x9A\x83R\x81[\x83h\x82\xC5\x8F\x91\x82\xA9\x82\xEA"
    "\x82\xBD\x83" "e\x83L\x83X\x83g\x81" "B";

TEST(ExtractRar, RarArchives) {
  struct Case {
    const char* file;
    bool want;
    std::vector<Expected> expected;
  };
  const std::vector<Case> cases = {
      {"example.rar", true,
       {{"example", "dir", 0755, 1497458571},
        {"example/empty", "dir", 0755, 1497458530},
        {"example/foo", "dir", 0755, 1497455800},
        {"example/foo/bar.txt", "file:foobar", 0644, 1497455802},
        {"example/hoge.txt", "file:hogehoge", 0644, 1497455787}}},
      {"CP932.rar", true,
       {{"ディレクトリ", "dir", 0755, 1549603855},
        {"ディレクトリ/テキストファイル.txt", "file:Win10" + kCp932Text, 0644,
         1548040080}}},
      {"example-encrypted.rar", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Scratch s;
    s.Check([&] { return ExtractArchive(TestData(c.file), s.Target().string()); }, c.want, c.expected);
  }
}

// Folders written with "\", a Unix-made archive's own bits, a JPEG.
TEST(ExtractRar, BackslashFoldersAndRecordedModes) {
  Scratch s;
  ASSERT_TRUE(ExtractRar(TestData("test.rar"), s.Target().string()));
  const auto tree = Tree(s.Target());
  // One folder and two files; hello.txt and pug.jpg sit inside testContent.
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree.at("testContent"), "dir");
  EXPECT_EQ(LStat(s.Target() / "testContent/hello.txt").mode, 0664u);
  EXPECT_EQ(LStat(s.Target() / "testContent/hello.txt").mtime, 1452343621);
  // A missing file reads as "", which fails the size check.
  const std::string jpeg = platform::ReadFileBytes(s.Target() / "testContent/pug.jpg").value_or("");
  EXPECT_EQ(jpeg.size(), 34830u);
  EXPECT_TRUE(jpeg.starts_with("\xFF\xD8\xFF")) << "not a JPEG";
  EXPECT_TRUE(jpeg.ends_with("\xFF\xD9")) << "the JPEG is cut short";
  EXPECT_EQ(LStat(s.Target() / "testContent/pug.jpg").mode, 0640u);
}

// The marker and main header of an archive without a single entry.
TEST(ExtractRar, WithoutEntriesFails) {
  Scratch s;
  const std::string whole = platform::ReadFileBytes(TestData("example.rar")).value_or("");
  ASSERT_GT(whole.size(), 20u);
  Write(s.Work() / "empty.rar", whole.substr(0, 20));
  s.Check([&] { return ExtractRar((s.Work() / "empty.rar").string(), s.Target().string()); }, false, {});
}

// Links are refused inside the target, not on the way to it.
TEST(ExtractArchive, ATargetReachedThroughALink) {
  Scratch s;
  fs::create_directories(s.Work() / "real");
  fs::create_directory_symlink("real", s.Work() / "linked");
  // A link on the way to the target is allowed: the files must land under real/out.
  EXPECT_TRUE(ExtractArchive(TestData("example.rar"), (s.Work() / "linked/out").string()));
  EXPECT_EQ(Tree(s.Work() / "real/out").count("example/foo/bar.txt"), 1u);
}

TEST(ExtractArchive, TwoExtractionsAtOnce) {
  Scratch s;
  bool results[2] = {false, false};
  // Two extractions into separate targets run at the same moment, so Functions() and the module
  // are used from both threads at once.
  std::thread t0([&] { results[0] = ExtractArchive(TestData("test.rar"), (s.Target() / "0").string()); });
  std::thread t1([&] { results[1] = ExtractArchive(TestData("test.rar"), (s.Target() / "1").string()); });
  t0.join();
  t1.join();
  EXPECT_TRUE(results[0] && results[1]);
  EXPECT_EQ(Tree(s.Target() / "0"), Tree(s.Target() / "1"));
  EXPECT_EQ(Tree(s.Target() / "0").size(), 3u);
}

// --- entries of zip packages, read in memory ---

// A zip of `files` (name and bytes, folders made as needed) made by Info-ZIP
// with the best compression; its path.
fs::path MakeZip(const Scratch& s, const std::vector<std::pair<std::string, std::string>>& files) {
  const fs::path src = s.Work() / "src";
  std::string names;
  for (const auto& [name, bytes] : files) {
    // Files are written 0644 and keep the time of the write.
    Write(src / name, bytes);
    names += " " + Quote(name);
  }
  const fs::path zip = s.Work() / "package.zip";
  EXPECT_EQ(Shell("cd " + Quote(src) + " && zip -q -X -9 " + Quote(zip) + names), 0);
  return zip;
}

// Text that compresses, but not to nothing: damage in the middle of the
// file lands in its compressed data.
std::string Lines(int count) {
  std::string out;
  // The numbers vary from line to line (i = 2 gives 15838 % 10007 = 5831), so the text compresses
  // well but not to almost nothing.
  for (int i = 0; i < count; ++i) out += "row " + std::to_string(i * 7919 % 10007) + "\n";
  return out;
}

// `zip` with bytes in the middle of the file overwritten.
void Damage(const fs::path& zip) {
  std::string bytes = platform::ReadFileBytes(zip).value_or("");
  ASSERT_GT(bytes.size(), 1000u);
  // Overwrites the 400 bytes around the middle of the file; the size check above keeps that range
  // inside the file.
  for (std::size_t i = bytes.size() / 2 - 200; i < bytes.size() / 2 + 200; ++i) bytes[i] = static_cast<char>(i * 31);
  ASSERT_TRUE(platform::WriteFileBytes(zip, bytes));
}

TEST(ReadZipEntries, NamedEntriesWithoutLetterCaseAndTheirFailures) {
  const std::string big = Lines(20000);
  struct Case {
    const char* name;
    std::function<fs::path(const Scratch&)> make;
    std::vector<std::string> names;
    std::size_t max_bytes;
    TZipReadError error;
    std::string entry;
    std::map<std::string, std::string> entries;
  };
  const std::vector<Case> cases = {
      {"found by any letter case, missing ones absent",
       [](const Scratch& s) { return MakeZip(s, {{"xl/Workbook.xml", "<w/>"}, {"a.txt", "aaaa"}, {"b.txt", "b"}}); },
       {"XL/workbook.XML", "A.txt", "missing.xml"}, 4, TZipReadError::kNone, "",
       {{"xl/workbook.xml", "<w/>"}, {"a.txt", "aaaa"}}},
      {"an entry past the bound",
       [](const Scratch& s) { return MakeZip(s, {{"a.txt", "aaaa"}, {"Big.TXT", "12345"}}); },
       {"a.txt", "big.txt"}, 4, TZipReadError::kTooLarge, "big.txt", {}},
      {"an entry's data damaged",
       [&](const Scratch& s) {
         const fs::path zip = MakeZip(s, {{"Sheet.xml", big}});
         Damage(zip);
         return zip;
       },
       {"sheet.xml"}, big.size(), TZipReadError::kDamagedEntry, "sheet.xml", {}},
      {"no zip", [](const Scratch& s) { Write(s.Work() / "x.zip", "not a zip at all"); return s.Work() / "x.zip"; },
       {"a.txt"}, 4, TZipReadError::kCannotOpen, "", {}},
      {"no file", [](const Scratch& s) { return s.Work() / "missing.zip"; }, {"a.txt"}, 4,
       TZipReadError::kCannotOpen, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    fs::create_directories(s.Work());
    const TZipEntries read = ReadZipEntries(c.make(s).string(), c.names, c.max_bytes);
    EXPECT_EQ(read.Failure.Error, c.error);
    EXPECT_EQ(read.Failure.Entry, c.entry);
    // Only the open failures are required to carry a detail.
    if (c.error == TZipReadError::kCannotOpen) {
      EXPECT_FALSE(read.Failure.Detail.empty());
    }
    EXPECT_EQ(read.Entries, c.entries);
  }
}

TEST(TZipEntryReader, ReadsOneEntryInPieces) {
  Scratch s;
  const std::string big = Lines(20000);
  const fs::path zip = MakeZip(s, {{"a.txt", "a"}, {"xl/Sheet1.xml", big}});
  // Reads pieces until Read returns 0 or less; the pair holds the text and the last return, 0 for
  // a clean end and -1 for an error.
  const auto read_all = [](TZipEntryReader& reader, std::size_t piece) {
    std::string out(piece, '\0'), all;
    std::ptrdiff_t n;
    while ((n = reader.Read(out.data(), piece)) > 0) all.append(out.data(), static_cast<std::size_t>(n));
    return std::make_pair(all, n);
  };

  TZipEntryReader reader(zip.string(), "XL/sheet1.xml");
  EXPECT_EQ(reader.Failure().Error, TZipReadError::kNone);
  ASSERT_TRUE(reader.Found());
  EXPECT_EQ(reader.Size(), big.size());
  EXPECT_EQ(read_all(reader, 1000), std::make_pair(big, std::ptrdiff_t{0}));

  TZipEntryReader missing(zip.string(), "xl/sheet2.xml");
  // An entry that is not there is no failure: Found() is false and Read returns 0.
  EXPECT_EQ(missing.Failure().Error, TZipReadError::kNone);
  EXPECT_FALSE(missing.Found());
  char byte;
  EXPECT_EQ(missing.Read(&byte, 1), 0);

  // A plain text file is not a zip, so opening it fails.
  TZipEntryReader no_zip((s.Work() / "src/a.txt").string(), "a.txt");
  EXPECT_EQ(no_zip.Failure().Error, TZipReadError::kCannotOpen);
  EXPECT_FALSE(no_zip.Found());

  Damage(zip);
  TZipEntryReader damaged(zip.string(), "xl/sheet1.xml");
  // The damage lies in the middle of the file, so the entry can still be found, and reading it
  // ends with -1.
  ASSERT_TRUE(damaged.Found());
  EXPECT_EQ(read_all(damaged, 1000).second, -1);
}

}  // namespace
}  // namespace quillon
