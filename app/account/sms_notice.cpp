/*
 * Builds a frameless, always-on-top tool window that shows a day or festival line and three
 * birthday lists. Their texts, visibility and offsets come from LayoutDayNotice, applied to the
 * notice info and today's date. StartSlide works out the task bar and a slide plan, and then a
 * timer steps the window in until it arrives. Each link passes numbers and a greeting to the
 * group-send callback and closes the window. Closing writes the silenced value to the user
 * configuration. ShowNoticeWindow keeps at most one notice alive through a static QPointer.
 */
#include "app/account/sms_notice.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include "app/account/sms_balance_notice.h"
#include "core/db/user_files.h"
#include "title_band.h"

namespace quillon {
namespace {

constexpr int kTitleHeight = 28;
constexpr int kDayPanelHeight = 54;
constexpr int kSlideIntervalMs = 10;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The whole text is one anchor to "#", so a click on it emits linkActivated.
QLabel* Link(const QString& text, QWidget* parent) {
  auto* label = new QLabel(QStringLiteral("<a href=\"#\">") + text + QStringLiteral("</a>"), parent);
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

// A birthday list: its caption, the names, the link.
QWidget* ListPanel(QWidget* parent, const char* name, QLabel*& show, QLabel*& names, QLabel*& link) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QString::fromLatin1(name));
  show = new QLabel(panel);
  show->setGeometry(12, 4, 296, 20);
  show->setStyleSheet(QStringLiteral("color: #1d5fa8; font-weight: bold;"));
  names = new QLabel(panel);
  names->setGeometry(12, 24, 296, 22);
  link = Link(QStringLiteral("发送生日祝福"), panel);
  link->setGeometry(200, 46, 108, 20);
  link->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return panel;
}

// A QPointer goes null once its window is destroyed, so deleting through it when no notice is
// alive deletes nullptr and does nothing.
QPointer<TfrmSMSNotice>& CurrentNotice() {
  static QPointer<TfrmSMSNotice> notice;
  return notice;
}

// QRect's right and bottom are inclusive: QRect(0, 0, 1920, 1080) becomes {0, 0, 1919, 1079}.
TNoticeRect RectOf(const QRect& r) { return {r.left(), r.top(), r.right(), r.bottom()}; }

}  // namespace

TfrmSMSNotice::TfrmSMSNotice(const TNoticeInfo& info, TNoticeServices services)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      info_(info),
      services_(std::move(services)) {
  setObjectName(QStringLiteral("frmSMSNotice"));
  setWindowTitle(QStringLiteral("消息通知"));
  // Showing without activating leaves the focus with the owner. Delete-on-close frees the window
  // after it closes, which also nulls CurrentNotice.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_DeleteOnClose);

  Label13 = TitleLabel(QStringLiteral("Quillon-今日提醒"), this);
  btnBarClose = BarCloseButton(this);

  pnlDay = new QWidget(this);
  pnlDay->setObjectName(QStringLiteral("pnlDay"));
  lbDay = new QLabel(pnlDay);
  lbDay->setGeometry(12, 6, 296, 22);
  lbDay->setStyleSheet(QStringLiteral("color: #c0392b; font-weight: bold;"));
  lbDaySend = Link(QStringLiteral("发条短信"), pnlDay);
  lbDaySend->setGeometry(200, 30, 108, 20);
  lbDaySend->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  pnlToday = ListPanel(this, "pnlToday", lbDayShow, lbDayMan, lbBirthSendDay);
  pnlTommorw = ListPanel(this, "pnlTommorw", lbNextDayShow, lbNextDayMan, lbNextDaySend);
  pnlNextWeek = ListPanel(this, "pnlNextWeek", lbNextWeekShow, lbNextWeekMan, lbNextWeekSend);
  chkTodayNotice = new QCheckBox(QStringLiteral("今日不再提醒"), this);
  btnClose = new QPushButton(QStringLiteral("关闭"), this);
  Timer1 = new QTimer(this);
  Timer1->setInterval(kSlideIntervalMs);

  // The filling, then every place from it.
  layout_ = LayoutDayNotice(info_, services_.Today ? services_.Today() : std::chrono::year_month_day{});
  const int width = layout_.Width, height = layout_.Height;
  setFixedSize(width, height);
  Label13->setGeometry(10, 4, width - 44, 20);
  btnBarClose->setGeometry(width - 30, 2, 24, 24);
  lbDay->setText(Q(layout_.DayText));
  lbDayShow->setText(Q(layout_.TodayLabel));
  lbNextDayShow->setText(Q(layout_.TomorrowLabel));
  lbNextWeekShow->setText(Q(layout_.NextWeekLabel));
  lbDayMan->setText(Q(layout_.TodayNames));
  lbNextDayMan->setText(Q(layout_.TomorrowNames));
  lbNextWeekMan->setText(Q(layout_.NextWeekNames));
  pnlDay->setVisible(layout_.ShowDay);
  pnlDay->setGeometry(0, kTitleHeight, width, kDayPanelHeight);
  // The lists start below the title band, and below the day panel too when it is shown: 28 + 54 =
  // 82. Each list's Top is an offset from there.
  const int lists_top = kTitleHeight + (layout_.ShowDay ? kDayPanelHeight : 0);
  struct {
    QWidget* Panel;
    bool Shown;
    int Top;
  } lists[] = {{pnlToday, layout_.ShowToday, layout_.TodayTop},
               {pnlTommorw, layout_.ShowTomorrow, layout_.TomorrowTop},
               {pnlNextWeek, layout_.ShowNextWeek, layout_.NextWeekTop}};
  for (const auto& list : lists) {
    list.Panel->setVisible(list.Shown);
    list.Panel->setGeometry(0, lists_top + list.Top, width, kNoticePanelHeight);
  }
  // The checkbox and the close button are anchored to the bottom edge, so they follow the computed
  // height.
  chkTodayNotice->setGeometry(12, height - 28, 150, 22);
  btnClose->setGeometry(width - 84, height - 30, 72, 24);

  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
  connect(btnBarClose, &QToolButton::clicked, this, &QWidget::close);
  // The festival link sends no numbers, only a greeting built from the festival text.
  connect(lbDaySend, &QLabel::linkActivated, this, [this] { HandOff({}, FestivalGreeting(info_.FestivalText)); });
  connect(lbBirthSendDay, &QLabel::linkActivated, this, [this] { HandOff(info_.TodayNumbers, kBirthdayGreeting); });
  connect(lbNextDaySend, &QLabel::linkActivated, this,
          [this] { HandOff(info_.TomorrowNumbers, kBirthdayGreeting); });
  connect(lbNextWeekSend, &QLabel::linkActivated, this,
          [this] { HandOff(info_.NextWeekNumbers, kBirthdayGreeting); });
  connect(Timer1, &QTimer::timeout, this, [this] { OnSlideTick(); });
  // Presses on the title label are routed to eventFilter, so they start the drag as well.
  Label13->installEventFilter(this);
}

