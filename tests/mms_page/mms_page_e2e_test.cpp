// The MMS page's window sending through the MMS agent against the provider
// simulator: the job as the provider receives it, the page while it sends
// and after, the refusals of the provider, its balance check and its
// blacklist, and a provider that cannot be reached or does not answer.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "core/config/error_log.h"
#include "core/config/strings.h"
#include "core/db/user_files.h"
#include "core/send/send_mgr.h"
#include "core/send/submit_state.h"
#include "core/services/base64.h"
#include "gui/line_list_edit.h"
#include "gui/qt_dispatcher.h"
#include "mms/mms_submission.h"
#include "mms_fake_player.h"
#include "mms_test_support.h"
#include "pages/kz_mms_send_page.h"
#include "pages/send_services.h"
#include "send/cut_off_provider.h"
#include "screenshot_check.h"
#include "send_test_support.h"
#include "tools/provider_sim/simulator.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using mms_testing::Decode;
using mms_testing::ReadBytes;
using mms_testing::Submission;
using mms_testing::TestData;
using sim::TReplyRule;

class MmsPageE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    InstallErrorLog(&log_);
    MakePage();
  }
  void MakePage() {
    page_.reset();
    T3GInfo login = sim::DemoLogin(folder_.dir());
    login.MMSService = 1;
    login.Module22Account = "mms-account";
    TServerSettings settings = sim_.Settings();
    settings.MMSSectName = "1";
    TfrmKZMMSSend::Services s;
    s.ProgramDir = program_.dir();
    s.Player = std::make_unique<mms_testing::FakePlayer>(player_);
    // The picture is sent as read: the crop editor is cancelled.
    s.EditPicture = [](QWidget*, const std::string&) { return std::optional<TGraphic>(); };
    s.MsgBox = [this](QWidget*, const QString& text, int, int) {
      boxes_ << text;
      return 1;
    };
    TSendEnv env = MakeSendEnv(login, settings, {1000ms, 3000ms});
    cut_ = reached_ >= 0 ? testing::CutOffSubmissions(env, reached_) : nullptr;
    FillMmsProviderServices(s.Send, env, dispatcher_, sending_);
    s.Send.SetSending = [this](bool on) { holds_.push_back(on); };
    s.Send.SetNavigationEnabled = [this](bool on) { navigation_.push_back(on); };
    s.Send.SetHistoryChanged = [this] { ++history_changed_; };
    s.Send.RefreshBalance = [this] { ++refreshes_; };
    page_ = std::make_unique<TfrmKZMMSSend>(std::move(s), dispatcher_);
    page_->resize(1000, 640);
    page_->ShowPage();
  }
  void TearDown() override {
    page_.reset();
    InstallErrorLog(nullptr);
  }

  TKZMMSSendController& c() { return page_->Controller(); }
  // Two frames: a photo with its text, then a text with the ring tone.
  void Compose() {
    // (Qt Test types ASCII only.)
    page_->edtMMSTitle->setText(QStringLiteral("新品到店"));
    c().SetTitle("新品到店");
    c().AddImageFile(TestData("photo.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !c().Busy(); }, 10000));
    c().SetFrameText("春季新品");
    c().NewFrame();
    c().SetFrameText("欢迎光临");
    c().AddMusicFile(TestData("ring.mid"));
    page_->MemoSendList->setPlainText("13800000001\r\n13800000002\r\n13800000003");
  }
  // Presses "立即发送" and waits until the page is idle again.
  void Send() {
    boxes_.clear();
    QTest::mouseClick(page_->btnSend, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !c().SendBusy() && !sending_; }, 20000));
  }
  std::vector<Submission> Submissions() const {
    std::vector<Submission> out;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation == "DoAction" && call.ActionCode == 110) out.push_back(Decode(call.ActionXML));
    }
    return out;
  }
  std::vector<std::string> Numbers() const {
    std::vector<std::string> out;
    for (const QString& line : page_->MemoSendList->toPlainText().split('\n', Qt::SkipEmptyParts)) {
      out.push_back(line.trimmed().toStdString());
    }
    return out;
  }

  testing::UserFolder folder_;
  mms_testing::ScratchDir program_;
  TErrorLog log_{folder_.dir() + "Error.Log"};
  sim::ProviderSimulator sim_;
  QtDispatcher dispatcher_;
  std::atomic<bool> sending_{false};
  std::vector<std::string> player_;
  QStringList boxes_;
  std::vector<bool> holds_, navigation_;
  int history_changed_ = 0, refreshes_ = 0;
  std::unique_ptr<TfrmKZMMSSend> page_;
  // Submissions that reach the provider (-1 all) of the next page made.
  int reached_ = -1;
  std::shared_ptr<testing::TCutOff> cut_;
};

