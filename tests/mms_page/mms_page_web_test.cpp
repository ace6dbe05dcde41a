// The MMS page in the main window after a login against the provider
// simulator: reached by SwitchModule, its material panel loads the page
// "web.ini" names from the simulator's web folder, and that page's script
// puts a picture, a ring tone and a text into the current frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <filesystem>
#include <memory>

#include "core/config/paths.h"
#include "e2e_support.h"
#include "gui/line_list_edit.h"
#include "mms_test_support.h"
#include "pages/kz_mms_send_page.h"
#include "pages/ui_edit_head_image.h"
#include "platform/file_io.h"
#include "screenshot_check.h"
#include "web/external_container.h"
#include "web/mms_material_panel.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using mms_testing::ReadBytes;
using mms_testing::TestData;

constexpr const char* kMaterialPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>彩信素材</title></head>
<body style="font-family: sans-serif; background: #f4f8fc; margin: 8px">
<h3 style="color: #1c5fa8; margin: 4px 0">彩信素材</h3>
<p><img src="photo.jpg" width="150" style="border: 1px solid #888"></p>
<p><a id="photo" href="#" onclick="window.external.GetData(location.origin + '/web/photo.jpg', 'Images', 'photo.jpg'); return false">插入图片</a></p>
<p><a id="ring" href="#" onclick="window.external.GetData(location.origin + '/web/ring.mid', 'Music', 'ring.mid'); return false">铃声 ring.mid</a></p>
<p><a id="text" href="#" onclick="window.external.GetData('新春快乐，万事如意', 'Text', ''); return false">新春快乐</a></p>
</body></html>)";

class MmsPageWebTest : public testing::ProviderFixture {
 protected:
  MmsPageWebTest() {
    platform::WriteFileAtomically(web_.path() / "material.html", kMaterialPage);
    fs::copy_file(TestData("photo.jpg"), web_.path() / "photo.jpg");
    fs::copy_file(TestData("ring.mid"), web_.path() / "ring.mid");
    sim_.SetWebDir(web_.path().string());
    platform::WriteFileAtomically(ProgramDir() + "web.ini",
                                  "[MMSMaterial]\r\nurl=" + sim_.WebUrl() + "material.html\r\n");
  }
  ~MmsPageWebTest() override {
    fs::remove(ProgramDir() + "web.ini");
    context_.EndServices();
  }

  // Runs `script` in the material page's main frame.
  static void Run(QWebEngineView* view, const QString& script) {
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant&) { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 15000));
  }

  // Whether `condition` came true in the main frame within 15 s. A finished
  // load does not mean the page's links or the external object are there
  // yet on a busy machine.
  static bool ScriptComesTrue(QWebEngineView* view, const QString& condition) {
    struct State {
      bool answered = true, met = false;
    };
    // Shared with the answers, which may come after a timed-out wait.
    auto state = std::make_shared<State>();
    return QTest::qWaitFor(
        [&] {
          if (state->met) return true;
          if (state->answered) {
            state->answered = false;
            view->page()->runJavaScript(condition, [state](const QVariant& value) {
              state->met = value.toBool();
              state->answered = true;
            });
          }
          return false;
        },
        15000) || state->met;
  }

  platform::TempDir program_, locks_, web_{"quillon-mms-web"};
};

TEST_F(MmsPageWebTest, TheMaterialPageFillsTheCurrentFrame) {
  auto window = DemoWindow(program_, locks_);
  InstallWebPages(*window, context_, dispatcher_);
  window->resize(1400, 820);
  ASSERT_TRUE(window->SwitchModule(kModuleMms));
  auto* page = dynamic_cast<TfrmKZMMSSend*>(window->Panel(kModuleMms)->findChild<QWidget*>("frmKZMMSSend"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->PCSMSLog->tabText(0), "收件人(目前只支持移动手机号用户)");
  const int limit = context_.LoginState().Snapshot().MMSMaxLength;
  EXPECT_EQ(page->cxpgEdit->tabText(0), QStringLiteral("彩信内容(%1k/条)").arg(limit));
  auto* panel = dynamic_cast<TMmsMaterialPanel*>(page->wbMaterial);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->wbMaterial->contextMenuPolicy(), Qt::NoContextMenu);
  // Nothing loads before the panel's second has passed.
  EXPECT_TRUE(panel->wbMaterial->url().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return sim_.Calls().size() > 0 && !panel->wbMaterial->page()->isLoading() &&
                                           panel->wbMaterial->url().toString().endsWith("material.html"); },
                              15000));
  ASSERT_TRUE(ScriptComesTrue(panel->wbMaterial,
                              "!!document.getElementById('text') && !!window.external && "
                              "typeof window.external.GetData === 'function'"));

  // The picture goes through the crop editor, which the user confirms.
  QTimer confirm;
  QObject::connect(&confirm, &QTimer::timeout, [] {
    if (auto* editor = dynamic_cast<Tfrm_UI_EditHeadImage*>(QApplication::activeModalWidget())) editor->btnOK->click();
  });
  confirm.start(20);
  TKZMMSSendController& c = page->Controller();
  page->edtMMSTitle->setText("新春");
  c.SetTitle("新春");
  Run(panel->wbMaterial, "document.getElementById('photo').click()");
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.CurrentMix() && c.CurrentMix()->Picture() && !c.Busy(); }, 15000));
  Run(panel->wbMaterial, "document.getElementById('ring').click()");
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.CurrentMix()->Music() != nullptr; }, 15000));
  Run(panel->wbMaterial, "document.getElementById('text').click()");
  ASSERT_TRUE(QTest::qWaitFor([&] { return c.CurrentMix()->Text() != nullptr; }, 15000));
  confirm.stop();
  EXPECT_EQ(c.CurrentMix()->Text()->Text(), "新春快乐，万事如意");
  EXPECT_EQ(ReadBytes(c.CurrentMix()->Music()->File()), ReadBytes(TestData("ring.mid")));
  EXPECT_EQ(page->MemoText->toPlainText(), "新春快乐，万事如意");

  // Two frames more, a list of numbers: the page as a user sees it.
  c.NewFrame();
  c.SetFrameText("二月二龙抬头");
  c.NewFrame();
  c.SetFrameText("元宵节快乐");
  c.ShowFrame(0);
  page->MemoSendList->setPlainText("13800000001\r\n13800000002\r\n13800000003");
  QTest::qWait(400);
  testing::SaveAndCheckScreenshot(*window, testing::ScreenshotDir() / "mms-page-recipients-material.png");
}

}  // namespace
}  // namespace quillon
