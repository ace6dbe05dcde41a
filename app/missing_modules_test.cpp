// The features whose libraries are opened at their first use (the picture
// codecs, the ring-tone player, the provider's pages, the HTTP transport,
// the digests, the .xlsx writer) when their module is not installed: each
// says so where it is used and nothing crashes. The checks run in a copy of
// this test program in a folder of its own, where no module lies beside it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/program_pages.h"
#include "core/config/paths.h"
#include "core/mms/graphic.h"
#include "core/services/base64.h"
#include "core/services/digest.h"
#include "core/services/http_client.h"
#include "core/services/service_error.h"
#include "core/services/web_auth.h"
#include "core/sheet/workbook.h"
#include "pages/ring_tone_player.h"
#include "platform/file_io.h"
#include "platform/module.h"
#include "platform/temp_dir.h"
#include "test_support.h"
#include "web/web_views.h"

extern char** environ;

namespace quillon {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAlone = "QUILLON_TEST_WITHOUT_MODULES";

std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(std::getenv("QUILLON_SOURCE_DIR")) + "/" + path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ErrorLogText() {
  std::ifstream in(ProgramDir() + "Error.Log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// This test program copied into an empty folder and run there with only
// the tests below; its exit status.
int RunCopyWithoutModules() {
  platform::TempDir folder("no-modules");
  const fs::path copy = folder / "app_missing_modules_test";
  fs::copy_file("/proc/self/exe", copy);
  // Our shared libraries (KZCommon) still come from the build.
  const char* old_path = std::getenv("LD_LIBRARY_PATH");
  std::vector<std::string> env = {std::string(kAlone) + "=1",
                                  "LD_LIBRARY_PATH=" + std::string(std::getenv("QUILLON_BIN_DIR")) +
                                      (old_path ? std::string(":") + old_path : std::string())};
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).starts_with("LD_LIBRARY_PATH=")) continue;
    env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = copy.string(), filter = "--gtest_filter=WithoutModules.*";
  char* argv[] = {program.data(), filter.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Checks of the digests that pass when the HTTP module (which holds them)
// is there: a publisher's key and its signature of "VerInfo.inf", made with
// openssl, and the SHA-256 of "abc" in each of its forms.
constexpr const char* kPublisherKey = "MCowBQYDK2VwAyEA42JZ6+oBvC442HRcytpPyJ5ZEYPD1QbPJpKaj7PTc1g=";
constexpr const char* kSignatureOfVerInfo =
    "jSxRvYu1LUvj3dTDTNP600m1Zq6wau4ee0aFdwelvqQDgxJUGBwDbsqhm3+C0Nw84cQUhyzpOxAov3gl10ZVCw==";
constexpr const char* kSha256OfAbc = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";

struct TDigestCheck {
  const char* what;
  std::function<bool()> passes;
};

std::vector<TDigestCheck> DigestChecks(const fs::path& abc_file) {
  const std::string want = ParseSha256Hex(kSha256OfAbc).value();
  return {
      {"a SHA-256 of bytes", [=] { return Sha256Hex("abc") == want; }},
      {"a SHA-256 in pieces",
       [=] {
         TSha256 sha;
         sha.Update("a");
         sha.Update("bc");
         return sha.HexDigest() == want;
       }},
      {"a SHA-256 of a file", [=] { return FileSha256Hex(abc_file.string()) == want; }},
      {"an Ed25519 signature",
       [] {
         std::string signature;
         return Base64Decode(kSignatureOfVerInfo, signature) && VerifyEd25519(kPublisherKey, "VerInfo.inf", signature);
       }},
  };
}

TEST(MissingModules, TheDigestChecksPassWithTheModule) {
  if (std::getenv(kAlone)) GTEST_SKIP() << "the copy itself";
  platform::TempDir dir("digests");
  ASSERT_TRUE(platform::WriteFileBytes(dir / "abc", "abc"));
  for (const TDigestCheck& check : DigestChecks(dir / "abc")) EXPECT_TRUE(check.passes()) << check.what;
}

TEST(MissingModules, TheProgramCopiedAloneSaysWhatIsMissing) {
  if (std::getenv(kAlone)) GTEST_SKIP() << "the copy itself";
  EXPECT_EQ(RunCopyWithoutModules(), 0);
}

// Runs `expect_failures` with the module `file_name` missing, then with a
// damaged file in its place, which is looked for again at the next use and
// fails the same way. Each time the loader's reason goes to Error.Log; the
// program itself never brings `library`, which only the module does.
void ExpectFailuresWithoutTheModule(const std::string& file_name, const char* library,
                                    const std::function<void(const char* module_is)>& expect_failures) {
  const std::string module = platform::ExecutableFolder() + file_name;
  std::error_code ec;
  fs::remove(module, ec);
  std::size_t logged = ErrorLogText().size();
  expect_failures("the module missing");
  EXPECT_NE(ErrorLogText().substr(logged).find(module), std::string::npos) << ErrorLogText().substr(logged);
  EXPECT_EQ(::dlopen(library, RTLD_LAZY | RTLD_NOLOAD), nullptr) << library;

  ASSERT_TRUE(platform::WriteFileBytes(module, "not a library"));
  logged = ErrorLogText().size();
  expect_failures("a damaged module");
  EXPECT_NE(ErrorLogText().substr(logged).find(module + ": "), std::string::npos) << ErrorLogText().substr(logged);
}

class WithoutModules : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv(kAlone)) GTEST_SKIP() << "runs in a copy of the program without modules";
  }
};

