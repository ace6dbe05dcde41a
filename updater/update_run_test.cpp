// The update object's own decisions: the version comparison and the offer
// for a particular installed version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "updater/kz_update.h"

namespace quillon::updater {
namespace {

struct VersionPair {
  const char* a;
  const char* b;
  int want;
};
const VersionPair kVersionPairs[] = {
    // Numbers, not text.
    {"2.0.1", "2.0.10", -1},
    {"2.0.10", "2.0.9", 1},
    {"2.010", "2.9", 1},
    {"2.0.1.0", "2.0.1", 0},
    {"2", "2.0.0.0", 0},
    {"1.9.9.9", "2.0", -1},
    {"3.0.0.0.7", "3.0.0.0", 0},
    {"10.0", "9.0", 1},
    {"1.0.0.0", "1.0.0.0", 0},
    // Parts of any length, leading zeros and all.
    {"1.0.0.2147483647", "1.0.0.999999999", 1},
    {"1.0.0.999999999", "1.0.0.1000000000", -1},
    {"1.0.0.99999999999999999999", "1.0.0.100000000000000000000", -1},
    {"1.0.0.0010", "1.0.0.9", 1},
    {"1.00.0.0", "1", 0},
    {"0001.2", "1.02", 0},
    // A part's leading digits as a number, then the rest of it byte by
    // byte: a letter or a suffix orders versions of the same number only.
    {"1.0.10", "1.0.9a", 1},
    {"1.0.10", "1.0.9-hotfix", 1},
    {"2.0.0.10", "2.0.0.9b", 1},
    {"1.0.9a", "1.00", 1},
    {"1.0.9a", "1.0.1", 1},
    {"1.0.9a", "1.0.9-hotfix", 1},
    {"1.0.9b", "1.0.9a", 1},
    {"1.0.09a", "1.0.9a", 0},
    {"2.0.1b", "2.0.1", 1},
    {"2.0.1 beta", "2.0.1", 1},
    // A part without leading digits: the two parts byte by byte, unsigned.
    {"2.0.a", "2.0.1", 1},
    {"2.0.1", "2.0.a", -1},
    {"2.0.a", "2.0.10", 1},
    {"2.0.a", "2.0.b", -1},
    {"2.0.a", "2.0.a", 0},
    {"2.0.z", "2.0.中", -1},
    {"", "1.0", -1},
    {"2..1", "2.0.1", -1},
    {"1.0.0.-1", "1.0.0.0", -1},
    {"1.0.0.0", "1.0.0.+1", 1},
    // ... but only where the parts before it are equal: a letter never
    // makes a version older than its numbers say.
    {"2.1.a", "2.0.5", 1},
    {"2.0.5", "2.1.a", -1},
    {"2.1.0 beta", "2.0.5", 1},
    {"10.0.a", "9.0.0", 1},
    {"9.b", "1.a", 1},
    {"1.0", "9.x", -1},
    {"02.0.a", "2.0.b", -1},
};

TEST(CompareVersions, LeadingDigitsDecideAsNumbersThenTheRestByteByByte) {
  for (const auto& c : kVersionPairs) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

// One order over every version the tables name: for every three of them,
// a <= b and b <= c give a <= c, strictly when either step is strict.
TEST(CompareVersions, IsOneOrderOverEveryTriple) {
  std::vector<std::string> versions = {"1.0.10", "1.0.9a", "1.0.9-hotfix", "2.0.0.10", "2.0.0.9b", "1.00", "1.0.1",
                                       "1.0.9", "1.0.a", "1.0", "0.9", "1.0.0.1", "01.0.1", "2.0.0.9", "1.a.1"};
  for (const auto& c : kVersionPairs) {
    versions.push_back(c.a);
    versions.push_back(c.b);
  }
  int broken = 0;
  for (const std::string& a : versions) {
    for (const std::string& b : versions) {
      const int ab = CompareVersions(a, b);
      for (const std::string& c : versions) {
        const int bc = CompareVersions(b, c);
        if (ab > 0 || bc > 0) continue;
        const int ac = CompareVersions(a, c);
        const bool holds = (ab < 0 || bc < 0) ? ac < 0 : ac == 0;
        if (!holds && ++broken <= 5) {
          ADD_FAILURE() << a << " <= " << b << " <= " << c << " but " << a << " vs " << c << " gives " << ac;
        }
      }
    }
  }
  EXPECT_EQ(broken, 0);
}

struct NoUI : IUpdateUI {
  void ShowOnPage(int, bool) override {}
  void TakeOffer(const TNewVerInfo&) override {}
  void SetResultPage() override {}
  void ShowUpdateError(const std::string&) override {}
  TWizardHandShakes& HandShakes() override { return hand_shakes; }
  TWizardHandShakes hand_shakes;
  void SetActionText(const std::string&) override {}
  void SetProgressMax(int) override {}
  void SetProgressPos(int) override {}
  bool AskForShutMain() override { return true; }
  bool AskExcelRetry() override { return false; }
};

// An automatic run's version check, with nothing on screen.
class CheckVersion : public ::testing::Test {
 protected:
  CheckVersion() { values.ManualMode = false; }

  platform::TempDir dir{"checkver"};
  TUpdatePubVar values = MakeUpdatePubVar(dir.path().string() + "/", "Meridel");
  NoUI ui;
  TVexDownloader downloader;
};

TEST_F(CheckVersion, AnOfferForTheInstalledVersionRedirectsTheRun) {
  TSpecialVerItem special;
  special.OldVer = "1.5.0.0";
  special.NewVer = "1.6.0.0";
  special.FileListURL = "http://s.example/1.6/FileList.inf";
  special.FileListSHA256 = std::string(64, 'c');
  special.AppName = "Special";
  special.Options.UpdateNextTime = true;
  struct Case {
    const char* installed;
    bool needed;
    const char* ver;
    const char* url;
  };
  const Case cases[] = {
      {"1.5.0.0", true, "1.6.0.0", "http://s.example/1.6/FileList.inf"},   // by OldVer
      {"1.6.0.0", false, "1.6.0.0", "http://s.example/1.6/FileList.inf"},  // by NewVer: nothing newer
      {"1.9.0.0", true, "2.0.0.0", "http://g.example/FileList.inf"},       // the general offer
      {"2.0.0.0", false, "2.0.0.0", "http://g.example/FileList.inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed);
    TKZUpdate u(values, ui, downloader, {});
    u.InstalledVersion = c.installed;
    u.NewVerInfo.Ver = "2.0.0.0";
    u.NewVerInfo.FileListURL = "http://g.example/FileList.inf";
    u.NewVerInfo.UpdateMemoDetail = "general notes";
    u.SpecialList = {special};
    EXPECT_EQ(u.CheckVersion(), c.needed);
    EXPECT_EQ(u.NewVerInfo.Ver, c.ver);
    EXPECT_EQ(u.NewVerInfo.FileListURL, c.url);
    EXPECT_EQ(u.ExpectedVersion, c.ver);
    const bool redirected = std::string(c.ver) == "1.6.0.0";
    EXPECT_EQ(u.NewVerInfo.FileListSHA256, redirected ? special.FileListSHA256 : "");
    EXPECT_EQ(u.NewVerInfo.Options.UpdateNextTime, redirected);
    EXPECT_EQ(u.NewVerInfo.UpdateMemoDetail, redirected ? "" : "general notes");
  }

  // Enable off stops an automatic run; an empty offer needs nothing.
  TKZUpdate off(values, ui, downloader, {});
  off.InstalledVersion = "1.0";
  off.NewVerInfo.Ver = "2.0";
  off.NewVerInfo.Options.Enable = false;
  EXPECT_FALSE(off.CheckVersion());
  TKZUpdate empty(values, ui, downloader, {});
  empty.InstalledVersion = "1.0";
  EXPECT_FALSE(empty.CheckVersion());
  EXPECT_FALSE(empty.NewVerInfo.Options.ShowNoUpdate);
}

// Versions from oldest to newest, those of one rung equal: every installed
// version is offered exactly the rungs above its own, never a lower one.
TEST_F(CheckVersion, AnInstalledVersionIsOfferedOnlyNewerOnes) {
  const std::vector<std::vector<const char*>> ladder = {
      {"0.9"},
      {"1.0.0.+1"},
      {"1.0.0.-1"},
      {"1", "1.0", "1.00", "01.0.0.0"},
      {"1.0.0.1", "1.0.0.01"},
      {"1.0.1"},
      {"1.0.9"},
      {"1.0.9-hotfix"},
      {"1.0.9a", "1.0.09a"},
      {"1.0.10"},
      {"1.0.a"},
      {"1.1"},
      {"2.0.0.9"},
      {"2.0.0.9b"},
      {"2.0.0.10"},
      {"2.0.1"},
      {"2.0.1b"},
      {"2.0.5"},
      {"2.0.9"},
      {"2.0.10"},
      {"2.1.0 beta"},
      {"2.1.a"},
      {"10.0"},
  };
  for (std::size_t i = 0; i < ladder.size(); ++i) {
    for (const char* installed : ladder[i]) {
      for (std::size_t j = 0; j < ladder.size(); ++j) {
        for (const char* offered : ladder[j]) {
          TKZUpdate u(values, ui, downloader, {});
          u.InstalledVersion = installed;
          u.NewVerInfo.Ver = offered;
          EXPECT_EQ(u.CheckVersion(), j > i) << installed << " offered " << offered;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillon::updater