TEST_F(MmsPageE2E, TwoFramesToThreeNumbers) {
  Compose();
  const TPartFiles expected = c().Frames().BuildFileInfo();
  const std::string smil = c().Frames().BuildSMIL();

  // While the agent sends, the page can start no second send and the
  // navigation is off.
  bool seen_sending = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!c().Sending() || seen_sending) return;
    seen_sending = true;
    EXPECT_FALSE(page_->btnSend->isEnabled());
    EXPECT_FALSE(page_->btnSendByTime->isEnabled());
    EXPECT_TRUE(page_->ProBarSend->isVisible());
    EXPECT_EQ(page_->ProBarSend->maximum(), 3);
    EXPECT_EQ(navigation_, std::vector<bool>{false});
    EXPECT_EQ(page_->lbInfo->text(), "彩信发送中,请稍后...");
  });
  probe.start(0);
  Send();
  probe.stop();
  EXPECT_TRUE(seen_sending);

  ASSERT_EQ(boxes_.size(), 2);
  EXPECT_EQ(boxes_[0], "一共提交3个号码，没有重复号码。您确认对发送列表中的联系人进行彩信发送？");
  EXPECT_EQ(boxes_[1], "您的彩信提交成功!");

  // The provider got the subject, the numbers and the parts in frame order.
  const auto subs = Submissions();
  ASSERT_EQ(subs.size(), 1u);
  EXPECT_EQ(subs[0].Subject, "新品到店");
  EXPECT_EQ(subs[0].Numbers, (std::vector<std::string>{"13800000001", "13800000002", "13800000003"}));
  std::vector<std::pair<std::string, std::string>> parts;
  for (const TMMSFileInfo& f : expected.Files) {
    if (f.FileName.empty()) continue;
    std::string bytes;
    ASSERT_TRUE(Base64Decode(f.Base64, bytes));
    parts.emplace_back(f.FileName, bytes);
  }
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(subs[0].Files, parts);
  EXPECT_EQ(subs[0].Files[3].second, ReadBytes(TestData("ring.mid")));
  // The SMIL stays with the job (the request carries none).
  ASSERT_NE(c().Agent(), nullptr);
  EXPECT_EQ(c().Agent()->Job.Smil, smil);
  EXPECT_EQ(c().Agent()->Job.MsgID, subs[0].MsgID);

  db::Connection db = folder_.Open();
  EXPECT_EQ(testing::Scalar(db, "select Content || '|' || Sms_Type || '|' || cnt_Success from v_SMS_Send"),
            "标题:新品到店|mmsSend|3");

  // After the send: a new message of one empty frame, an empty list.
  EXPECT_TRUE(page_->edtMMSTitle->text().isEmpty());
  EXPECT_EQ(c().Frames().Count(), 1);
  EXPECT_TRUE(c().Frames().GetFrame(0)->IsEmpty());
  EXPECT_TRUE(Numbers().empty());
  EXPECT_EQ(page_->lbInfo->text(), "彩信提交成功");
  EXPECT_TRUE(page_->btnSend->isEnabled());
  EXPECT_FALSE(page_->ProBarSend->isVisible());
  EXPECT_EQ(holds_, (std::vector<bool>{true, false}));
  EXPECT_EQ(navigation_, (std::vector<bool>{false, true}));
  EXPECT_EQ(history_changed_, 1);
  EXPECT_EQ(refreshes_, 1);
}

TEST_F(MmsPageE2E, ARefusalKeepsTheListAndTheFrames) {
  sim_.SetRule("DoAction", 110, TReplyRule::AnswerCode(200));
  Compose();
  Send();
  ASSERT_EQ(boxes_.size(), 2);
  EXPECT_TRUE(boxes_[1].startsWith("网络超时,彩信发送失败!\r\n(")) << boxes_[1].toStdString();
  EXPECT_TRUE(boxes_[1].endsWith(")"));
  // Stopped at the first failure: one submission, nothing retried.
  QTest::qWait(1700);
  EXPECT_EQ(Submissions().size(), 1u);
  EXPECT_EQ(Numbers(), (std::vector<std::string>{"13800000001", "13800000002", "13800000003"}));
  EXPECT_EQ(c().Frames().Count(), 2);
  EXPECT_EQ(page_->edtMMSTitle->text(), "新品到店");
  EXPECT_TRUE(page_->btnSend->isEnabled());
  EXPECT_TRUE(page_->lbInfo->text().isEmpty());
  EXPECT_EQ(navigation_, (std::vector<bool>{false, true}));
  EXPECT_EQ(history_changed_, 0);
}

