/*
 * Builds the head-image crop dialog: a fixed-size scrolled view of the picture with a draggable
 * selection frame over it, a preview of the cut-out, and buttons that zoom, rotate, fit, restore
 * or load the picture. All picture state lives in the THeadImageCrop member crop_; the widgets
 * forward input to it and redraw from it. Steps that make new pictures go through RunStep, which
 * runs them on a worker thread against a copy of crop_. The copy is swapped back in on the window
 * thread, and the controls stay disabled in between. Refresh reapplies the whole state to the
 * widgets and RefreshFrame only the frame and preview, while dragging and scrolling change crop_
 * directly.
 */
#include "pages/ui_edit_head_image.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/desktop.h"

namespace quillon {
namespace {

// One enlarge multiplies the picture by 1.1 and one shrink by 0.9; for example, 1000 x 800 becomes
// 1100 x 880 after one enlarge.
constexpr double kLarger = 1.1;   // "放大"
constexpr double kSmaller = 0.9;  // "缩小"

// The shown picture inside the scrolled area: at least as large as the view,
// the picture centred along an axis it does not fill.
class TCropPictureWidget : public QWidget {
 public:
  // Holds a reference to the dialog's crop_, so each paint draws whatever state crop_ holds at
  // that moment.
  TCropPictureWidget(const THeadImageCrop& crop, QWidget* parent) : QWidget(parent), crop_(crop) {
    // Opaque painting, because paintEvent fills every exposed pixel itself and Qt need not erase
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgb(kCropBackground));
    const QImage& shown = crop_.Shown();
    if (shown.isNull()) return;
    // This offset centres a picture smaller than the view: a 50 x 50 picture in a 383 x 298 view
    // is drawn at (166, 124). A larger picture gets 0, because Refresh then makes the widget as
    // large as the picture.
    const QPoint at(std::max(0, (kCropViewWidth - shown.width()) / 2), std::max(0, (kCropViewHeight - shown.height()) / 2));
    // Only the exposed part: a zoomed picture is tens of megabytes.
    const QRect part = event->rect().translated(-at) & shown.rect();
    // part is in picture coordinates, and adding at maps it back to widget coordinates.
    painter.drawImage(part.topLeft() + at, shown, part);
  }

 private:
  const THeadImageCrop& crop_;
};

// The dotted maroon frame over the view, which the user drags.
class TCropFrameWidget : public QWidget {
 public:
  // Set by the dialog. A press reports the point in the frame's own coordinates and a move reports
  // it in the view's, because the drag needs both the grab offset and the pointer's place in the
  // view.
  std::function<void(QPoint in_frame)> OnPress;
  std::function<void(QPoint in_view)> OnMove;
  std::function<void()> OnRelease;

  explicit TCropFrameWidget(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::SizeAllCursor);
    // No background fill, so only the dotted outline covers the picture and the inside shows
    // through.
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(QPen(QColor(128, 0, 0), 1, Qt::DotLine));
    // Shrunk by one pixel so the pen's right and bottom edges fall inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && OnPress) OnPress(event->position().toPoint());
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // Moves carry no button check. With mouse tracking off they arrive only while a button is
    // held, and OnMove ignores them unless a drag has begun.
    if (OnMove) OnMove(mapToParent(event->position().toPoint()));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && OnRelease) OnRelease();
  }
};

QString ChooseCropFile(QWidget* parent) {
  return QFileDialog::getOpenFileName(
      parent, QString(), QString(),
      QStringLiteral("All (*.png *.jpg *.jpeg *.bmp);;png Image (*.png);;JPEG Image File (*.jpg *.jpeg);;"
                     "Bitmaps (*.bmp)"));
}

