// The MMS page's window on the offscreen platform, with a fake player, the
// crop editor and the file dialogs answered by the test, over the pictures
// and the ring tone of core/mms/testdata.
#include "pages/kz_mms_send_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "core/services/base64.h"
#include "gui/line_list_edit.h"
#include "gui/qt_dispatcher.h"
#include "mms_fake_player.h"
#include "mms_test_support.h"
#include "screenshot_check.h"

namespace quillon {
namespace {

using mms_testing::FakePlayer;
using mms_testing::TestData;


class MmsPageTest : public ::testing::Test {
 protected:
  MmsPageTest() { Make(); }

  void Make(const std::function<void(TfrmKZMMSSend::Services&)>& adjust = {}) {
    page_.reset();
    TfrmKZMMSSend::Services s;
    s.ProgramDir = program_.dir();
    s.Player = std::make_unique<FakePlayer>(player_);
    s.EditPicture = [this](QWidget*, const std::string& file) -> std::optional<TGraphic> {
      edited_.push_back(file);
      TGraphic cut;
      cut.Class = TGraphicClass::Bitmap;
      cut.Width = 100;
      cut.Height = 80;
      cut.Pixels.assign(8000, 0xFF2080C0u);
      return cut;
    };
    s.ChooseFile = [this](QWidget*, const QString&, bool) {
      return files_.empty() ? QString() : QString::fromStdString(files_.front());
    };
    s.MsgBox = [this](QWidget*, const QString& text, int, int) {
      boxes_ << text;
      return answer_;
    };
    if (adjust) adjust(s);
    page_ = std::make_unique<TfrmKZMMSSend>(std::move(s), dispatcher_);
    page_->resize(1100, 640);
    page_->ShowPage();
  }

  // Chooses `file` in the next file dialog and waits for what it starts.
  void Choose(const std::string& file, void (TfrmKZMMSSend::*act)()) {
    files_ = {file};
    (page_.get()->*act)();
    files_.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!page_->Controller().Busy(), 10000);
  }
  QRect StripCell(int row) { return page_->dgMMSFrame->visualRect(page_->dgMMSFrame->model()->index(row, 0)); }

