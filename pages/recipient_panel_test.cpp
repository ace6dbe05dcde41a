// The recipient panel and the WAP-push page on the offscreen platform, over
// the small address book of the recipient tests.
#include "pages/recipient_panel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <functional>

#include "core/db/data_module.h"
#include "core/ui/dispatcher.h"
#include "gui/group_tree_model.h"
#include "pages/sms_send_page.h"
#include "pages/wap_push_page.h"
#include "platform/temp_dir.h"
#include "recipient_fixture.h"
#include "screenshot_check.h"
#include "send_view_parts.h"

// Embedded picture bytes and their length, linked in as C symbols. They are used by the SVG
// picture test at the end.
extern "C" const unsigned char quillon_wap_phone[];
extern "C" const unsigned long quillon_wap_phone_size;

namespace quillon {
namespace {

// Each test gets a fresh temporary home with the user database extracted from its template,
// opened, and filled with the recipient fixture. The login enables both SMS and WAP push.
class RecipientPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.ExtractDbTemplate());
    ASSERT_TRUE(data_.OpenDatabase(data_.ASQLite3DB(), TDataM::kUserDbName, false));
    testing::FillRecipientFixture(data_.ASQLite3DB());
    login_.SMSService = 1;
    login_.WapPushService = 1;
    login_.HasModule2 = "Y";
    settings_.CharLimit = "70";
    // A 70-character limit and a zero MarkMin for the send pages.
    settings_.MarkMin = 0;
  }

  // Services for the send pages. Login and settings come from the fixture's fields. Every message
  // box is recorded in boxes_ and answered with 1, so questions such as the clear confirmation are
  // accepted.
  TSmsSendController::Services PageServices() {
    TSmsSendController::Services s;
    s.Login = [this] { return login_; };
    s.Settings = [this] { return settings_; };
    s.MsgBox = [this](const std::string& text, int, int) {
      boxes_.push_back(text);
      return 1;
    };
    return s;
  }
  // Only Data is set, so the panel fills every other service with its own dialogs.
  TRecipientList::Services Recipients() {
    TRecipientList::Services s;
    s.Data = &data_;
    return s;
  }
  std::unique_ptr<TfrmSmsSend> GroupSendPage(TRecipientList::Services recipients = {}) {
    // A caller's services without Data are replaced whole by Recipients(). A test that sets
    // InputBox therefore starts from Recipients().
    if (!recipients.Data) recipients = Recipients();
    auto page = std::make_unique<TfrmSmsSend>(PageServices(), window_, nullptr, std::move(recipients));
    page->resize(1000, 640);
    return page;
  }
  // The WAP-push page over the same database, sized like the group-send page.
  std::unique_ptr<TFrmWapPush> WapPage() {
    auto page = std::make_unique<TFrmWapPush>(PageServices(), window_, nullptr, Recipients());
    page->resize(1000, 640);
    return page;
  }
  // The child of `parent` with this caption.
  static QModelIndex Child(const QAbstractItemModel& model, const QModelIndex& parent, const QString& caption) {
    for (int row = 0; row < model.rowCount(parent); ++row) {
      const QModelIndex index = model.index(row, 0, parent);
      if (index.data().toString() == caption) return index;
    }
    // Returns an invalid index when no child has that caption.
    return {};
  }
  // True only for a full check; a partial state counts as not ticked.
  static bool Ticked(const QModelIndex& index) { return index.data(Qt::CheckStateRole).toInt() == Qt::Checked; }
  // Runs the window thread until the list's work and the tree's customers
  // are done.
  void Settle(TRecipientPanel& panel) {
    // The view lays itself out first: that is when it asks for a group's
    // customers.
    QApplication::processEvents();
    // Fails the test if 30 s pass before both the controller and the model are idle. window_ runs
    // the queued window-thread work meanwhile.
    ASSERT_TRUE(window_.RunUntil(
        [&] { return !panel.List().Busy() && !panel.TreeModel().LoadingCustomers(); }, std::chrono::seconds(30)));
    // A final pass lets the view handle whatever the last work posted.
    QApplication::processEvents();
  }

  // Declared before data_, so the directory exists before the database inside it opens and is
  // removed only after it closes.
  platform::TempDir home_{"quillon-recipient-panel"};
  TDataM data_{home_.path().string() + "/user/", home_.path().string() + "/"};
  // Runs the work the pages post to the window thread, driven by RunUntil.
  QueueDispatcher window_;
  T3GInfo login_;
  TServerSettings settings_;
  // Every message box text in the order shown.
  std::vector<std::string> boxes_;
};