// Auto-default is off so that Return does not press whichever button happens to have focus.
QPushButton* Button(const char* text, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// ChooseFile starts as the file dialog but is a public member that can be replaced, as the tests
// do to load fixed paths.
Tfrm_UI_EditHeadImage::Tfrm_UI_EditHeadImage(QWidget* parent) : QDialog(parent), ChooseFile(ChooseCropFile) {
  setWindowTitle(QString::fromStdString(crop_.Caption()));
  setModal(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor::fromRgb(kCropBackground));
  setPalette(colours);
  setAutoFillBackground(true);

  Label1 = new QLabel(QStringLiteral("您可以拖动线框，选中部分将为自定义头像。"), this);

  ScrollBoxShow = new QScrollArea(this);
  ScrollBoxShow->setObjectName("ScrollBoxShow");
  ScrollBoxShow->setFrameShape(QFrame::NoFrame);
  // Bars always shown, so that the view is the same 383 x 298 whether the
  // picture fits or not.
  ScrollBoxShow->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ScrollBoxShow->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The bar extent comes from the style, so the area is sized to keep the view itself at exactly
  // kCropViewWidth by kCropViewHeight.
  const int bar = ScrollBoxShow->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrollBoxShow);
  ScrollBoxShow->setFixedSize(kCropViewWidth + bar, kCropViewHeight + bar);
  ScrollBoxShow->viewport()->setAutoFillBackground(true);
  ScrollBoxShow->viewport()->setPalette(colours);
  // Created without a parent; setWidget makes the scroll area its owner.
  showImg = new TCropPictureWidget(crop_, nullptr);
  showImg->setObjectName("showImg");
  showImg->setFixedSize(kCropViewWidth, kCropViewHeight);
  ScrollBoxShow->setWidget(showImg);
  // The frame is a child of the viewport, not of the scrolled picture, so scrolling moves the
  // picture under a frame that stays put in the view.
  auto* frame = new TCropFrameWidget(ScrollBoxShow->viewport());
  frame->setObjectName("shpSel");
  shpSel = frame;
  frame->OnPress = [this](QPoint in_frame) {
    // No drag starts during a step, because the step's result replaces crop_ when it arrives and
    // would discard the drag.
    if (!busy_) crop_.BeginDrag(in_frame);
  };
  frame->OnMove = [this](QPoint in_view) {
    if (!crop_.Dragging()) return;
    crop_.DragTo(in_view);
    // While dragging only the frame moves; the preview is cut once, on release, through
    // RefreshFrame.
    shpSel->move(crop_.Selection().topLeft());
  };
  frame->OnRelease = [this] {
    if (!crop_.Dragging()) return;
    crop_.EndDrag();
    RefreshFrame();
  };
  // Any change to either bar ends in Scrolled, including the setValue calls in Refresh, which
  // refreshing_ screens out.
  connect(ScrollBoxShow->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { Scrolled(); });
  connect(ScrollBoxShow->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Scrolled(); });

  Label2 = new QLabel(QStringLiteral("预览："), this);
  auto* preview_panel = new QFrame(this);
  // Two pixels wider and taller than the preview for the one-pixel box border on each side, with
  // PreviewImg placed at (1, 1) inside it.
  preview_panel->setFixedSize(kCropPreviewSize + 2, kCropPreviewSize + 2);
  preview_panel->setFrameShape(QFrame::Box);
  QPalette white = preview_panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  preview_panel->setPalette(white);
  preview_panel->setAutoFillBackground(true);
  PreviewImg = new QLabel(preview_panel);
  PreviewImg->setObjectName("PreviewImg");
  PreviewImg->setGeometry(1, 1, kCropPreviewSize, kCropPreviewSize);
  PreviewImg->setAlignment(Qt::AlignCenter);

  btnInsertImg = Button("浏览...", this);
  btnZoomOut = Button("放大", this);
  btnZoomIn = Button("缩小", this);
  btnTurn = Button("旋转", this);
  btnAutosize = Button("自适应", this);
  btnOldImg = Button("原图", this);
  cboSize = new QComboBox(this);
  for (const TCropSize& size : kCropSizes) cboSize->addItem(QString::fromUtf8(size.Text));
  cboSize->setCurrentIndex(kDefaultCropSize);
  btnOK = Button("确  定", this);
  btnCancel = Button("取 消", this);

  auto* tools = new QVBoxLayout;
  tools->addWidget(Label2);
  tools->addWidget(preview_panel);
  tools->addSpacing(8);
  tools->addWidget(cboSize);
  for (QPushButton* b : {btnInsertImg, btnZoomOut, btnZoomIn, btnTurn, btnAutosize, btnOldImg}) tools->addWidget(b);
  tools->addStretch();
  auto* middle = new QHBoxLayout;
  middle->addWidget(ScrollBoxShow);
  middle->addLayout(tools);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(btnOK);
  bottom->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addLayout(middle);
  layout->addLayout(bottom);
  // The dialog takes its layout's size hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnZoomOut, &QPushButton::clicked, this, [this] { RunStep([](THeadImageCrop& c) { c.Zoom(kLarger); }); });
  connect(btnZoomIn, &QPushButton::clicked, this, [this] { RunStep([](THeadImageCrop& c) { c.Zoom(kSmaller); }); });
  connect(btnTurn, &QPushButton::clicked, this, [this] { RunStep([](THeadImageCrop& c) { c.Rotate(); }); });
  connect(btnAutosize, &QPushButton::clicked, this, [this] { RunStep([](THeadImageCrop& c) { c.Fit(); }); });
  connect(btnOldImg, &QPushButton::clicked, this, [this] { RunStep([](THeadImageCrop& c) { c.Original(); }); });
  // A new frame size needs no worker step: crop_ is changed at once and only the frame and preview
  // are redrawn.
  connect(cboSize, &QComboBox::currentIndexChanged, this, [this](int index) {
    crop_.SetSizeIndex(index);
    RefreshFrame();
  });
  connect(btnInsertImg, &QPushButton::clicked, this, [this] {
    // An empty name, from a cancelled chooser or no chooser at all, starts no step and leaves the
    // picture as it is.
    const QString file = ChooseFile ? ChooseFile(this) : QString();
    if (!file.isEmpty()) LoadFile(file);
  });
  // The tests expect kResultOk to come out of exec as 1 and kResultCancel as 2.
  connect(btnOK, &QPushButton::clicked, this, [this] { done(kResultOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(kResultCancel); });
  Refresh();
}