// A send that stops on a batch the provider did not take, or may have
// taken, tells which, and leaves in the list only the numbers it did not
// take: the next "立即发送" brings every number to the provider once.
// 2500 numbers: batches of 1000, 1000 and 500.
TEST_F(MmsPageE2E, AStoppedSendKeepsOnlyWhatTheProviderDidNotTake) {
  struct Case {
    const char* what;
    int reached;                      // submissions that reach the provider; -1 all
    std::optional<TReplyRule> second;  // for the second batch
    QString box;
    std::size_t kept;                 // the list's last numbers that stay
    const char* record;               // cnt_Success/cnt_Fail
    std::size_t uncertain;            // the task file's uncertain numbers
  };
  TReplyRule take_then_drop = TReplyRule::TakeThenDrop();
  take_then_drop.Pass = 1;
  take_then_drop.Times = 1;
  const QString unreachable = QString::fromUtf8("网络超时,彩信发送失败!\r\n(") + kSendNotLeftText + ")";
  const Case cases[] = {
      {"unreachable before the first batch", 0, {}, unreachable, 2500, "0/2500", 0},
      {"unreachable from the second batch on", 1, {}, unreachable, 1500, "1000/1500", 0},
      {"the second reply dropped once the batch was taken", -1, take_then_drop,
       QString::fromStdString(UncertainSendText(1000)), 500, "1000/1500", 1000},
  };
  sim::TSimAccount account = *sim_.Account("demo");
  for (auto& m : account.Modules) m.CreditLine = 100000;
  sim_.SetAccount(account);
  std::vector<std::string> numbers;
  for (int i = 0; i < 2500; ++i) numbers.push_back(std::to_string(13800000000LL + i));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    reached_ = k.reached;
    MakePage();
    sim_.ClearRules();
    if (k.second) sim_.SetRule("DoAction", 110, *k.second);
    sim_.ClearCalls();
    folder_.Open().Execute("delete from v_SMS_Send");
    Compose();
    page_->MemoSendList->setPlainText(QString::fromStdString(JoinLines(numbers)));
    Send();
    ASSERT_EQ(boxes_.size(), 2);
    EXPECT_EQ(boxes_[1], k.box);
    EXPECT_EQ(Numbers(), std::vector<std::string>(numbers.end() - static_cast<std::ptrdiff_t>(k.kept), numbers.end()));
    EXPECT_EQ(c().Frames().Count(), 2);
    db::Connection db = folder_.Open();
    EXPECT_EQ(testing::Scalar(db, "select cnt_Success || '/' || cnt_Fail from v_SMS_Send"), k.record);
    const std::string list_file = testing::Scalar(db, "select Phone_file from v_SMS_Send") + ".lst";
    EXPECT_EQ(ReadTaskListNumbers(list_file, kTaskListUncertain).size(), k.uncertain);

    // The provider is back: what the list holds goes, and no number reaches
    // the provider twice.
    if (cut_) cut_->Reconnect();
    sim_.ClearRules();
    Send();
    std::map<std::string, int> received;
    for (const Submission& sub : Submissions()) {
      for (const std::string& n : sub.Numbers) ++received[n];
    }
    EXPECT_EQ(received.size(), numbers.size());
    EXPECT_TRUE(std::all_of(received.begin(), received.end(), [](const auto& r) { return r.second == 1; }));
    EXPECT_TRUE(Numbers().empty());
  }
}