// End-to-end run through the page: the delayed load, a group tick that locks the inputs until its
// numbers arrive, ticks inherited by children loaded later, and an untick.
TEST_F(RecipientPanelTest, ATickedGroupShowsItsCustomersTickedWhenExpandedLater) {
  auto page = GroupSendPage();
  page->show();
  page->ShowPage();
  TRecipientPanel& panel = *page->Recipients;
  // The timer loads the tree half a second after the first show.
  ASSERT_TRUE(panel.Timer1->isActive());
  // Waits up to 3 s for the timer to fire and load the root.
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.TreeModel().RootIndex().isValid(); }, 3000));
  const QAbstractItemModel& model = *panel.TWGroup->model();
  const QModelIndex root = panel.TreeModel().RootIndex();
  EXPECT_TRUE(panel.TWGroup->isExpanded(root));
  const QModelIndex old = Child(model, root, QStringLiteral("老客户"));
  ASSERT_TRUE(old.isValid());

  // A click on the check box goes through setData.
  ASSERT_TRUE(panel.TWGroup->model()->setData(old, Qt::Checked, Qt::CheckStateRole));
  // The numbers are read off the window thread; the list takes no input
  // until they came.
  EXPECT_TRUE(page->MemoSendList->isReadOnly());
  EXPECT_FALSE(panel.pnlToolBtn->isEnabled());
  EXPECT_FALSE(panel.edtMobileNo->isEnabled());
  // The tree stays enabled while busy, so further ticks can queue.
  EXPECT_TRUE(panel.TWGroup->isEnabled());
  Settle(panel);
  EXPECT_FALSE(page->MemoSendList->isReadOnly());
  EXPECT_TRUE(panel.pnlToolBtn->isEnabled());
  // The list, the form's copy and the count all agree on the group's two numbers.
  EXPECT_EQ(page->MemoSendList->toPlainText(), "13800000001\n13800000002");
  EXPECT_EQ(page->Controller().Form().Numbers, "13800000001\n13800000002");
  EXPECT_EQ(page->lbListCount->text(), "已选客户: 2");

  // Expanding asks for the group's customers, which arrive off the window thread.
  panel.TWGroup->expand(old);
  Settle(panel);
  const QModelIndex zhang = Child(model, old, QStringLiteral("张三"));
  const QModelIndex sub = Child(model, old, QStringLiteral("子组"));
  ASSERT_TRUE(zhang.isValid());
  // Children loaded after the tick inherit it, sub-groups included.
  EXPECT_TRUE(Ticked(zhang));
  EXPECT_TRUE(Ticked(sub));
  EXPECT_EQ(zhang.data(Qt::ToolTipRole).toString(), "张三[13800000001]");
  // A sibling group that was never ticked stays unticked.
  EXPECT_FALSE(Ticked(Child(model, root, QStringLiteral("华东"))));

  // Unticking takes the numbers back out.
  ASSERT_TRUE(panel.TWGroup->model()->setData(old, Qt::Unchecked, Qt::CheckStateRole));
  Settle(panel);
  EXPECT_EQ(page->MemoSendList->toPlainText(), "");
  EXPECT_EQ(page->lbListCount->text(), "");
  EXPECT_FALSE(Ticked(zhang));
}