Tfrm_UI_EditHeadImage::~Tfrm_UI_EditHeadImage() {
  // Waits for a step still running, because its lambda uses this.
  if (worker_.joinable()) worker_.join();
}

// Escape and closing the window both reach reject, so they give kResultCancel just like the Cancel
// button.
void Tfrm_UI_EditHeadImage::reject() { done(kResultCancel); }

void Tfrm_UI_EditHeadImage::LoadFile(const QString& file) {
  // The name is converted to a std::string when the step is built, so the worker never touches the
  // QString.
  RunStep([file = file.toStdString()](THeadImageCrop& c) { c.LoadFile(file); });
}

void Tfrm_UI_EditHeadImage::RunStep(std::function<void(THeadImageCrop&)> step) {
  // A second step while one is running is dropped, not queued.
  if (busy_) return;
  SetBusy(true);
  // The previous worker posted its result before busy_ was cleared, so this join waits at most for
  // its thread to finish returning.
  if (worker_.joinable()) worker_.join();
  // The copy shares the pictures; the step makes new ones and only reads
  // the shared ones, as the window does while it paints them.
  worker_ = std::jthread([this, state = crop_, step = std::move(step)]() mutable {
    // The step changes only the copy, so crop_ stays as it was for painting while the step runs.
    step(state);
    // The result is posted to this object's thread, and crop_ is replaced only there. After that
    // the controls come back, and StepDone tells any waiter that the new state is shown.
    QMetaObject::invokeMethod(
        this,
        [this, state = std::move(state)]() mutable {
          crop_ = std::move(state);
          SetBusy(false);
          Refresh();
          emit StepDone();
        },
        Qt::QueuedConnection);
  });
}

void Tfrm_UI_EditHeadImage::SetBusy(bool busy) {
  busy_ = busy;
  // The scroll area is disabled too, because scrolling and dragging change crop_ directly and the
  // swap-back would overwrite those changes.
  for (QWidget* w : std::initializer_list<QWidget*>{btnInsertImg, btnZoomOut, btnZoomIn, btnTurn, btnAutosize,
                                                    btnOldImg, cboSize, btnOK, ScrollBoxShow}) {
    w->setEnabled(!busy);
  }
  if (busy) {
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
  }
}

void Tfrm_UI_EditHeadImage::Refresh() {
  // refreshing_ stops Scrolled from writing the bar values back into crop_ while they are being
  // set from it.
  refreshing_ = true;
  setWindowTitle(QString::fromStdString(crop_.Caption()));
  const QImage& shown = crop_.Shown();
  // The widget is at least the size of the view: 1100 x 880 after one enlarge of a 1000 x 800
  // picture, but 383 x 298 for a 50 x 50 one.
  showImg->setFixedSize(std::max(shown.width(), kCropViewWidth), std::max(shown.height(), kCropViewHeight));
  // The ranges are set here rather than left to the area, which updates
  // them only once it is shown.
  const QPoint most = crop_.ScrollMaximum(), at = crop_.ScrollPosition();
  ScrollBoxShow->horizontalScrollBar()->setRange(0, most.x());
  ScrollBoxShow->verticalScrollBar()->setRange(0, most.y());
  ScrollBoxShow->horizontalScrollBar()->setValue(at.x());
  ScrollBoxShow->verticalScrollBar()->setValue(at.y());
  showImg->update();
  refreshing_ = false;
  RefreshFrame();
}

void Tfrm_UI_EditHeadImage::RefreshFrame() {
  // The frame geometry comes from crop_ in view coordinates, and raise keeps the frame above the
  // picture widget.
  shpSel->setGeometry(crop_.Selection());
  shpSel->raise();
  const QImage& cut = crop_.CutOut();
  // A cut-out smaller than the preview in both directions is shown at its own size, centred by the
  // label. Any other cut-out is stretched over the preview, so a 240 x 320 cut-out becomes a 120 x
  // 120 pixmap.
  if (cut.isNull()) {
    PreviewImg->clear();
  } else if (cut.width() < kCropPreviewSize && cut.height() < kCropPreviewSize) {
    PreviewImg->setPixmap(QPixmap::fromImage(cut));
  } else {
    StretchBitmapToImage(PreviewImg, cut);
  }
}

void Tfrm_UI_EditHeadImage::Scrolled() {
  if (refreshing_) return;
  // The bar values become crop_'s scroll position, so the fixed frame now covers another part of
  // the picture and the preview is cut again.
  crop_.ScrollTo(ScrollBoxShow->horizontalScrollBar()->value(), ScrollBoxShow->verticalScrollBar()->value());
  RefreshFrame();
}

}  // namespace quillon
