/*
 * Builds an MMS editor page with a recipient tab on the left and, on the right, a tool row, a
 * frame strip, a phone-shaped editor for the current frame's picture, text and music, a status row
 * and send buttons, beside an optional material panel. A TKZMMSSendController holds the message
 * and carries out every action. The window forwards clicks, edits and chosen files to it, and
 * rebuilds its widgets in Refresh whenever the controller's OnChanged fires. Services passed in
 * may replace the picture editor, message boxes, file choosers and player; any left empty fall
 * back to the page's own. Artwork comes from the program folder's Images directory when a file is
 * there, and is drawn in code otherwise.
 */
#include "pages/kz_mms_send_page.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/config/strings.h"
#include "core/ui/dispatcher.h"
#include "gui/line_list_edit.h"
#include "gui/msg_box.h"
#include "pages/time_send_dialog.h"
#include "pages/ui_edit_head_image.h"

namespace quillon {
namespace {

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr QSize kPictureSize(176, 144);  // pnlImgSelect
constexpr QSize kMixSize(260, 440);      // the "MIX" background
// The delegate's size hint and the vertical header's default section size both use this height, so
// cells and rows stay the same size.
constexpr int kStripRowHeight = 58;
// The recipient tab's width with cxSplitter1 closed and open: the form's
// 260 and 366 pixels, or the tab's own least width when its tools need more,
// and 106 pixels more when open.
constexpr int kRecipientsNarrow = 260;
// Works out to 106, which is added to the narrow width when the tab is open.
constexpr int kRecipientsWider = 366 - kRecipientsNarrow;
// The material panel's starting share in cxSplitter2, and its least width; with the splitter's
// children not collapsible, the panel stays in view.
constexpr int kMaterialWidth = 320;
constexpr int kMaterialMinWidth = 150;
const QColor kStripBorder(0x5A, 0xA3, 0xDE);   // TColor 14590554
const QColor kStripCurrent(0xFF, 0x66, 0x00);  // TColor 26367

// The page's own artwork, drawn; a picture of the same name in the program
// folder's "Images" takes its place when present.
QPixmap ImagesOrDrawn(const std::string& program_dir, const char* name, const std::function<QPixmap()>& draw) {
  // A QPixmap built from a missing or unreadable file is null, so draw runs only then. Nothing is
  // cached, so each call tries the file again.
  QPixmap file(Q(program_dir + "Images/" + name));
  return file.isNull() ? draw() : file;
}

// Placeholder for a frame with no picture, the same size as the picture area: a dashed border, a
// small landscape icon and a caption.
QPixmap DrawNewMms() {
  QPixmap p(kPictureSize);
  p.fill(QColor(0xF4, 0xF8, 0xFC));
  QPainter g(&p);
  g.setPen(QPen(kStripBorder, 1, Qt::DashLine));
  // A 1-pixel outline reaches one pixel past a QRect's right and bottom, so -5 there and +4 at the
  // top left leave four clear pixels on every side.
  g.drawRect(p.rect().adjusted(4, 4, -5, -5));
  g.setPen(kStripBorder);
  g.drawRect(62, 40, 52, 40);
  g.drawLine(66, 76, 82, 56);
  g.drawLine(82, 56, 94, 70);
  g.drawEllipse(QPoint(102, 50), 4, 4);
  g.drawText(QRect(0, 90, p.width(), 24), Qt::AlignCenter, QStringLiteral("点击插入图片"));
  return p;
}

// Phone-shaped backdrop for the editor. With kMixSize 260x440, the light screen runs from (18,54)
// and is 224x332. The picture, text and sound widgets, placed at x=38 from y=64 down to y=380, all
// fall inside it.
QPixmap DrawMix() {
  QPixmap p(kMixSize);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  QPainterPath body;
  body.addRoundedRect(QRectF(2, 2, kMixSize.width() - 4, kMixSize.height() - 4), 28, 28);
  g.fillPath(body, QColor(0x3C, 0x4A, 0x5C));
  g.fillRect(QRect(18, 54, kMixSize.width() - 36, kMixSize.height() - 108), QColor(0xEE, 0xF3, 0xF8));
  g.setBrush(QColor(0x26, 0x30, 0x3C));
  g.setPen(Qt::NoPen);
  // The slot is centred: 260/2-30 = 100, so it runs from x=100 to x=160.
  g.drawRoundedRect(QRect(kMixSize.width() / 2 - 30, 24, 60, 8), 4, 4);
  g.drawEllipse(QPoint(kMixSize.width() / 2, kMixSize.height() - 28), 14, 14);
  return p;
}

// Thumbnail drawn in every filled strip cell: a picture box above three text lines.
QPixmap DrawFrameSelect() {
  QPixmap p(48, 48);
  p.fill(Qt::white);
  QPainter g(&p);
  g.fillRect(QRect(6, 5, 36, 20), QColor(0xBF, 0xDB, 0xF2));
  g.setPen(kStripBorder);
  g.drawRect(6, 5, 35, 19);
  g.drawLine(9, 22, 19, 12);
  g.drawLine(19, 12, 27, 20);
  g.setPen(QColor(0x90, 0x90, 0x90));
  for (int y : {30, 35, 40}) g.drawLine(8, y, 40, y);
  return p;
}

// 'p' draws a play triangle, 'u' two pause bars, and any other character a stop square. These are
// the music buttons' fallback icons.
QPixmap DrawButton(char kind) {
  QPixmap p(20, 20);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(0x2E, 0x7D, 0xC4));
  if (kind == 'p') {
    const QPointF triangle[] = {{6, 4}, {16, 10}, {6, 16}};
    g.drawPolygon(triangle, 3);
  } else if (kind == 'u') {
    g.drawRect(QRectF(5, 4, 3.5, 12));
    g.drawRect(QRectF(11.5, 4, 3.5, 12));
  } else {
    g.drawRect(QRectF(5, 5, 10, 10));
  }
  return p;
}

// Fallback picture for the ring tone: a pair of joined notes.
QPixmap DrawMusic() {
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(0xE0, 0x5A, 0x2B), 2.5));
  g.drawLine(QPointF(13, 24), QPointF(13, 6));
  g.drawLine(QPointF(13, 6), QPointF(25, 3));
  g.drawLine(QPointF(25, 3), QPointF(25, 20));
  g.setBrush(QColor(0xE0, 0x5A, 0x2B));
  g.drawEllipse(QPointF(9.5, 24.5), 4, 3);
  g.drawEllipse(QPointF(21.5, 20.5), 4, 3);
  return p;
}