  mms_testing::ScratchDir program_;
  QtDispatcher dispatcher_;
  std::vector<std::string> player_, edited_, files_;
  QStringList boxes_;
  int answer_ = 1;
  std::unique_ptr<QWidget> panel_;  // where a test docks the page; it outlives the page
  std::unique_ptr<TfrmKZMMSSend> page_;
};

TEST_F(MmsPageTest, TheEditorShowsTheCurrentFramesPictureTextAndRingTone) {
  TfrmKZMMSSend& p = *page_;
  EXPECT_EQ(p.lbFrameNo->text(), "第1/1帧");
  EXPECT_EQ(p.lbMMSSize->text(), "0K");
  EXPECT_FALSE(p.btnMusicPlay->isVisible());
  const QImage no_picture = p.ImgSelect->pixmap().toImage();

  Choose(TestData("photo.jpg"), &TfrmKZMMSSend::InsertImage);
  ASSERT_EQ(edited_.size(), 1u);  // through the editor
  EXPECT_EQ(p.ImgSelect->pixmap().size(), QSize(100, 80));
  QTest::keyClicks(p.MemoText, "ab");
  p.MemoText->insertPlainText(QStringLiteral("春天"));
  EXPECT_EQ(p.Controller().CurrentMix()->Text()->Text(), "ab春天");
  Choose(TestData("ring.mid"), &TfrmKZMMSSend::InsertMusic);
  EXPECT_EQ(p.lbAddMusic->text(), "ring.mid");
  EXPECT_TRUE(p.btnMusicPlay->isVisible());
  EXPECT_TRUE(p.btnMusicStop->isVisible());

  // A second frame with a GIF, which plays as it is.
  QTest::mouseClick(p.btnNewFrame, Qt::LeftButton);
  EXPECT_EQ(p.MemoText->toPlainText(), "");
  EXPECT_EQ(p.lbAddMusic->text(), "添加铃声");
  EXPECT_FALSE(p.btnMusicPlay->isVisible());
  Choose(TestData("anim.gif"), &TfrmKZMMSSend::InsertImage);
  EXPECT_EQ(edited_.size(), 1u);
  ASSERT_NE(p.ImgSelect->movie(), nullptr);
  EXPECT_EQ(p.ImgSelect->movie()->frameCount(), 3);
  p.MemoText->setPlainText(QStringLiteral("第二帧"));
  EXPECT_EQ(p.lbFrameNo->text(), "第2/2帧");

  // Back on the first frame: its picture, text and ring tone, which plays.
  player_.clear();
  QTest::mouseClick(p.dgMMSFrame->viewport(), Qt::LeftButton, {}, StripCell(0).center());
  EXPECT_EQ(p.lbFrameNo->text(), "第1/2帧");
  EXPECT_EQ(p.ImgSelect->movie(), nullptr);
  EXPECT_EQ(p.ImgSelect->pixmap().size(), QSize(100, 80));
  EXPECT_EQ(p.MemoText->toPlainText(), QStringLiteral("ab春天"));
  EXPECT_EQ(p.lbAddMusic->text(), "ring.mid");
  EXPECT_EQ(player_, (std::vector<std::string>{"open ring.mid", "play"}));
  // A third frame, of text alone, for the picture of the page.
  QTest::mouseClick(p.btnNewFrame, Qt::LeftButton);
  p.MemoText->setPlainText(QStringLiteral("第三帧只有文字"));
  QTest::mouseClick(p.dgMMSFrame->viewport(), Qt::LeftButton, {}, StripCell(0).center());
  QTest::keyClicks(p.edtMMSTitle, "Spring");
  EXPECT_EQ(p.Controller().Title(), "Spring");
  testing::SaveAndCheckScreenshot(p, testing::ScreenshotDir() / "mms-page.png");

  // "删除图片" of the delete menu takes the shown frame's picture alone.
  QAction* delete_picture = nullptr;
  for (QAction* a : p.popDeleteFrame->actions()) {
    if (a->text() == QStringLiteral("删除图片")) delete_picture = a;
  }
  ASSERT_NE(delete_picture, nullptr);
  delete_picture->trigger();
  EXPECT_FALSE(p.Controller().CurrentMix()->Picture());
  EXPECT_EQ(p.ImgSelect->pixmap().toImage(), no_picture);
  EXPECT_EQ(p.MemoText->toPlainText(), QStringLiteral("ab春天"));
  EXPECT_EQ(p.lbAddMusic->text(), "ring.mid");
  EXPECT_EQ(p.lbFrameNo->text(), "第1/3帧");
  testing::SaveAndCheckScreenshot(p, testing::ScreenshotDir() / "mms-page-picture-deleted.png");
}

// An opened ".ems" file's ring tone is called by its name in the file, not
// by its copy's in "tmp"; and the copy does not outlive the page.
TEST_F(MmsPageTest, AnOpenedRingToneShowsItsNameAndLeavesNoFileBehind) {
  const std::string tone = Base64Encode(mms_testing::ReadBytes(TestData("ring.mid")), 76);
  const std::string ems = program_.Write(
      "birthday.ems", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ems version=\"1.0\"><subject>生日</subject>"
                      "<from/><frame><audio name=\"生日歌.mid\">" + tone + "</audio></frame></ems>");
  const std::filesystem::path tmp = program_.dir() + "tmp";
  const auto files_in_tmp = [&] {
    std::vector<std::string> names;
    if (std::filesystem::exists(tmp)) {
      for (const auto& entry : std::filesystem::directory_iterator(tmp)) names.push_back(entry.path().filename());
    }
    return names;
  };
  Choose(ems, &TfrmKZMMSSend::ImportMessage);
  EXPECT_EQ(page_->lbAddMusic->text().toStdString(), "生日歌.mid");
  EXPECT_EQ(files_in_tmp().size(), 1u);
  testing::SaveAndCheckScreenshot(*page_, testing::ScreenshotDir() / "mms-page-opened-ring-tone.png");
  page_.reset();
  EXPECT_EQ(files_in_tmp(), std::vector<std::string>{});
}

// An opened ".ems" file's text of more than the 300 characters typing takes
// (a megabyte here) shows cut to them, and the page says so.
TEST_F(MmsPageTest, AnOpenedTextLongerThanTypingTakesShowsCutAndSaysSo) {
  const std::string ems = program_.Write(
      "long.ems", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ems version=\"1.0\"><subject>长文字</subject><from/>"
                  "<frame><text name=\"1.txt\">" + Base64Encode(std::string(1 << 20, 'x'), 76) + "</text></frame></ems>");
  Choose(ems, &TfrmKZMMSSend::ImportMessage);
  EXPECT_EQ(boxes_, QStringList{QStringLiteral("第1帧的文字超过300字，只导入了前300字")});
  EXPECT_EQ(page_->MemoText->toPlainText(), QString(300, 'x'));
  testing::SaveAndCheckScreenshot(*page_, testing::ScreenshotDir() / "mms-page-opened-long-text.png");
}

TEST_F(MmsPageTest, TheStripsCellFollowsTheArrowsAndClicks) {
  TfrmKZMMSSend& p = *page_;
  QTest::mouseClick(p.btnNewFrame, Qt::LeftButton);
  QTest::mouseClick(p.btnNewFrame, Qt::LeftButton);
  const auto row = [&] { return p.dgMMSFrame->currentIndex().row(); };
  EXPECT_EQ(row(), 2);
  QTest::mouseClick(p.btnArrowup, Qt::LeftButton);
  EXPECT_EQ(row(), 1);
  EXPECT_EQ(p.lbFrameNo->text(), "第2/3帧");
  QTest::mouseClick(p.dgMMSFrame->viewport(), Qt::LeftButton, {}, StripCell(0).center());
  EXPECT_EQ(row(), 0);
  EXPECT_EQ(p.lbFrameNo->text(), "第1/3帧");
  QTest::mouseClick(p.btnArrowup, Qt::LeftButton);
  EXPECT_EQ(row(), 0);
  // Past the last frame the cell moves on alone; a click there goes back.
  for (int i = 0; i < 4; ++i) QTest::mouseClick(p.btnArrowdown, Qt::LeftButton);
  EXPECT_EQ(row(), 4);
  EXPECT_EQ(p.lbFrameNo->text(), "第3/3帧");
  QTest::mouseClick(p.dgMMSFrame->viewport(), Qt::LeftButton, {}, StripCell(6).center());
  EXPECT_EQ(row(), 2);
}

// Where a button draws its caption and its menu's arrow: the pixels that
// change when the caption goes (the menu kept), and those that change when
// the menu goes (the caption gone).
struct TCaptionAndArrow {
  QRect Caption, Arrow;
};
QRect ChangedBetween(const QImage& a, const QImage& b) {
  QRect changed;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    }
  }
  return changed;
}
TCaptionAndArrow CaptionAndArrow(QAbstractButton& button) {
  QMenu* menu = nullptr;
  const auto set_menu = [&](QMenu* m) {
    if (auto* push = qobject_cast<QPushButton*>(&button)) push->setMenu(m);
    if (auto* tool = qobject_cast<QToolButton*>(&button)) tool->setMenu(m);
  };
  if (auto* push = qobject_cast<QPushButton*>(&button)) menu = push->menu();
  if (auto* tool = qobject_cast<QToolButton*>(&button)) menu = tool->menu();
  const QString caption = button.text();
  const QImage both = button.grab().toImage();
  button.setText(QString());
  const QImage arrow = button.grab().toImage();
  set_menu(nullptr);
  const QImage neither = button.grab().toImage();
  set_menu(menu);
  button.setText(caption);
  return {ChangedBetween(both, arrow), ChangedBetween(arrow, neither)};
}