TEST_F(MmsPageE2E, TheProviderChecksRefuse) {
  struct Case {
    const char* what;
    std::function<void(sim::ProviderSimulator&)> arrange;
    std::string numbers;
    QString box;
  };
  const Case cases[] = {
      {"the MMS module's credit below the count",
       [](sim::ProviderSimulator& sim) {
         sim::TSimAccount account = *sim.Account("demo");
         for (auto& m : account.Modules) {
           if (m.ID == "22") m.CreditLine = 2;
         }
         sim.SetAccount(account);
       },
       "13800000001\r\n13800000002\r\n13800000003", "对不起,您的发送金额超过了帐户余额!"},
      {"a number on the blacklist", [](sim::ProviderSimulator&) {}, "13800000001\r\n13900000000",
       "您的发送列表中含有黑名单，请先进行黑名单检查后再发送！"},
  };
  Compose();
  for (const Case& k : cases) {
    k.arrange(sim_);
    page_->MemoSendList->setPlainText(QString::fromStdString(k.numbers));
    Send();
    EXPECT_EQ(boxes_, QStringList{k.box}) << k.what;
    EXPECT_TRUE(Submissions().empty()) << k.what;
    // The balance was asked of the MMS module.
    std::string module;
    for (const auto& call : sim_.Calls()) {
      if (call.Operation == "ModuleAuth") module = call.Params.count("_strInfo") ? call.Params.at("_strInfo") : "";
    }
    EXPECT_NE(module.find("<ModuleID>22</ModuleID>"), std::string::npos) << k.what << ": " << module;
    EXPECT_EQ(c().Frames().Count(), 2) << k.what;
    EXPECT_TRUE(page_->btnSend->isEnabled()) << k.what;
    // Off from the first check, on again with the refusal.
    EXPECT_EQ(navigation_, (std::vector<bool>{false, true})) << k.what;
    navigation_.clear();
  }
}

// What the material pages bring (a text, a ring tone, a picture) while a
// send is checked or runs is refused with a word, not lost unseen when the
// page empties itself after the send; the navigation is off from the
// first check, so that hand-offs and module switches wait too.
TEST_F(MmsPageE2E, TheMaterialWaitsForTheSend) {
  struct Change {
    const char* what;
    std::function<void(TKZMMSSendController&)> bring;
  };
  const Change changes[] = {
      {"a text", [](TKZMMSSendController& c) { c.SetFrameText("新到素材"); }},
      {"a ring tone", [](TKZMMSSendController& c) { c.AddMusicFile(TestData("ring.mid")); }},
      {"a picture", [](TKZMMSSendController& c) { c.AddImageFile(TestData("anim.gif")); }},
  };
  struct Moment {
    const char* what;
    const char* operation;  // the call the simulator holds meanwhile
    int action;
    bool (TKZMMSSendController::*state)() const;  // true meanwhile
  };
  const Moment moments[] = {
      {"during the checks", "ModuleAuth", 0, &TKZMMSSendController::FormLocked},
      {"during the send", "DoAction", 110, &TKZMMSSendController::Sending},
  };
  for (const Moment& m : moments) {
    for (const Change& k : changes) {
      SCOPED_TRACE(std::string(m.what) + ", " + k.what);
      sim_.ClearCalls();
      navigation_.clear();
      MakePage();
      Compose();
      c().ShowFrame(0);  // a frame with a picture and a text, no ring tone
      const std::string text = c().CurrentMix()->Text()->Text();
      const std::int64_t size = c().Frames().GetTotalSize();
      TReplyRule held = TReplyRule::Wait(1500ms);
      held.Times = 1;
      sim_.SetRule(m.operation, m.action, held);
      boxes_.clear();
      QTest::mouseClick(page_->btnSend, Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return (c().*m.state)(); }, 10000));
      ASSERT_TRUE(QTest::qWaitFor([&] { return sim_.Holds(m.operation, m.action); }, 10000));
      EXPECT_EQ(navigation_, std::vector<bool>{false});
      // The page's own editors wait as well.
      EXPECT_TRUE(page_->MemoText->isReadOnly());
      EXPECT_TRUE(page_->edtMMSTitle->isReadOnly());
      for (QWidget* w : std::initializer_list<QWidget*>{page_->btnInsertImg, page_->btnInsertMisc, page_->btnNewFrame,
                                                        page_->btnNew}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
      }
      // The recipients wait for the checks only: the job has its own list.
      EXPECT_EQ(page_->PCSMSLog->isEnabled(), m.state == &TKZMMSSendController::Sending);
      if (&k == &changes[0]) {
        const char* name = m.state == &TKZMMSSendController::Sending ? "mms-page-sending.png" : "mms-page-checking.png";
        testing::SaveAndCheckScreenshot(*page_, testing::ScreenshotDir() / name);
      }
      k.bring(c());
      EXPECT_EQ(boxes_.value(boxes_.size() - 1), kMmsSendingText);
      EXPECT_EQ(c().CurrentMix()->Text()->Text(), text);
      EXPECT_EQ(c().Frames().GetTotalSize(), size);
      ASSERT_TRUE(QTest::qWaitFor([this] { return !c().SendBusy() && !sending_; }, 20000));
      EXPECT_EQ(boxes_.back(), "您的彩信提交成功!");
      EXPECT_EQ(Submissions().size(), 1u);
      EXPECT_EQ(navigation_, (std::vector<bool>{false, true}));
    }
  }
}

}  // namespace
}  // namespace quillon