QImage ImageOf(const TGraphic& graphic) {
  // Returns a null image when the graphic is empty or its pixel count is not Width*Height. The
  // product is taken in size_t so large sizes do not overflow int.
  if (graphic.Empty() || graphic.Pixels.size() != std::size_t(graphic.Width) * std::size_t(graphic.Height)) return {};
  // Each row is read as Width*4 bytes in ARGB32 order. This QImage constructor wraps the buffer
  // without copying it, so copy() gives the result its own pixels, independent of the graphic.
  return QImage(reinterpret_cast<const uchar*>(graphic.Pixels.data()), graphic.Width, graphic.Height,
                graphic.Width * 4, QImage::Format_ARGB32)
      .copy();
}

// Each cell with its border, the current frame's with a second, inner one,
// and a frame's cell with its picture.
class TStripDelegate : public QStyledItemDelegate {
 public:
  // Reads the controller's frame count, current frame and strip row at paint time, not through the
  // model. The controller must outlive the view.
  TStripDelegate(const TKZMMSSendController& controller, QPixmap frame_picture, QObject* parent)
      : QStyledItemDelegate(parent), controller_(controller), frame_picture_(std::move(frame_picture)) {}

  // Rows past Frames().Count() are plain white cells with a border. Filled rows show the same
  // thumbnail and a 1-based number. For example, with 3 frames, rows 0 to 2 show 1 to 3 and the
  // rest stay empty.
  void paint(QPainter* g, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect cell = option.rect;
    g->fillRect(cell, Qt::white);
    const int row = index.row();
    if (row < controller_.Frames().Count()) {
      // Leaves 6 pixels at the sides and top, and 18 at the bottom for the number.
      const QRect room = cell.adjusted(6, 6, -6, -18);
      const QSize size = frame_picture_.size().scaled(room.size(), Qt::KeepAspectRatio);
      // Centres the thumbnail, scaled to fit, inside that room.
      g->drawPixmap(QRect(room.center() - QPoint(size.width() / 2, size.height() / 2), size), frame_picture_);
      g->setPen(Qt::black);
      g->drawText(cell.adjusted(0, 0, 0, -3), Qt::AlignHCenter | Qt::AlignBottom, QString::number(row + 1));
    }
    g->setPen(kStripBorder);
    g->drawRect(cell.adjusted(0, 0, -1, -1));
    // The current frame gets a 3-pixel inner border in the highlight colour.
    if (row == controller_.Frames().CurrentIndex()) {
      g->setPen(QPen(kStripCurrent, 3));
      g->drawRect(cell.adjusted(2, 2, -2, -2));
    }
    // A dotted border marks the strip row only when it differs from the current frame; otherwise
    // the thick border alone shows.
    if (row == controller_.StripRow() && row != controller_.Frames().CurrentIndex()) {
      g->setPen(QPen(kStripCurrent, 1, Qt::DotLine));
      g->drawRect(cell.adjusted(2, 2, -3, -3));
    }
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {72, kStripRowHeight}; }

 private:
  const TKZMMSSendController& controller_;
  QPixmap frame_picture_;
};

// The caption is read as UTF-8, so the literal Chinese captions below pass through unchanged.
QPushButton* Button(const char* text, QWidget* parent) { return new QPushButton(QString::fromUtf8(text), parent); }

// A tool bar button only as wide as its caption (and its menu's arrow)
// needs, not the style's usual least width of a push button: the bar then
// fits the content column at the main window's first size, where the
// style's width would squeeze every button and cut the captions.
void FitToCaption(QPushButton* button) {
  const QStyle* style = button->style();
  // Width = caption advance + button margin + the frame width on both sides.
  int width = button->fontMetrics().horizontalAdvance(button->text()) +
              style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
              2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
  // A caption centred beside its menu's arrow keeps a space from it.
  if (button->menu()) {
    width += style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button) +
             2 * button->fontMetrics().horizontalAdvance(QLatin1Char(' '));
  }
  button->setMinimumWidth(width);
}

}  // namespace

// A flat table with one row for each possible frame, kMmsMaxFrames in all, filled or not. The
// delegate decides what a row shows.
int TMmsFrameStripModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kMmsMaxFrames; }
int TMmsFrameStripModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }
// Only a tooltip comes from the model, and only for rows holding a frame. Everything shown in a
// cell is painted by the delegate.
QVariant TMmsFrameStripModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::ToolTipRole && index.row() < controller_.Frames().Count()) {
    return QStringLiteral("第%1帧").arg(index.row() + 1);
  }
  return {};
}
// The model stores nothing, so a change is signalled over every row and the view repaints from the
// controller's current state.
void TMmsFrameStripModel::Refresh() { emit dataChanged(index(0, 0), index(kMmsMaxFrames - 1, 0)); }