// 25000 extra customers in group 1 force chunked loading. The group is expanded, then ticked
// before its customers arrive. The progress line must show and then hide.
TEST_F(RecipientPanelTest, ALargeGroupComesInChunksUnderAProgressLineAndTakesATickMeanwhile) {
  constexpr int kMany = 25000;
  {
    auto& db = data_.ASQLite3DB();
    // One transaction for all the inserts.
    db::Transaction tx(db);
    auto insert = db.Prepare("insert into t_PhoneList (GroupID, Cust_Name, PhoneNum) values (1, ?, ?)");
    for (int i = 0; i < kMany; ++i) {
      // Numbers run from 13500000000 to 13500024999, each with a numbered name.
      insert.BindAll({"客户" + std::to_string(i), std::to_string(13500000000LL + i)});
      insert.Execute();
    }
    tx.Commit();
  }
  auto page = GroupSendPage();
  page->show();
  TRecipientPanel& panel = *page->Recipients;
  panel.StartTreeLoad();
  // LoadTree is called at once instead of waiting for the timer.
  panel.LoadTree();
  TGroupTreeModel& model = panel.TreeModel();
  // What the progress line said each time customers came.
  std::vector<std::pair<bool, QString>> lines;
  // Wraps the panel's own callback to record the bar's visibility and text after each report.
  auto show = model.OnCustomersLoading;
  model.OnCustomersLoading = [&](bool on, std::size_t done, std::size_t total) {
    show(on, done, total);
    lines.emplace_back(panel.pbTreeLoad->isVisibleTo(&panel), panel.pbTreeLoad->format());
    // The window as a user sees it while the first customers came.
    if (on && done > 0 && done < total && lines.size() == 2) {
      QApplication::processEvents();
      testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "group-send-loading-group.png");
    }
  };
  const QModelIndex old = Child(model, model.RootIndex(), QStringLiteral("老客户"));
  panel.TWGroup->expand(old);
  QApplication::processEvents();
  // Loading is still running right after the expansion, yet the group already reports children.
  EXPECT_TRUE(model.LoadingCustomers());
  EXPECT_TRUE(model.hasChildren(old));
  // Ticked before its customers came: they come ticked.
  ASSERT_TRUE(model.setData(old, Qt::Checked, Qt::CheckStateRole));
  Settle(panel);
  // One sub-group plus 25002 customers gives 25003 rows. The last row, 25002, is the last inserted
  // customer.
  ASSERT_EQ(model.rowCount(old), 1 + kMany + 2);
  int unticked = 0;
  for (int row = 0; row < model.rowCount(old); ++row) unticked += Ticked(model.index(row, 0, old)) ? 0 : 1;
  EXPECT_EQ(unticked, 0);
  EXPECT_EQ(model.index(1 + kMany + 1, 0, old).data().toString(), QStringLiteral("客户24999"));
  ASSERT_GE(lines.size(), 3u);  // the count, a chunk at least, the end
  // The first report already carries the total of 25002 customers with none done.
  EXPECT_EQ(lines.front(), std::make_pair(true, QStringLiteral("正在加载客户 0/25002")));
  EXPECT_TRUE(lines[lines.size() - 2].first);
  EXPECT_EQ(lines.back().first, false);
  EXPECT_FALSE(panel.pbTreeLoad->isVisible());
  // Every customer number of the group is in the list: 25000 plus the fixture's 2.
  EXPECT_EQ(page->lbListCount->text(), QStringLiteral("已选客户: %1").arg(kMany + 2));

  // Unticking the expanded group empties the list again.
  ASSERT_TRUE(model.setData(old, Qt::Unchecked, Qt::CheckStateRole));
  Settle(panel);
  EXPECT_EQ(page->MemoSendList->toPlainText(), QString());
  // Row kMany is one of the customer rows, unticked along with its group.
  EXPECT_FALSE(Ticked(model.index(kMany, 0, old)));
}