// The tool bar's captions are whole; "导入/导出" has its menu's arrow beside
// its caption, apart from it, not pressed against the caption's end.
TEST_F(MmsPageTest, TheToolBarsCaptionsAreWholeAndClearOfTheMenusArrowAtTheFirstSize) {
  // With its material column, docked in the main window's panel at the
  // window's first size: there the tool bar has the least room it gets.
  Make([](TfrmKZMMSSend::Services& s) {
    s.MaterialPanel = [](QWidget* parent) { return new QLabel(QStringLiteral("彩信素材"), parent); };
  });
  panel_ = std::make_unique<QWidget>();
  (new QVBoxLayout(panel_.get()))->setContentsMargins(0, 0, 0, 0);
  panel_->layout()->addWidget(page_.get());
  panel_->setFixedSize(980, 605);
  panel_->show();
  TfrmKZMMSSend& p = *page_;
  QApplication::processEvents();
  ASSERT_EQ(p.width(), 980);
  ASSERT_TRUE(p.pnlWeb->isVisible());
  // The room the tool bar gives up goes to no scroll bars in the editor.
  EXPECT_FALSE(p.ScrollBoxMix->horizontalScrollBar()->isVisible()) << "the frame editor is cut";
  for (QWidget* tool : std::initializer_list<QWidget*>{p.btnInsertImg, p.btnInsertMisc, p.btnDelete, p.btnNew,
                                                       p.btnNewFrame, p.btnMMSExport}) {
    testing::ExpectTextsWhole(*tool);
  }
  const TCaptionAndArrow drawn = CaptionAndArrow(*p.btnMMSExport);
  ASSERT_FALSE(drawn.Caption.isEmpty());
  ASSERT_FALSE(drawn.Arrow.isEmpty()) << "no menu arrow";
  // At least a space's width between them, as between two words.
  const int space = p.btnMMSExport->fontMetrics().horizontalAdvance(QLatin1Char(' '));
  EXPECT_FALSE(drawn.Caption.adjusted(-space, 0, space, 0).intersects(drawn.Arrow))
      << "caption " << drawn.Caption.x() << "-" << drawn.Caption.right() << "," << drawn.Caption.y() << "-"
      << drawn.Caption.bottom() << ", arrow " << drawn.Arrow.x() << "-" << drawn.Arrow.right() << ","
      << drawn.Arrow.y() << "-" << drawn.Arrow.bottom();
  QStringList items;
  for (QAction* a : p.popMMSBack->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{"导出彩信到本地", "导入本地彩信文件"}));
}