TfrmKZMMSSend::TfrmKZMMSSend(Services services, Dispatcher& dispatcher, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName("frmKZMMSSend");
  setWindowTitle(QString::fromUtf8(kMmsCaption));
  const std::string& dir = services_.ProgramDir;

  // The controller's services are assembled from the page's own. A missing player falls back to
  // the one MakeFluidSynthPlayer makes.
  TKZMMSSendController::Services s;
  s.ProgramDir = dir;
  s.Player = services_.Player ? std::move(services_.Player) : MakeFluidSynthPlayer();
  // Uses the injected editor when given. Otherwise a modal head-image editor runs, and a cancel or
  // an empty cut-out yields nullopt.
  s.EditPicture = [this](const std::string& file) -> std::optional<TGraphic> {
    if (services_.EditPicture) return services_.EditPicture(this, file);
    Tfrm_UI_EditHeadImage editor(this);
    editor.LoadFile(Q(file));
    if (editor.exec() != Tfrm_UI_EditHeadImage::kResultOk || editor.CutOut().isNull()) return std::nullopt;
    return GraphicFromCutOut(editor.CutOut());
  };
  // Warn and Inform use preset 0. Ask uses preset 3 and counts as yes only when the box returns 1.
  s.Warn = [this](const std::string& text) { Ask(Q(text), 0, kMsgIconWarning); };
  s.Inform = [this](const std::string& text) { Ask(Q(text), 0, kMsgIconInformation); };
  s.Ask = [this](const std::string& text) { return Ask(Q(text), 3, kMsgIconQuestion) == 1; };
  s.Send = std::move(services_.Send);
  // A reference into s, so the defaults filled in below land in the services the controller
  // receives.
  TMmsSendServices& send = s.Send;
  // Read once here, for the MMS section name. Without a Settings callback the defaults apply.
  const TServerSettings settings = send.Settings ? send.Settings() : TServerSettings{};
  // The list is the recipient panel's (made below, before any send).
  if (!send.ListText) send.ListText = [this] { return Recipients->ListText(); };
  if (!send.SetListText) send.SetListText = [this](const std::string& text) { Recipients->SetListText(text); };
  if (!send.AutoSame) send.AutoSame = [this] { return Recipients->AutoSame(); };
  if (!send.FocusTitle) send.FocusTitle = [this] { edtMMSTitle->setFocus(); };
  if (!send.AskSend) {
    send.AskSend = [this](const std::string& text) {
      return Ask(Q(text), kMsgPresetSendCancel, kMsgIconQuestion) == 1;
    };
  }
  // The clock is captured by value as it stands now.
  if (!send.ChooseSchedule) send.ChooseSchedule = [this, clock = send.Clock] { return ChooseSendTime(this, clock); };
  TRecipientList::Services recipients = std::move(services_.Recipients);
  // The panel shares the send services' Login unless it was given its own.
  if (!recipients.Login) recipients.Login = send.Login;
  if (!recipients.MsgBox) {
    recipients.MsgBox = [this](const std::string& text, int preset, int icon) { return Ask(Q(text), preset, icon); };
  }
  // Runs the caller's own handler first, then tells the controller. The null check covers calls
  // that arrive after the destructor has reset controller_.
  recipients.WorksheetLoading = [this, outer = std::move(recipients.WorksheetLoading)](bool on) {
    if (outer) outer(on);
    if (controller_) controller_->WorksheetLoading(on);
  };

  // Made before the widgets, because the strip and delegate take it by reference. OnChanged is
  // wired only at the end, so no Refresh runs on half-built widgets.
  controller_ = std::make_unique<TKZMMSSendController>(std::move(s), dispatcher);
  TKZMMSSendController& c = *controller_;

  // ------------------------------------------------------- the recipients
  PCSMSLog = new QTabWidget(this);
  PCSMSLog->setObjectName("PCSMSLog");
  // The recipient list uses the settings' MMS section name.
  Recipients = new TRecipientPanel(MmsRecipients(settings.MMSSectName), std::move(recipients),
                                   std::move(services_.Openers), dispatcher, PCSMSLog);
  Recipients->setObjectName("tbSendList");
  MemoSendList = Recipients->MemoSendList;
  PCSMSLog->addTab(Recipients, Q(RecipientCaption(Recipients->List().Variant())));
  // Any change in the panel's busy state refreshes the page, so the send buttons follow the list's
  // Busy.
  Recipients->OnBusy = [this](bool) { Refresh(); };
  // The panel's status is kept, and shown only while the controller has no info text of its own.
  // Refresh applies the same rule.
  Recipients->OnStatus = [this](const std::string& text) {
    panel_status_ = text;
    if (controller_->InfoText().empty()) lbInfo->setText(Q(text));
  };

  // ------------------------------------------------------------ the tools
  lbMMSTitle = new QLabel(QStringLiteral("彩信标题："), this);
  edtMMSTitle = new QLineEdit(this);
  edtMMSTitle->setObjectName("edtMMSTitle");
  edtMMSTitle->setMaxLength(kMmsMaxTitleLength);
  btnInsertImg = Button("插图片", this);
  btnInsertMisc = Button("插音乐", this);
  btnDelete = new QToolButton(this);
  btnDelete->setText(QStringLiteral("删除帧"));
  // Clicking the main part deletes the current frame. The arrow opens a menu with narrower
  // deletes.
  btnDelete->setPopupMode(QToolButton::MenuButtonPopup);
  popDeleteFrame = new QMenu(btnDelete);
  btnDelete->setMenu(popDeleteFrame);
  btnNew = Button("新彩信", this);
  btnNewFrame = Button("新建帧", this);
  // A push button with a menu, as the row's other buttons: it keeps room
  // for its menu's arrow beside the caption (a tool button that opens its
  // menu at once draws the arrow over the caption's end).
  btnMMSExport = Button("导入/导出", this);
  btnMMSExport->setObjectName("btnMMSExport");
  popMMSBack = new QMenu(btnMMSExport);
  btnMMSExport->setMenu(popMMSBack);

  // ------------------------------------------------------------ the strip
  dgMMSFrame = new QTableView(this);
  dgMMSFrame->setObjectName("dgMMSFrame");
  // The model reads the controller for its rows.
  strip_ = new TMmsFrameStripModel(c, this);
  dgMMSFrame->setModel(strip_);
  dgMMSFrame->setItemDelegate(
      new TStripDelegate(c, ImagesOrDrawn(dir, "FrameSelect.bmp", DrawFrameSelect), dgMMSFrame));
  dgMMSFrame->horizontalHeader()->hide();
  dgMMSFrame->verticalHeader()->hide();
  dgMMSFrame->horizontalHeader()->setMinimumSectionSize(16);
  // The single column stretches to the view's width, and with a fixed view width no horizontal
  // scroll bar is ever needed.
  dgMMSFrame->horizontalHeader()->setStretchLastSection(true);
  dgMMSFrame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  dgMMSFrame->verticalHeader()->setDefaultSectionSize(kStripRowHeight);
  dgMMSFrame->setShowGrid(false);
  // The current frame is marked by the delegate from the controller's state, not by the view's
  // selection.
  dgMMSFrame->setSelectionMode(QAbstractItemView::NoSelection);
  dgMMSFrame->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The strip and both arrow buttons share this fixed width, so the strip column never changes
  // width.
  dgMMSFrame->setFixedWidth(96);
  dgMMSFrame->setContextMenuPolicy(Qt::CustomContextMenu);
  btnArrowup = new QToolButton(this);
  btnArrowup->setArrowType(Qt::UpArrow);
  btnArrowdown = new QToolButton(this);
  btnArrowdown->setArrowType(Qt::DownArrow);
  for (QToolButton* arrow : {btnArrowup, btnArrowdown}) arrow->setFixedWidth(96);
  PopFrame = new QMenu(this);
  auto* strip_column = new QWidget(this);
  auto* strip_layout = new QVBoxLayout(strip_column);
  strip_layout->setContentsMargins(0, 0, 0, 0);
  strip_layout->setSpacing(2);
  strip_layout->addWidget(btnArrowup);
  // The strip takes all the height between the two arrow buttons.
  strip_layout->addWidget(dgMMSFrame, 1);
  strip_layout->addWidget(btnArrowdown);

  // ----------------------------------------------------------- the editor
  nbEdit = new QStackedWidget(this);
  ScrollBoxMix = new QScrollArea(nbEdit);
  ScrollBoxMix->setObjectName("ScrollBoxMix");
  ScrollBoxMix->setAlignment(Qt::AlignCenter);
  // No parent here; setWidget below hands ownership to the scroll area.
  imgMix = new QLabel;
  imgMix->setPixmap(DrawMix());
  imgMix->setFixedSize(kMixSize);
  ScrollBoxMix->setWidget(imgMix);
  // The whole background across, without a scroll bar, while the window
  // has the room: the splitters give the room to the recipients first.
  ScrollBoxMix->setMinimumWidth(kMixSize.width() + 2 * ScrollBoxMix->frameWidth());
  // Positioned absolutely on the backdrop: x=38 to 214 and y=64 to 208, inside the screen region.
  auto* pnlImgSelect = new QWidget(imgMix);
  pnlImgSelect->setGeometry(QRect(QPoint(38, 64), kPictureSize));
  ImgSelect = new QLabel(pnlImgSelect);
  ImgSelect->setObjectName("ImgSelect");
  ImgSelect->setGeometry(QRect(QPoint(0, 0), kPictureSize));
  ImgSelect->setAlignment(Qt::AlignCenter);
  ImgSelect->setToolTip(QStringLiteral("插入图片"));
  ImgSelect->setCursor(Qt::PointingHandCursor);
  ImgSelect->setContextMenuPolicy(Qt::CustomContextMenu);
  MemoText = new QPlainTextEdit(imgMix);
  MemoText->setObjectName("MemoText");
  // Starts 6 pixels under the picture: 64+144+6 = 214, and runs 120 pixels down to 334.
  MemoText->setGeometry(38, 64 + kPictureSize.height() + 6, kPictureSize.width(), 120);
  MemoText->setToolTip(QStringLiteral("文字录入，最多300字"));
  auto* pnlSound = new QWidget(imgMix);
  // Starts at 214+120+6 = 340 and ends at 380, which is still above the screen's bottom edge at
  // 386.
  pnlSound->setGeometry(38, 64 + kPictureSize.height() + 6 + 120 + 6, kPictureSize.width(), 40);
  pnlSound->setAutoFillBackground(true);
  auto* sound = new QHBoxLayout(pnlSound);
  sound->setContentsMargins(4, 2, 4, 2);
  imgMusic = new QLabel(pnlSound);
  imgMusic->setPixmap(ImagesOrDrawn(dir, "MusicBack.png", DrawMusic));
  imgMusic->setCursor(Qt::PointingHandCursor);
  imgMusic->setContextMenuPolicy(Qt::CustomContextMenu);
  lbAddMusic = new QLabel(QString::fromUtf8(kMmsAddMusicText), pnlSound);
  lbAddMusic->setObjectName("lbAddMusic");
  lbAddMusic->setCursor(Qt::PointingHandCursor);
  btnMusicPlay = new QToolButton(pnlSound);
  btnMusicPlay->setObjectName("btnMusicPlay");
  btnMusicPlay->setAutoRaise(true);
  btnMusicStop = new QToolButton(pnlSound);
  btnMusicStop->setObjectName("btnMusicStop");
  btnMusicStop->setAutoRaise(true);
  // The stop icon is set once. The play button's icon changes with the music state in Refresh.
  btnMusicStop->setIcon(ImagesOrDrawn(dir, "StopNew.png", [] { return DrawButton('s'); }));
  sound->addWidget(imgMusic);
  sound->addWidget(lbAddMusic, 1);
  sound->addWidget(btnMusicPlay);
  sound->addWidget(btnMusicStop);
  imgDefault = new QLabel(nbEdit);
  imgDefault->setAlignment(Qt::AlignCenter);
  // Without a file of that name, the default page shows the same drawn phone as the editor.
  imgDefault->setPixmap(ImagesOrDrawn(dir, "defaultBack.png", DrawMix));
  nbEdit->addWidget(ScrollBoxMix);  // "pgMix"
  nbEdit->addWidget(imgDefault);    // "Default"

  splEditor = new QSplitter(Qt::Horizontal, this);
  splEditor->addWidget(strip_column);
  splEditor->addWidget(nbEdit);
  // Extra width goes to the editor, not the strip column.
  splEditor->setStretchFactor(1, 1);
  splEditor->setChildrenCollapsible(false);

  // ----------------------------------------------------------- the status
  auto* Label4 = new QLabel(QStringLiteral("当前帧："), this);
  lbFrameSize = new QLabel(this);
  lbFrameSize->setObjectName("lbFrameSize");
  lbFrameNo = new QLabel(this);
  lbFrameNo->setObjectName("lbFrameNo");
  auto* Label5 = new QLabel(QStringLiteral("彩信大小："), this);
  lbMMSSize = new QLabel(this);
  lbMMSSize->setObjectName("lbMMSSize");
  lbInfo = new QLabel(this);
  lbInfo->setObjectName("lbInfo");
  btnSend = Button("立即发送", this);
  btnSend->setObjectName("btnSend");
  btnSendByTime = Button("定时发送", this);
  btnSendByTime->setObjectName("btnSendByTime");
  // In the form and never shown.
  btnBrowse = Button("彩信预览", this);
  btnBrowse->setVisible(false);
  // Hidden until the controller reports a send in progress.
  ProBarSend = new QProgressBar(this);
  ProBarSend->setObjectName("ProBarSend");
  ProBarSend->setVisible(false);
  ProBarSend->setMaximumHeight(16);

  // ----------------------------------------------------------- the layout
  auto* content = new QWidget(this);
  auto* title_row = new QHBoxLayout;
  title_row->addWidget(lbMMSTitle);
  title_row->addWidget(edtMMSTitle, 1);
  auto* tools = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{btnInsertImg, btnInsertMisc, btnDelete, btnNew, btnNewFrame,
                                                    btnMMSExport}) {
    tools->addWidget(w);
  }
  // btnDelete is a QToolButton and is left at its own size.
  for (QPushButton* b : {btnInsertImg, btnInsertMisc, btnNew, btnNewFrame, btnMMSExport}) FitToCaption(b);
  tools->addStretch();
  auto* status = new QHBoxLayout;
  status->addWidget(Label4);
  status->addWidget(lbFrameSize);
  status->addSpacing(12);
  status->addWidget(lbFrameNo);
  status->addStretch();
  status->addWidget(Label5);
  status->addWidget(lbMMSSize);
  auto* content_layout = new QVBoxLayout(content);
  content_layout->addLayout(title_row);
  content_layout->addLayout(tools);
  content_layout->addWidget(splEditor, 1);
  content_layout->addLayout(status);
  auto* send_row = new QHBoxLayout;
  send_row->addWidget(lbInfo, 1);
  send_row->addWidget(btnBrowse);
  send_row->addWidget(btnSend);
  send_row->addWidget(btnSendByTime);
  content_layout->addLayout(send_row);
  content_layout->addWidget(ProBarSend);
  cxpgEdit = new QTabWidget(this);
  cxpgEdit->setObjectName("cxpgEdit");
  cxpgEdit->addTab(content, QString());
  // The tab starts with a 38 KB limit in its caption; ShowPage replaces this with the controller's
  // own limit.
  SetSizeLimitKB(38);

  pnlWeb = new QWidget(this);
  pnlWeb->setObjectName("pnlWeb");
  auto* web_layout = new QVBoxLayout(pnlWeb);
  web_layout->setContentsMargins(0, 0, 0, 0);
  // The material panel is optional. Without it pnlWeb is hidden and cxSplitter2 gives the editor
  // all the room.
  if (services_.MaterialPanel) wbMaterial = services_.MaterialPanel(pnlWeb);
  if (wbMaterial) {
    web_layout->addWidget(wbMaterial);
  } else {
    pnlWeb->setVisible(false);
  }
  cxSplitter2 = new QSplitter(Qt::Horizontal, this);
  cxSplitter2->setObjectName("cxSplitter2");
  cxSplitter2->addWidget(cxpgEdit);
  cxSplitter2->addWidget(pnlWeb);
  cxSplitter2->setStretchFactor(0, 1);
  // These sizes act as proportions until the splitter is laid out at its real width.
  cxSplitter2->setSizes({1000, kMaterialWidth});
  // At the main window's first size the frame editor takes nearly all the
  // room: the material panel keeps a column, never folded away unseen.
  cxSplitter2->setChildrenCollapsible(false);
  // Together with the non-collapsible splitter, this keeps at least 150 pixels for the material
  // panel.
  pnlWeb->setMinimumWidth(kMaterialMinWidth);
  cxSplitter1 = new QSplitter(Qt::Horizontal, this);
  cxSplitter1->setObjectName("cxSplitter1");
  cxSplitter1->addWidget(PCSMSLog);
  cxSplitter1->addWidget(cxSplitter2);
  cxSplitter1->setStretchFactor(1, 1);
  cxSplitter1->setChildrenCollapsible(false);
  // Opens the recipient tab wide. Before layout, the sizes sum to 0, so RecipientsNarrow assumes a
  // total of 1000.
  RecipientsNarrow(false);
  // A double click on the splitter closes and opens it, as the form's
  // splitter button did.
  cxSplitter1->handle(1)->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(cxSplitter1);

  // ------------------------------------------------------------ the wiring
  connect(edtMMSTitle, &QLineEdit::textEdited, this, [this](const QString& text) {
    controller_->SetTitle(text.toStdString());
  });
  connect(btnInsertImg, &QPushButton::clicked, this, [this] { InsertImage(); });
  connect(btnInsertMisc, &QPushButton::clicked, this, [this] { InsertMusic(); });
  // Both the button's main part and the menu's first item delete the current frame.
  connect(btnDelete, &QToolButton::clicked, this, [this] { controller_->DeleteFrame(); });
  popDeleteFrame->addAction(QStringLiteral("删除当前帧"), this, [this] { controller_->DeleteFrame(); });
  popDeleteFrame->addAction(QStringLiteral("删除图片"), this, [this] { controller_->DeletePicture(); });
  popDeleteFrame->addAction(QStringLiteral("删除文字"), this, [this] { controller_->DeleteText(); });
  popDeleteFrame->addAction(QStringLiteral("删除音乐"), this, [this] { controller_->DeleteMusic(); });
  connect(btnNew, &QPushButton::clicked, this, [this] { controller_->NewMessage(); });
  connect(btnNewFrame, &QPushButton::clicked, this, [this] { controller_->NewFrame(); });
  popMMSBack->addAction(QStringLiteral("导出彩信到本地"), this, [this] { ExportMessage(); });
  popMMSBack->addAction(QStringLiteral("导入本地彩信文件"), this, [this] { ImportMessage(); });
  connect(btnArrowup, &QToolButton::clicked, this, [this] { controller_->MoveStrip(-1); });
  connect(btnArrowdown, &QToolButton::clicked, this, [this] { controller_->MoveStrip(+1); });
  // Any row is passed on, including empty rows past the last frame; the controller decides what
  // such a click does.
  connect(dgMMSFrame, &QTableView::clicked, this, [this](const QModelIndex& index) {
    controller_->ClickStrip(index.row());
  });
  PopFrame->addAction(QStringLiteral("前一页"), this, [this] { controller_->MoveStrip(-1); });
  PopFrame->addAction(QStringLiteral("后一页"), this, [this] { controller_->MoveStrip(+1); });
  PopFrame->addAction(QStringLiteral("新彩信"), this, [this] { controller_->NewMessage(); });
  PopFrame->addSeparator();
  PopFrame->addAction(QStringLiteral("删除当前帧"), this, [this] { controller_->DeleteFrame(); });
  connect(dgMMSFrame, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopFrame->popup(dgMMSFrame->viewport()->mapToGlobal(at)); });
  auto* popImage = new QMenu(this);
  popImage->addAction(QStringLiteral("加载图片"), this, [this] { InsertImage(); });
  popImage->addAction(QStringLiteral("删除图片"), this, [this] { controller_->DeletePicture(); });
  connect(ImgSelect, &QWidget::customContextMenuRequested, this,
          [this, popImage](const QPoint& at) { popImage->popup(ImgSelect->mapToGlobal(at)); });
  auto* popMusic = new QMenu(this);
  popMusic->addAction(QStringLiteral("插入音乐"), this, [this] { InsertMusic(); });
  popMusic->addAction(QStringLiteral("删除音乐"), this, [this] { controller_->DeleteMusic(); });
  connect(imgMusic, &QWidget::customContextMenuRequested, this,
          [this, popMusic](const QPoint& at) { popMusic->popup(imgMusic->mapToGlobal(at)); });
  // Refresh's setPlainText also fires textChanged; the refreshing_ flag keeps that from writing
  // the same text back to the controller.
  connect(MemoText, &QPlainTextEdit::textChanged, this, [this] {
    if (!refreshing_) controller_->SetFrameText(MemoText->toPlainText().toStdString());
  });
  connect(btnMusicPlay, &QToolButton::clicked, this, [this] { controller_->PlayPause(); });
  connect(btnMusicStop, &QToolButton::clicked, this, [this] { controller_->StopMusic(); });
  connect(btnSend, &QPushButton::clicked, this, [this] { controller_->SendNow(); });
  connect(btnSendByTime, &QPushButton::clicked, this, [this] { controller_->SendByTime(); });
  // A click on the picture, the ring tone's picture or its label chooses a file.
  ImgSelect->installEventFilter(this);
  imgMusic->installEventFilter(this);
  lbAddMusic->installEventFilter(this);

  // Wired last, then one Refresh fills every widget from the controller's state.
  controller_->OnChanged = [this] { Refresh(); };
  Refresh();
}