// Saves 3000 numbers to a new group named by the stubbed InputBox. The list locks, the progress
// bar appears at least once, and afterwards the tree reloads showing the group.
TEST_F(RecipientPanelTest, SavingToAGroupShowsItsProgressAndThenTheGroup) {
  TRecipientList::Services recipients = Recipients();
  recipients.InputBox = [](const std::string&, const std::string&) { return std::optional<std::string>("新客户"); };
  auto page = GroupSendPage(std::move(recipients));
  page->show();
  TRecipientPanel& panel = *page->Recipients;
  panel.LoadTree();
  QStringList numbers;
  for (int i = 0; i < 3000; ++i) numbers << QString::number(13500000000LL + i);
  page->MemoSendList->setPlainText(numbers.join('\n'));
  bool bar_seen = false;
  panel.N5->trigger();
  EXPECT_TRUE(page->MemoSendList->isReadOnly());
  ASSERT_TRUE(window_.RunUntil([&] {
    // Sampled on every check RunUntil makes, since the bar may be gone before the loop ends.
    bar_seen = bar_seen || panel.ProBar->isVisible();
    return !panel.List().Busy();
  }));
  EXPECT_TRUE(bar_seen);
  EXPECT_FALSE(panel.ProBar->isVisible());
  EXPECT_EQ(boxes_.back(), "号码列表已成功保存至分组【新客户】!");
  // Saving leaves the list's own lines unchanged.
  EXPECT_EQ(page->MemoSendList->lineCount(), 3000);
  // The tree is loaded again and shows the new group.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return Child(panel.TreeModel(), panel.TreeModel().RootIndex(), QStringLiteral("新客户")).isValid();
  }, 3000));
}