TEST_F(WithoutModules, PicturesThatNeedTheCodecsSaySoAndPlainBitmapsStillRead) {
  std::string error;
  EXPECT_FALSE(DecodeGraphic(SourceFile("core/mms/testdata/anim.gif"), TGraphicClass::Gif, &error));
  EXPECT_EQ(error, "图片处理组件无法加载：libquillon_pictures.so");
  EXPECT_FALSE(DecodeGraphic(SourceFile("core/mms/testdata/photo.jpg"), TGraphicClass::Jpeg, &error));
  EXPECT_EQ(error, "图片处理组件无法加载：libquillon_pictures.so");

  // The program's own readers and writers need no module.
  const auto bitmap = DecodeGraphic(SourceFile("core/mms/testdata/rgb24.bmp"), TGraphicClass::Bitmap, &error);
  ASSERT_TRUE(bitmap) << error;
  TGraphic pixels = *bitmap;
  pixels.Encoded.clear();
  EXPECT_FALSE(SaveGraphic(pixels, TGraphicClass::Jpeg).empty());
  try {
    SaveGraphic(pixels, TGraphicClass::Gif);
    ADD_FAILURE() << "a GIF was written without the codecs";
  } catch (const TMMSError& e) {
    EXPECT_EQ(std::string(e.what()), "图片处理组件无法加载：libquillon_pictures.so");
  }
  EXPECT_NE(ErrorLogText().find(platform::ExecutableFolder() + "libquillon_pictures.so"), std::string::npos);
}

TEST_F(WithoutModules, TheRingTonePlayerStaysSilentAndLogsWhy) {
  auto player = MakeFluidSynthPlayer({.AudioDriver = "file", .AudioFile = ProgramDir() + "out.wav"});
  EXPECT_FALSE(player->Open(std::string(std::getenv("QUILLON_SOURCE_DIR")) + "/core/mms/testdata/ring.mid"));
  player->Play();
  EXPECT_FALSE(player->IsPlaying());
  player->Stop();
  player->Close();
  EXPECT_NE(ErrorLogText().find("libquillon_ring_tones.so"), std::string::npos);
}

TEST_F(WithoutModules, APortalPageShowsANoticeInPlaceOfThePage) {
  AppContext context(testing::QuietContext());
  TModulePage page = PortalPage(context, TPortalPageKind::kAccount);
  QWidget panel;
  QWidget* form = page.Create(&panel);
  ASSERT_NE(form, nullptr);
  auto* notice = qobject_cast<QLabel*>(form);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), QString::fromUtf8(kWebViewsMissingText));
  page.Show(form);  // nothing to open
  EXPECT_FALSE(WebViewsLoaded());
  EXPECT_THROW(WebViews(), platform::TModuleError);
  EXPECT_NE(ErrorLogText().find("libquillon_web_views.so"), std::string::npos);
}