TfrmKZMMSSend::~TfrmKZMMSSend() {
  // The controller's callbacks reach into the window: it goes first.
  if (controller_) controller_->OnChanged = nullptr;
  controller_.reset();
}

// A double click on cxSplitter1's handle toggles the recipient width. A left-button release on the
// picture, the ring tone's picture or its label opens a file chooser. Each of these is consumed by
// returning true; every other event goes to the base class.
bool TfrmKZMMSSend::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && watched == cxSplitter1->handle(1)) {
    RecipientsNarrow(!recipients_narrow_);
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == ImgSelect) {
      InsertImage();
      return true;
    }
    if (watched == imgMusic || watched == lbAddMusic) {
      InsertMusic();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The recipient tree starts loading only on the first show. The size limit and widgets are
// refreshed on every call.
void TfrmKZMMSSend::ShowPage() {
  show();
  if (!shown_) {
    shown_ = true;
    Recipients->StartTreeLoad();
  }
  SetSizeLimitKB(controller_->SizeLimitKB());
  Refresh();
}

// Once shown, the scroll areas have real sizes, so resizeEvent(nullptr) can centre the backdrop.
// The null event skips the base handler.
void TfrmKZMMSSend::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  resizeEvent(nullptr);
}

// The tab gets at least 260 pixels, or its own least width if that is wider, plus 106 when open.
// For example, with a 200-pixel least width and no layout yet: total = 1000, narrow gives 260/740
// and open gives 366/634. With a 300-pixel least width, open gives 406/594.
void TfrmKZMMSSend::RecipientsNarrow(bool narrow) {
  recipients_narrow_ = narrow;
  const QList<int> sizes = cxSplitter1->sizes();
  // Before layout the sizes sum to 0, so 1000 stands in as the total to share.
  const int total = std::max(sizes.value(0) + sizes.value(1), 1000);
  const int least = std::max(kRecipientsNarrow, PCSMSLog->minimumSizeHint().width());
  const int left = narrow ? least : least + kRecipientsWider;
  cxSplitter1->setSizes({left, std::max(total - left, 0)});
}