// "保存到一个分组" (hidden as on the form) saves the list as "保存到一个组"
// does: each makes its group of the numbers.
TEST_F(RecipientPanelTest, BothSaveToGroupCommandsMakeTheGroup) {
  struct Case {
    const char* what;
    std::function<void(TRecipientPanel&)> press;
  };
  const Case cases[] = {
      {"保存到一个组", [](TRecipientPanel& p) { p.N5->trigger(); }},
      {"保存到一个分组", [](TRecipientPanel& p) { emit p.lbAddToGrp->linkActivated("#"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRecipientList::Services recipients = Recipients();
    // Each case names its group after its own command, so the two cases' counts cannot mix.
    recipients.InputBox = [&](const std::string&, const std::string&) { return std::optional<std::string>(c.what); };
    auto page = GroupSendPage(std::move(recipients));
    page->show();
    TRecipientPanel& panel = *page->Recipients;
    panel.LoadTree();
    page->MemoSendList->setPlainText("13500000001\n13500000002");
    boxes_.clear();
    c.press(panel);
    ASSERT_TRUE(window_.RunUntil([&] { return !panel.List().Busy(); }));
    EXPECT_FALSE(panel.lbAddToGrp->isVisible());
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back(), std::string("号码列表已成功保存至分组【") + c.what + "】!");
    // Counts the rows joined to the group by name. Both typed numbers must be there.
    db::Statement count = data_.ASQLite3DB().Prepare(
        "select count(*) from t_PhoneList p join t_PhoneListGroup g on g.ID = p.GroupID where g.group_Name = ?");
    count.Bind(1, std::string(c.what));
    ASSERT_TRUE(count.Step());
    EXPECT_EQ(count.Int(0), 2);
  }
}

// Checks which popup items UpdatePopup enables for a customer, a group and the root, then while
// busy, and finally runs a clear.
TEST_F(RecipientPanelTest, PopupItemsFollowTheNodeKind) {
  auto page = GroupSendPage();
  page->show();
  TRecipientPanel& panel = *page->Recipients;
  panel.LoadTree();
  const QModelIndex root = panel.TreeModel().RootIndex();
  const QModelIndex old = Child(*panel.TWGroup->model(), root, QStringLiteral("老客户"));
  panel.TWGroup->expand(old);
  Settle(panel);
  const QModelIndex zhang = Child(*panel.TWGroup->model(), old, QStringLiteral("张三"));
  ASSERT_TRUE(zhang.isValid());
  struct Case {
    const char* what;
    QModelIndex node;
    std::string list;
    bool add_man, add, del_select, del_all;
  };
  // A customer with an empty list allows only the add-customer item. Groups and the root allow
  // adding and removing, and allow clearing because the list has text.
  const Case cases[] = {
      {"customer", zhang, "", true, false, false, false},
      {"group", old, "13800000001", false, true, true, true},
      {"root", root, "13800000001", false, true, true, true},
  };
  for (const Case& c : cases) {
    page->MemoSendList->setPlainText(QString::fromStdString(c.list));
    panel.UpdatePopup(panel.NodeAt(c.node));
    EXPECT_EQ(panel.popAddMan->isEnabled(), c.add_man) << c.what;
    EXPECT_EQ(panel.popAdd->isEnabled(), c.add) << c.what;
    EXPECT_EQ(panel.popDelSelect->isEnabled(), c.del_select) << c.what;
    EXPECT_EQ(panel.popDelAll->isEnabled(), c.del_all) << c.what;
  }
  // popDelAll clears after the question and unticks every node; not while
  // the list is busy.
  panel.TWGroup->model()->setData(root, Qt::Checked, Qt::CheckStateRole);
  panel.UpdatePopup(panel.NodeAt(zhang));
  EXPECT_FALSE(panel.popDelAll->isEnabled());
  EXPECT_FALSE(panel.popAddMan->isEnabled());
  Settle(panel);
  panel.UpdatePopup(panel.NodeAt(root));
  // The recorded box answers the question with 1, which clears the list and unticks every node.
  panel.popDelAll->trigger();
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), kClearQuestionText);
  EXPECT_EQ(page->MemoSendList->toPlainText(), "");
  EXPECT_FALSE(Ticked(zhang));
  EXPECT_FALSE(Ticked(root));
}

// Compares the group-send and WAP-push variants: tab captions, whether deduplication is fixed, and
// the hidden tools. It then unticks the WAP box and adds a number typed with Enter.
TEST_F(RecipientPanelTest, ToolsOfEachVariant) {
  auto group = GroupSendPage();
  auto wap = WapPage();
  EXPECT_EQ(group->PCRecipients->tabText(0), "收件人");
  EXPECT_EQ(wap->PCRecipients->tabText(0), "收件人(目前只支持移动手机号用户)");
  EXPECT_FALSE(group->chkAutoSame->isEnabled());
  EXPECT_TRUE(wap->Recipients->chkAutoSame->isEnabled());
  for (TRecipientPanel* panel : {group->Recipients, wap->Recipients}) {
    EXPECT_FALSE(panel->btnSect->isVisibleTo(panel));
    EXPECT_FALSE(panel->btnBlackCheck->isVisibleTo(panel));
    // QAction::isVisible reports the action's own flag.
    EXPECT_FALSE(panel->popChkAdd->isVisible());
    EXPECT_FALSE(panel->N1->isVisible());
  }
  // Unticking the box on the WAP-push page lets duplicates through.
  wap->Recipients->chkAutoSame->click();
  EXPECT_FALSE(wap->Controller().Form().AutoSame);
  // A typed number through Enter.
  QTest::keyClicks(wap->Recipients->edtMobileNo, "13800000001");
  QTest::keyClick(wap->Recipients->edtMobileNo, Qt::Key_Return);
  EXPECT_EQ(wap->MemoSendList->toPlainText(), "13800000001");
  // The field is emptied after the number is added.
  EXPECT_EQ(wap->Recipients->edtMobileNo->text(), "");
  EXPECT_EQ(wap->Controller().Form().Numbers, "13800000001");
}