void TfrmSMSNotice::HandOff(const std::string& numbers, const std::string& content) {
  // The callback is optional; the window closes whether or not it is set.
  if (services_.HandOffToGroupSend) services_.HandOffToGroupSend(numbers, content);
  close();
}

void TfrmSMSNotice::StartSlide(QScreen* screen) {
  // Falls back to the primary screen. With no screen at all there is no slide, and the window
  // shows wherever it already is.
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const TNoticeRect whole = RectOf(screen->geometry());
  bar_ = FindTaskBar(whole, RectOf(screen->availableGeometry()));
  // FindTaskBar compares the whole screen with its available area; PlanSlide then gives the start
  // point and the per-tick step.
  slide_ = PlanSlide(whole, bar_, width(), height());
  move(slide_.Start.X, slide_.Start.Y);
  Timer1->start();
}

void TfrmSMSNotice::OnSlideTick() {
  const TNoticePoint at{x(), y()};
  if (SlideArrived(bar_, at, width(), height())) {
    Timer1->stop();
    return;
  }
  // Each tick moves the window by one step from where it is now.
  move(at.X + slide_.StepX, at.Y + slide_.StepY);
  // Where the window manager places windows itself the window may not
  // follow; it stays where it was put.
  if (pos() == QPoint(at.X, at.Y)) Timer1->stop();
}

void TfrmSMSNotice::closeEvent(QCloseEvent* event) {
  Timer1->stop();
  const auto today = services_.Today ? services_.Today() : std::chrono::year_month_day{};
  // Written on every close, so closing with the box unticked replaces any earlier value.
  TUserFiles(services_.UserDir).WriteUserConfig("3GNotice", "Notice", SilencedValue(chkTodayNotice->isChecked(), today));
  event->accept();
}

void TfrmSMSNotice::mousePressEvent(QMouseEvent* event) {
  // Only presses inside the title band start a drag; everything else goes to the base handler.
  if (!(event->position().y() < kTitleHeight && DragOnLeftPress(*this, event))) QWidget::mousePressEvent(event);
}

bool TfrmSMSNotice::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Label13 && DragOnLeftPress(*this, event)) return true;
  return QWidget::eventFilter(watched, event);
}

void TfrmSMSNotice::paintEvent(QPaintEvent* event) {
  // The band and border are painted before the base paint runs.
  PaintTitleBand(*this, kTitleHeight);
  QWidget::paintEvent(event);
}

TfrmSMSNotice* ShowNoticeWindow(QWidget* owner, const TNoticeInfo& info, TNoticeServices services) {
  // Destroys the current notice at once, so a second call never leaves two notices alive.
  delete CurrentNotice().data();
  auto* notice = new TfrmSMSNotice(info, std::move(services));
  CurrentNotice() = notice;
  // The slide is planned before show, so the window first appears at its start point.
  notice->StartSlide(owner ? owner->screen() : nullptr);
  notice->show();
  return notice;
}

void FreeNoticeWindows() {
  delete CurrentNotice().data();
  // Also closes the low-balance popup, so one call clears every notice window.
  CloseLowBalanceNotice();
}

}  // namespace quillon