void TfrmKZMMSSend::resizeEvent(QResizeEvent* event) {
  if (event) QWidget::resizeEvent(event);
  // Half the excess of a background larger than its view.
  for (QScrollBar* bar : {ScrollBoxMix->horizontalScrollBar(), ScrollBoxMix->verticalScrollBar()}) {
    // For example, a 440-pixel-high backdrop in a view whose scroll bar maximum is 240 scrolls to
    // 120, showing the middle of the phone.
    bar->setValue(bar->maximum() / 2);
  }
}

// The edit tab's caption carries the per-message size limit in KB.
void TfrmKZMMSSend::SetSizeLimitKB(int kb) { cxpgEdit->setTabText(0, QStringLiteral("彩信内容(%1k/条)").arg(kb)); }

// The injected box, if any, is used in place of the shared MsgBox. Callers treat a return of 1 as
// yes.
int TfrmKZMMSSend::Ask(const QString& text, int preset, int icon) {
  if (services_.MsgBox) return services_.MsgBox(this, text, preset, icon);
  return MsgBox(text, preset, icon, 0, this);
}

// An empty result means the user cancelled; every caller checks for that before acting.
QString TfrmKZMMSSend::Choose(const QString& filter, bool save) {
  if (services_.ChooseFile) return services_.ChooseFile(this, filter, save);
  if (save) return QFileDialog::getSaveFileName(this, QString(), QString(), filter);
  return QFileDialog::getOpenFileName(this, QString(), QString(), filter);
}