// Typing, undo and delete inside the list reach both the count and the controller's form, on each
// variant.
TEST_F(RecipientPanelTest, KeysTypedIntoTheListReachTheCountAndTheForm) {
  auto group = GroupSendPage();
  auto wap = WapPage();
  struct Case {
    const char* page;
    TRecipientPanel* panel;
    TSmsSendController& controller;
  };
  const Case cases[] = {
      {"group send", group->Recipients, group->Controller()},
      {"WAP push", wap->Recipients, wap->Controller()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    TLineListEdit* list = c.panel->MemoSendList;
    QTest::keyClicks(list, QStringLiteral("13800000001"));
    QTest::keyClick(list, Qt::Key_Return);
    // The empty line the caret stands on is not a number.
    EXPECT_EQ(c.panel->lbListCount->text(), "已选客户: 1");
    // The form keeps the raw text, trailing newline included.
    EXPECT_EQ(c.controller.Form().Numbers, "13800000001\n");
    QTest::keyClicks(list, QStringLiteral("13800000002"));
    EXPECT_EQ(c.panel->lbListCount->text(), "已选客户: 2");
    EXPECT_EQ(c.controller.Form().Numbers, "13800000001\n13800000002");
    // Ctrl+Z undoes the typing of the second number as one step.
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(c.controller.Form().Numbers, "13800000001\n");
    // Select all, then Backspace, empties the list.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_EQ(c.panel->lbListCount->text(), "");
    EXPECT_EQ(c.controller.Form().Numbers, "");
  }
}

TEST_F(RecipientPanelTest, GroupSendPageScreenshot) {
  auto page = GroupSendPage();
  page->show();
  TRecipientPanel& panel = *page->Recipients;
  panel.StartTreeLoad();
  panel.LoadTree();
  QAbstractItemModel& model = *panel.TWGroup->model();
  const QModelIndex root = panel.TreeModel().RootIndex();
  const QModelIndex old = Child(model, root, QStringLiteral("老客户"));
  const QModelIndex east = Child(model, root, QStringLiteral("华东"));
  model.setData(old, Qt::Checked, Qt::CheckStateRole);
  // expandAll is repeated after each settle because groups loaded in the last pass can only be
  // expanded once they exist.
  panel.TWGroup->expandAll();
  Settle(panel);
  model.setData(Child(model, east, QStringLiteral("上海")), Qt::Checked, Qt::CheckStateRole);
  panel.TWGroup->expandAll();
  Settle(panel);
  panel.TWGroup->expandAll();
  Settle(panel);
  page->MemoInput->setPlainText(QStringLiteral("周末全场八折，欢迎光临！"));
  page->ShowContentLimit();
  QApplication::processEvents();
  // The count covers the numbers from the ticked group and the ticked sub-group together.
  EXPECT_EQ(page->lbListCount->text(), "已选客户: 4");
  testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "group-send-recipients.png");
}

// Length label and preview of the WAP-push page. Content and push address are counted together, in
// blue under the limit and red over it.
TEST_F(RecipientPanelTest, WapPushLengthLabelAndPreview) {
  auto page = WapPage();
  page->show();
  EXPECT_EQ(page->PCSMSContent->tabText(0), "内容(最多录入51字符,含Push地址,一个汉字算2个字符)");
  page->MemoInput->insertPlainText(QStringLiteral("周末八折"));
  QTest::keyClicks(page->edtPush, QStringLiteral("wap.cn/sale"));
  // Four Chinese characters at 2 each make 8, plus 11 for the address, giving 19.
  EXPECT_EQ(page->lbCount->text(), "最多录入51字符,已录入19字符(内容8字符,Push地址11字符)");
  EXPECT_TRUE(page->lbCount->styleSheet().contains("0,0,255"));
  EXPECT_EQ(page->RichBrowse->toPlainText(), "周末八折\nhttp://wap.cn/sale");
  EXPECT_TRUE(page->RichBrowse->toHtml().contains("href=\"http://wap.cn/sale\""));
  // Over the limit the count turns red.
  page->MemoInput->setPlainText(QString(30, QChar(0x597D)));
  EXPECT_TRUE(page->lbCount->styleSheet().contains("255,0,0"));
  EXPECT_EQ(page->Controller().Form().Url, "wap.cn/sale");
}

