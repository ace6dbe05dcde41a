/*
 * Table tests for MainProgramDir. Each case builds the add-in's own folder and another folder
 * under a fresh temporary root, places the main program and an install file as the case asks, and
 * expects the own folder, the other one or nothing.
 */
#include "addin/program_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/temp_dir.h"

namespace quillon::addin {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders and writes the text, so a file can be placed at any depth.
void Touch(const fs::path& file, const std::string& text = "") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Expected results always end in '/', whichever form of the folder was passed in.
std::string Slash(const fs::path& folder) { return folder.string() + "/"; }

TEST(MainProgramDir, OwnFolderThenInstallRecordThenNothing) {
  struct Case {
    const char* name;
    bool own_has_program;
    const char* install_ini;  // nullptr: no Install.ini; "{other}" stands for the other folder
    bool other_has_program;
    const char* expected;  // "own", "other" or ""
  } cases[] = {
      {"the library beside quillon", true, nullptr, false, "own"},
      {"beside quillon, the record is not asked", true, "[3GQuillon_is1]\nInstallLocation={other}\n", true, "own"},
      {"the record names the program's folder", false, "[3GQuillon_is1]\nInstallLocation={other}\n", true, "other"},
      {"the record's folder without a trailing slash",
       false, "[3GQuillon_is1]\nInstallLocation={other-noslash}\n", true, "other"},
      {"the record names a folder without quillon", false, "[3GQuillon_is1]\nInstallLocation={other}\n", false, ""},
      {"the older product's record is not this one", false, "[Corvel_is1]\nInstallLocation={other}\n", true, ""},
      {"no record, no program", false, nullptr, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TempDir root("addin-dir");
    const fs::path own = root / "addin", other = root / "Quillon Program";
    fs::create_directories(own);
    fs::create_directories(other);
    if (c.own_has_program) Touch(own / "quillon");
    if (c.other_has_program) Touch(other / "quillon");
    if (c.install_ini) {
      std::string text = c.install_ini;
      const std::string with = Slash(other), without = other.string();
      // 15 and 7 are the lengths of the two placeholders; only one of them occurs in each case's
      // text.
      if (auto at = text.find("{other-noslash}"); at != std::string::npos) text.replace(at, 15, without);
      if (auto at = text.find("{other}"); at != std::string::npos) text.replace(at, 7, with);
      // The install file always goes into the own folder, beside the library, which is where
      // MainProgramDir looks for it.
      Touch(own / "Install.ini", text);
    }
    const std::string expected =
        std::string(c.expected) == "own" ? Slash(own) : std::string(c.expected) == "other" ? Slash(other) : "";
    // Passing the folder with and without a trailing slash must give the same result.
    EXPECT_EQ(MainProgramDir(own.string()), expected);
    EXPECT_EQ(MainProgramDir(Slash(own)), expected);
  }
}

TEST(MainProgramDir, AFolderNamedQuillonIsNoProgram) {
  platform::TempDir root("addin-dir");
  // A directory named like the program is not a regular file, so it does not count.
  fs::create_directories(root / "quillon");
  EXPECT_EQ(MainProgramDir(root.path().string()), "");
}

}  // namespace
}  // namespace quillon::addin