void TfrmKZMMSSend::InsertImage() {
  // Repeats the check Refresh makes when disabling the tools, because the picture and music clicks
  // arrive through the event filter and context menus, not through disabled buttons.
  if (controller_->Busy() || controller_->HeldForSend()) return;
  const QString file = Choose(QStringLiteral("All (*.gif *.jpg *.jpeg *.bmp);;GIF Image (*.gif);;JPEG Image File "
                                             "(*.jpg);;JPEG Image File (*.jpeg);;Bitmaps (*.bmp)"),
                              false);
  if (!file.isEmpty()) controller_->AddImageFile(file.toStdString());
}

void TfrmKZMMSSend::InsertMusic() {
  if (controller_->Busy() || controller_->HeldForSend()) return;
  const QString file = Choose(QStringLiteral("MIDI 文件 (*.mid)"), false);
  if (!file.isEmpty()) controller_->AddMusicFile(file.toStdString());
}

void TfrmKZMMSSend::ExportMessage() {
  // Export needs CanExport as well as an idle controller.
  if (controller_->Busy() || !controller_->CanExport()) return;
  QString file = Choose(QStringLiteral("EMS Files (*.ems)"), true);
  if (file.isEmpty()) return;
  // A name with no suffix gets ".ems": "out" becomes "out.ems", while "out.bin" is kept as it is.
  if (QFileInfo(file).suffix().isEmpty()) file += ".ems";
  controller_->ExportTo(file.toStdString());
}