TEST_F(WithoutModules, RequestsFailAsTransportFailuresThatNameTheHttpModule) {
  {
    // Opening ahead of time fails quietly: the request reports it.
    THttpTransportPreload preload;
  }
  EXPECT_EQ(ErrorLogText().find("libquillon_http.so"), std::string::npos);

  // Nothing listens on the discard port: a request that got as far as the
  // network would fail differently.
  const std::string url = "http://127.0.0.1:9/";
  const std::function<void()> requests[] = {
      [&] { HttpPost(url, {"Content-Type: text/xml"}, "<x/>", {}); },
      [&] { HttpGet(url, [](std::string_view) { return true; }, {}); },
  };
  auto expect_failures = [&](const char* module_is) {
    for (const auto& request : requests) {
      try {
        request();
        ADD_FAILURE() << "a request succeeded with " << module_is;
      } catch (const TServiceError& e) {
        EXPECT_EQ(e.kind(), TServiceError::Kind::Transport) << module_is;
        EXPECT_EQ(std::string(e.what()), "HTTP传输组件无法加载: libquillon_http.so") << module_is;
      }
    }
    // The login, as a user meets it: the failure of any network call.
    TServerSettings settings;
    settings.VDS3rdURL = url;
    const TWebAuthResult login = TSMSWebAuth::CheckLogin(settings, "demo", "demo123");
    EXPECT_TRUE(login.NetworkError) << module_is;
    EXPECT_FALSE(login.Success) << module_is;
  };
  ExpectFailuresWithoutTheModule("libquillon_http.so", "libcurl.so.4", expect_failures);
}

TEST_F(WithoutModules, AnExportFailsWithAnErrorThatNamesTheXlsxWriterModuleAndLeavesTheFileAsItWas) {
  platform::TempDir dir("export");
  const std::string target = (dir / "客户.xlsx").string();
  ASSERT_TRUE(platform::WriteFileBytes(target, "the earlier export"));
  ExpectFailuresWithoutTheModule("libquillon_xlsx_writer.so", "libxlsxwriter.so.4", [&](const char* module_is) {
    try {
      WriteGridToXlsx(target, {"手机号码"}, {{"13800138000"}});
      ADD_FAILURE() << "an export succeeded with " << module_is;
    } catch (const SheetError& e) {
      EXPECT_EQ(std::string(e.what()), "无法写入Excel文件“" + target + "”：Excel写入组件无法加载：libquillon_xlsx_writer.so")
          << module_is;
    }
    EXPECT_EQ(platform::ReadFileBytes(target), "the earlier export") << module_is;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << module_is;
  });
}

// Whatever keeps the digests from being computed, no check passes: a
// download, a file list or a signature is never taken as proven because
// the proving is missing.
TEST_F(WithoutModules, NoDigestCheckPassesWithoutTheModule) {
  platform::TempDir dir("digests");
  ASSERT_TRUE(platform::WriteFileBytes(dir / "abc", "abc"));
  const std::vector<TDigestCheck> checks = DigestChecks(dir / "abc");
  auto expect_failures = [&](const char* module_is) {
    for (const TDigestCheck& check : checks) EXPECT_FALSE(check.passes()) << check.what << " with " << module_is;
    EXPECT_EQ(FileSha256Hex((dir / "abc").string()), std::nullopt) << module_is;
    EXPECT_EQ(Sha256Hex("abc"), "") << module_is;
  };
  ExpectFailuresWithoutTheModule("libquillon_http.so", "libcrypto.so.3", expect_failures);

  // A library of another kind (an HTTP module of an earlier version would
  // lack the entry the same way): it opens, but holds no digests. Last, as
  // the process keeps it open.
  const std::string module = platform::ExecutableFolder() + "libquillon_http.so";
  fs::copy_file(fs::path(std::getenv("QUILLON_BIN_DIR")) / "libquillon_module_fixture.so", module,
                fs::copy_options::overwrite_existing);
  const std::size_t logged = ErrorLogText().size();
  expect_failures("a module without the entry");
  EXPECT_NE(ErrorLogText().substr(logged).find(module + " 中没有入口 quillon_digest"), std::string::npos)
      << ErrorLogText().substr(logged);
}

}  // namespace
}  // namespace quillon