TEST_F(MmsPageTest, NewMessageAsksAndResets) {
  TfrmKZMMSSend& p = *page_;
  QTest::keyClicks(p.edtMMSTitle, "title");
  p.MemoText->setPlainText(QStringLiteral("文字"));
  QTest::mouseClick(p.btnNewFrame, Qt::LeftButton);
  answer_ = 2;  // 取消
  QTest::mouseClick(p.btnNew, Qt::LeftButton);
  EXPECT_EQ(boxes_, QStringList{"您当前编辑的彩信内容将全部清除，是否继续？"});
  EXPECT_EQ(p.lbFrameNo->text(), "第2/2帧");
  answer_ = 1;  // 确定
  QTest::mouseClick(p.btnNew, Qt::LeftButton);
  EXPECT_EQ(boxes_.size(), 2);
  EXPECT_EQ(p.lbFrameNo->text(), "第1/1帧");
  EXPECT_EQ(p.edtMMSTitle->text(), "");
  EXPECT_EQ(p.MemoText->toPlainText(), "");
  EXPECT_EQ(p.Controller().Title(), "");
}

TEST_F(MmsPageTest, TheRecipientPanelUnderTheMmsOperatorRule) {
  std::vector<std::string> events;
  std::string file;
  Make([&](TfrmKZMMSSend::Services& s) {
    s.Send.Settings = [] {
      TServerSettings settings;
      settings.MMSSectName = "1";
      return settings;
    };
    s.Send.SetExcelImportRunning = [&](bool on) { events.push_back(on ? "import on" : "import off"); };
    s.Send.SetNavigationEnabled = [&](bool on) { events.push_back(on ? "navigation on" : "navigation off"); };
    s.Recipients.ChooseOpenFile = [&] { return std::optional(file); };
  });
  TfrmKZMMSSend& p = *page_;
  EXPECT_EQ(p.PCSMSLog->tabText(0), "收件人(目前只支持移动手机号用户)");
  EXPECT_TRUE(p.Recipients->chkAutoSame->isChecked());
  EXPECT_TRUE(p.Recipients->chkAutoSame->isEnabled());
  EXPECT_TRUE(p.Recipients->btnBlackCheck->isVisibleTo(&p));
  EXPECT_EQ(p.Recipients->btnBlackCheck->text(), "黑名单");

  // A typed China Unicom number is refused with the rule.
  QTest::keyClicks(p.Recipients->edtMobileNo, "13012345678");
  QTest::keyClick(p.Recipients->edtMobileNo, Qt::Key_Return);
  ASSERT_EQ(boxes_.size(), 1);
  EXPECT_EQ(boxes_[0], "您输入的手机号码有误，请重新输入！\r\n(注：目前只支持移动手机号用户！)");
  EXPECT_TRUE(p.MemoSendList->toPlainText().isEmpty());

  // A worksheet's numbers: the import flag and the navigation while it
  // loads, both back after, also when the file cannot be read.
  const char* src = std::getenv("QUILLON_SOURCE_DIR");
  const std::string broken = program_.Write("broken.xls", "not a workbook");
  for (const std::string& f : {std::string(src ? src : ".") + "/core/sheet/testdata/customers.xls", broken}) {
    file = f;
    events.clear();
    boxes_.clear();
    p.Recipients->popOpenTxt->trigger();
    EXPECT_EQ(events, (std::vector<std::string>{"import on", "navigation off"})) << f;
    QTRY_VERIFY_WITH_TIMEOUT(!p.Recipients->List().Busy(), 10000);
    EXPECT_EQ(events, (std::vector<std::string>{"import on", "navigation off", "import off", "navigation on"})) << f;
    ASSERT_EQ(boxes_.size(), f == broken ? 1 : 2) << f;
  }
  EXPECT_EQ(p.MemoSendList->toPlainText(), "13800138000\n13912345678");

  // The splitter beside the recipients closes to the narrow width (the
  // tab's least) and opens again, 106 pixels wider, at a double click.
  const int least = std::max(260, p.PCSMSLog->minimumSizeHint().width());
  EXPECT_EQ(p.cxSplitter1->sizes().value(0), least + 106);
  QTest::mouseDClick(p.cxSplitter1->handle(1), Qt::LeftButton);
  EXPECT_EQ(p.cxSplitter1->sizes().value(0), least);
  QTest::mouseDClick(p.cxSplitter1->handle(1), Qt::LeftButton);
  EXPECT_EQ(p.cxSplitter1->sizes().value(0), least + 106);
}

}  // namespace
}  // namespace quillon