void TfrmKZMMSSend::ImportMessage() {
  if (controller_->Busy() || controller_->HeldForSend()) return;
  const QString file = Choose(QStringLiteral("EMS Files (*.ems)"), false);
  if (!file.isEmpty()) controller_->ImportFrom(file.toStdString());
}

// Sets every widget from the controller's state. refreshing_ stays true throughout so that text
// signals do not write back.
void TfrmKZMMSSend::Refresh() {
  if (!controller_) return;
  refreshing_ = true;
  const TKZMMSSendController& c = *controller_;
  // From a send's first check until it has ended, the message stays as it
  // was checked (the page empties it after a success); the recipients wait
  // for the checks only, as the job keeps its own list.
  const bool checking = c.FormLocked();
  const bool held = c.SendBusy();
  for (QWidget* w : std::initializer_list<QWidget*>{btnInsertImg, btnInsertMisc, btnDelete, btnNew, btnNewFrame,
                                                    btnMMSExport}) {
    // The tools are off while the controller is busy or holds the message for a send.
    w->setEnabled(!c.Busy() && !held);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{dgMMSFrame, btnArrowup, btnArrowdown}) {
    // The strip and its arrows are off while the controller is busy or while the send's checks
    // run.
    w->setEnabled(!c.Busy() && !checking);
  }
  // While held, the title and text are made read-only rather than disabled, so they stay readable.
  edtMMSTitle->setReadOnly(held);
  MemoText->setReadOnly(held);
  PCSMSLog->setEnabled(!checking);
  // A send also waits for the list's own work (a ticked group's numbers).
  const bool idle = !c.SendBusy() && !c.Busy() && !(Recipients && Recipients->List().Busy());
  btnSend->setEnabled(idle);
  btnSendByTime->setEnabled(idle);
  lbInfo->setText(Q(c.InfoText().empty() ? panel_status_ : c.InfoText()));
  const bool sending = c.Sending();
  ProBarSend->setVisible(sending);
  if (sending) {
    // QProgressBar takes int, so both values are clamped; a maximum of 3,000,000,000 becomes
    // 2,147,483,647.
    ProBarSend->setRange(0, static_cast<int>(std::min<long long>(c.SendMaximum(), INT32_MAX)));
    ProBarSend->setValue(static_cast<int>(std::min<long long>(c.SendPosition(), INT32_MAX)));
  }
  // The text is set only when it differs, so the cursor is left alone while the user types.
  if (edtMMSTitle->text().toStdString() != c.Title()) edtMMSTitle->setText(Q(c.Title()));
  const TFrameMixSingle* frame = c.CurrentMix();
  nbEdit->setCurrentIndex(c.Frames().Count() > 0 ? 0 : 1);
  const std::string text = frame && frame->Text() ? frame->Text()->Text() : std::string();
  // Compared first for the same reason. After a real replacement the cursor moves to the end.
  if (MemoText->toPlainText().toStdString() != text) {
    MemoText->setPlainText(Q(text));
    MemoText->moveCursor(QTextCursor::End);
  }
  ShowPicture();
  lbAddMusic->setText(Q(c.MusicLabel()));
  const TMusicState music = c.MusicState();
  // With no music, the play and stop buttons are hidden.
  btnMusicPlay->setVisible(music != TMusicState::None);
  btnMusicStop->setVisible(music != TMusicState::None);
  btnMusicPlay->setIcon(music == TMusicState::Playing
                            ? ImagesOrDrawn(services_.ProgramDir, "PauseNew.png", [] { return DrawButton('u'); })
                            : ImagesOrDrawn(services_.ProgramDir, "PlayNew.png", [] { return DrawButton('p'); }));
  btnMusicPlay->setToolTip(music == TMusicState::Playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
  lbFrameSize->setText(Q(c.FrameSizeText()));
  lbFrameNo->setText(Q(c.FrameNoText()));
  lbMMSSize->setText(Q(c.MessageSizeText()));
  strip_->Refresh();
  // With selection turned off, this moves only the view's current cell to the strip row.
  dgMMSFrame->setCurrentIndex(strip_->index(c.StripRow(), 0));
  // The delegate reads the controller directly, so the viewport is repainted explicitly.
  dgMMSFrame->viewport()->update();
  refreshing_ = false;
}

// Redraws only when the picture pointer or its bytes change. The one exception is when there is no
// picture and the label's pixmap is null; that forces the placeholder, including on the first
// call, when the cached values already match an empty frame.
void TfrmKZMMSSend::ShowPicture() {
  const TFrameMixSingle* frame = controller_->CurrentMix();
  const TFramePicture* picture = frame ? frame->Picture() : nullptr;
  const std::string bytes = picture ? picture->Data() : std::string();
  if (picture == shown_picture_ && bytes == shown_bytes_ && (picture || !ImgSelect->pixmap().isNull())) return;
  shown_picture_ = picture;
  shown_bytes_ = bytes;
  // The movie reads from movie_bytes_, so it is detached and deleted before the buffer is closed.
  if (movie_) {
    ImgSelect->setMovie(nullptr);
    delete movie_;
    movie_ = nullptr;
  }
  movie_bytes_.close();
  if (!picture) {
    ImgSelect->setPixmap(ImagesOrDrawn(services_.ProgramDir, "NewMMS.bmp", DrawNewMms));
    return;
  }
  if (picture->GetGraphicClass() == TGraphicClass::Gif) {
    // The buffer keeps its own copy of the GIF bytes for as long as the movie plays.
    movie_bytes_.setData(QByteArray::fromStdString(bytes));
    movie_bytes_.open(QIODevice::ReadOnly);
    movie_ = new QMovie(&movie_bytes_, "gif", this);
    ImgSelect->setMovie(movie_);
    movie_->start();
    return;
  }
  // A picture larger than 176x144 is scaled down with its aspect ratio kept: 352x200 becomes
  // 176x100. Smaller pictures are shown at their own size.
  const QImage image = ImageOf(picture->GetCurrentGraphic());
  ImgSelect->setPixmap(QPixmap::fromImage(
      image.width() > kPictureSize.width() || image.height() > kPictureSize.height()
          ? image.scaled(kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
          : image));
}

}  // namespace quillon