// At three sizes, the phone picture is centred in the scroll viewport on each axis where it fits.
// The text preview and the push field keep their fixed offsets.
TEST_F(RecipientPanelTest, WapPushPreviewPlacementFollowsTheSize) {
  auto page = WapPage();
  page->show();
  for (const QSize size : {QSize(1000, 640), QSize(1300, 900), QSize(700, 420)}) {
    page->resize(size);
    QApplication::processEvents();
    const QWidget* canvas = page->ScrollBoxShow->widget();
    const QSize viewport = page->ScrollBoxShow->viewport()->size();
    const QRect picture = page->showImg->geometry();
    // Centring is checked only on an axis where the viewport is at least as large as the picture.
    if (viewport.width() >= picture.width()) {
      EXPECT_LE(std::abs(picture.center().x() - viewport.width() / 2), 1) << size.width();
    }
    if (viewport.height() >= picture.height()) {
      EXPECT_LE(std::abs(picture.center().y() - viewport.height() / 2), 1) << size.height();
    }
    EXPECT_GE(canvas->width(), picture.width());
    // The text preview sits at a fixed offset from the picture's top-left corner.
    EXPECT_EQ(page->RichBrowse->pos(), picture.topLeft() + QPoint(28, 80));
    EXPECT_EQ(page->edtPush->width(), page->pnlPush->width() - 120);
  }
}

TEST_F(RecipientPanelTest, WapPushPreviewScreenshot) {
  auto page = WapPage();
  page->resize(1000, 900);
  page->show();
  page->Recipients->LoadTree();
  page->MemoInput->setPlainText(QStringLiteral("中秋佳节全场八折"));
  page->edtPush->setText(QStringLiteral("wap.example.cn/sale"));
  page->MemoSendList->setPlainText(QStringLiteral("13800000001\n13800000002"));
  QApplication::processEvents();
  // The preview text is placed on the phone's screen by the picture's own
  // size (220 x 420).
  EXPECT_EQ(page->showImg->pixmap().size(), QSize(220, 420));
  testing::SaveAndCheckScreenshot(*page, testing::ScreenshotDir() / "wap-push-page.png");
}

// The pages' SVG pictures come from Qt's image-format plugin, this program
// linking no SVG library: sharp at a screen's scale, laid out at their own
// size.
TEST(EmbeddedSvgPicture, IsDrawnAtTheScreensScaleAndLaidOutAtItsOwnSize) {
  // Device pixel ratios of 1, 1.5 and 2.
  for (const double scale : {1.0, 1.5, 2.0}) {
    const QImage phone = EmbeddedSvgPicture(quillon_wap_phone, quillon_wap_phone_size, scale);
    ASSERT_FALSE(phone.isNull()) << scale;
    // The pixel size scales with the ratio while the logical size stays 220 x 420.
    EXPECT_EQ(phone.size(), QSize(220, 420) * scale) << scale;
    EXPECT_EQ(phone.devicePixelRatio(), scale);
    EXPECT_EQ(phone.deviceIndependentSize().toSize(), QSize(220, 420)) << scale;
    // The phone's body is drawn; the rounded corner outside it is not.
    EXPECT_EQ(phone.pixelColor(phone.width() / 2, phone.height() / 20).alpha(), 255) << scale;
    EXPECT_EQ(phone.pixelColor(0, 0).alpha(), 0) << scale;
  }
}

}  // namespace
}  // namespace quillon
