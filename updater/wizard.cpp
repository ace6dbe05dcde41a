/*
 * Builds and runs the update wizard window: a side picture, six pages switched by code, and a
 * bottom panel holding Next and Cancel, drawn by a skin file when one loads. The window keeps no
 * wizard state of its own. TWizardModel holds it, the buttons and links forward clicks to the
 * model, and the model calls back StateChanged, ShowWindow and CloseWindow. StateChanged copies
 * every value the pages show. The constructor builds the widgets, then registers with the model,
 * then loads the skin, because the model's first change notice already writes into the controls.
 * TWizardFactory pairs a model with its window for the update run.
 */
#include "updater/wizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

#include <utility>

#include "core/config/server_config.h"
#include "core/config/server_settings.h"
#include "gui/links.h"
#include "skin/skin_data.h"
#include "skin/skin_form.h"
#include "skin/skin_page_control.h"
#include "skin/skin_panel.h"
#include "skin/skin_edit.h"
#include "skin/skin_progress_bar.h"

namespace quillon::updater {

namespace {

// The wizard last shown by ShowWindow. It is cleared again when that window closes or is
// destroyed, so Current returns null once it has gone.
TdlgWizard* g_current = nullptr;

// The side picture's width and the bottom panel's height; the pages fill
// the rest.
constexpr int kLeftWidth = 150, kPanelHeight = 45;
// The pages' ground, the skin's client colour.
constexpr skin::TColor kClientColor = skin::RGBColor(0xf4, 0xf7, 0xfb);

// Converts UTF-8 text using its explicit length, so the view needs no terminating null.
QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A label that answers a click, drawn as a web link.
class TLinkLabel final : public QLabel {
 public:
  TLinkLabel(const QString& text, QWidget* parent, std::function<void()> click)
      : QLabel(text, parent), click_(std::move(click)) {
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(0x1d, 0x4f, 0x94));
    setPalette(p);
  }

 protected:
  // The click fires only when the left button is released inside the label, so pressing on the
  // link and dragging off it opens nothing; the event is still passed on to QLabel.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click_();
    QLabel::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> click_;
};

// Makes a word-wrapped label pinned top-left at a fixed place. The font is touched only when bold
// or a size is asked for, and a point_size of 0 keeps the inherited size.
QLabel* Label(QWidget* parent, const char* name, const QString& text, QRect place, bool bold = false,
              int point_size = 0) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(place);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (bold || point_size) {
    QFont f = label->font();
    f.setBold(bold);
    if (point_size) f.setPointSize(point_size);
    label->setFont(f);
  }
  return label;
}

}  // namespace

// Pointers to the window's widgets. Each widget is a Qt child of the window, so Qt deletes them
// with it. redtUpdateInfo stays null until the window first shows.
struct TdlgWizard::TControls {
  QWidget* client = nullptr;
  skin::TKZSkinImage* imgLeft = nullptr;
  skin::TKZSkinPageControl* pgUI = nullptr;
  skin::TKZSkinTabSheet* pages[kWizardPageCount] = {};
  QLabel* lblCaption = nullptr;
  skin::TKZSkinRichEdit* redtUpdateInfo = nullptr;
  QLabel* lbTaskName = nullptr;
  skin::TKZSkinProgressBar* BarMain = nullptr;
  skin::TKZSkinProgressBar* BarMain1 = nullptr;
  QProgressBar* barSub = nullptr;
  QLabel* lblUrl = nullptr;
  QLabel* lblUrlF = nullptr;
  QLabel* lblErrInfo = nullptr;
  skin::TKZSkinPanel* SknPnlBottom = nullptr;
  QPushButton* btnNext = nullptr;
  QPushButton* btnCancel = nullptr;
};

// The model is held by reference and must outlive the window. An empty OpenLink is filled with the
// default opener, so LinkClick can call it without a check.
TdlgWizard::TdlgWizard(TWizardModel& model, TWizardOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      model_(model),
      options_(std::move(options)),
      KZSkinData(std::make_unique<skin::TKZSkinData>(this)),
      KZSkinForm1(std::make_unique<skin::TKZSkinForm>(this)),
      controls_(std::make_unique<TControls>()) {
  setObjectName("dlgWizard");
  setWindowTitle(Q(kWizardCaption));
  if (!options_.OpenLink) options_.OpenLink = [](std::string_view url) { return OpenWebLink(url); };
  // Controls come first and registration second, because registering lets the model's change
  // notices reach StateChanged, which writes into every control. FormCreate then resets the model
  // and loads the skin.
  BuildControls();
  model_.SetWindow(this);
  FormCreate();
}

// Unregisters first, so a model that outlives the window, as in TStartWizard, stops calling into
// it.
TdlgWizard::~TdlgWizard() {
  model_.SetWindow(nullptr);
  if (g_current == this) g_current = nullptr;
}

TdlgWizard* TdlgWizard::Current() { return g_current; }

void TdlgWizard::BuildControls() {
  TControls& c = *controls_;
  c.client = new QWidget(this);
  c.client->setObjectName("client");
  c.client->setFixedSize(kWizardClientWidth, kWizardClientHeight);
  // The client area sits inside the window's contents margins, which the
  // skinned frame sets to its border sizes.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(c.client);

  // The side picture takes the left 150 pixels and the bottom panel the last 45 rows. For example,
  // a client of W by H leaves pages of W − 150 by H − 45.
  constexpr int kPagesWidth = kWizardClientWidth - kLeftWidth, kPagesHeight = kWizardClientHeight - kPanelHeight;

  c.imgLeft = new skin::TKZSkinImage(c.client);
  c.imgLeft->setObjectName("imgLeft");
  c.imgLeft->SetSkinData(KZSkinData.get());
  c.imgLeft->SetSkinIDName("imgLeft");
  c.imgLeft->SetStretch(true);
  c.imgLeft->setGeometry(0, 0, kLeftWidth, kPagesHeight);

  // Pages switched by code only: no tabs, no border.
  c.pgUI = new skin::TKZSkinPageControl(c.client);
  c.pgUI->setObjectName("pgUI");
  c.pgUI->SetSkinData(KZSkinData.get());
  c.pgUI->SetSkinIDName("pgUI");
  c.pgUI->SetBorderVisible(false);
  c.pgUI->SetShowShowAccelChar(false);
  c.pgUI->SetColor(kClientColor);
  c.pgUI->setGeometry(kLeftWidth, 0, kPagesWidth, kPagesHeight);
  // Names are indexed by the page constants, so tab sheet i is the one SetActivePageIndex(i) shows
  // for the model's page i.
  static const char* const kPageNames[kWizardPageCount] = {"tsWelCome",  "tsUpdateDetail", "tsProgress",
                                                           "tsNoUpdaye", "tsUpdateOK",     "tsUpdateErr"};
  for (int i = 0; i < kWizardPageCount; ++i) {
    c.pages[i] = new skin::TKZSkinTabSheet(c.pgUI);
    c.pages[i]->setObjectName(kPageNames[i]);
    c.pages[i]->SetTabVisible(false);
    c.pages[i]->SetColor(kClientColor);
  }
  // Content width with an 18-pixel margin on each side, matching the labels' x of 18.
  const int w = kPagesWidth - 36;

  QWidget* p = c.pages[cnsPageWelcome];
  Label(p, "lblWelcomeUpdate", "欢迎使用在线升级", QRect(18, 36, w, 30), true, 14);
  Label(p, "lblUpdateDetail", "本程序可以帮助您升级到最新版Quillon！", QRect(18, 86, w, 44));

  p = c.pages[cnsPageUpdateDetail];
  c.lblCaption = Label(p, "lblCaption", "Quillon添加了如下功能：", QRect(14, 14, kPagesWidth - 28, 20), true);
  Label(p, "lblTIP", "您需要升级后，才可以使用Quillon给您带来的新功能！", QRect(14, 196, kPagesWidth - 28, 40));

  p = c.pages[cnsPageUpdatepg];
  Label(p, "lb_NewVer", "正在安装更新", QRect(18, 30, w, 24), true, 12);
  c.lbTaskName = Label(p, "lbTaskName", "当前更新内容：", QRect(18, 76, w, 20));
  c.BarMain = new skin::TKZSkinProgressBar(p);
  c.BarMain->setObjectName("BarMain");
  c.BarMain->SetSkinData(KZSkinData.get());
  c.BarMain->setGeometry(18, 102, w, 18);
  Label(p, "lblMessage", "", QRect(18, 128, w, 20));
  // Kept hidden, like BarMain1 and barSub below. StateChanged still feeds both extra bars, so
  // showing them needs no other change.
  for (QLabel* hidden : {Label(p, "Label1", "当前进度:", QRect(18, 160, 70, 18)),
                         Label(p, "Label2", "总体进度:", QRect(18, 184, 70, 18))}) {
    hidden->hide();
  }
  c.BarMain1 = new skin::TKZSkinProgressBar(p);
  c.BarMain1->setObjectName("BarMain1");
  c.BarMain1->setGeometry(90, 160, w - 72, 16);
  c.BarMain1->hide();
  c.barSub = new QProgressBar(p);
  c.barSub->setObjectName("barSub");
  c.barSub->setGeometry(90, 184, w - 72, 16);
  c.barSub->hide();

  // Each link label shows the configured web site as its text and calls LinkClick when clicked.
  // Both result pages use one.
  auto link = [this](QWidget* page, const char* name, QRect place) {
    auto* label = new TLinkLabel(Q(options_.WebSite), page, [this] { LinkClick(); });
    label->setObjectName(name);
    label->setGeometry(place);
    return label;
  };
  p = c.pages[cnsPageNoUpdate];
  Label(p, "lblOKCaption", "感谢使用Quillon在线升级", QRect(18, 36, w, 26), true, 12);
  Label(p, "lblNoUpdate", "目前没有最新产品的更新。", QRect(18, 80, w, 20));
  Label(p, "lblWelcome", "欢迎访问：", QRect(18, 116, w, 20));
  c.lblUrl = link(p, "lblUrl", QRect(18, 138, w, 20));
  Label(p, "lblWelcome2", "关注我们产品的最新动态。", QRect(18, 160, w, 20));

  p = c.pages[cnsPageUpdateOK];
  Label(p, "lblUpdateSuccess", Q(kUpdateSuccessText), QRect(18, 36, w, 26), true, 12);
  Label(p, "Label3", "欢迎访问：", QRect(18, 96, w, 20));
  c.lblUrlF = link(p, "lblUrlF", QRect(18, 118, w, 20));
  Label(p, "Label5", "关注我们产品的最新动态。", QRect(18, 140, w, 20));

  p = c.pages[cnsPageUpdateErr];
  Label(p, "lblUpdateErrTitle", "升级出错提示", QRect(18, 36, w, 26), true, 12);
  Label(p, "lblUpdateInfo", "更新程序由于如下原因升级失败，\n请点击“确定”终止本程序。", QRect(18, 76, w, 40));
  c.lblErrInfo = Label(p, "lblErrInfo", "", QRect(18, 124, w, 60));
  QPalette red = c.lblErrInfo->palette();
  red.setColor(QPalette::WindowText, QColor(0xb0, 0x20, 0x20));
  c.lblErrInfo->setPalette(red);

  c.SknPnlBottom = new skin::TKZSkinPanel(c.client);
  c.SknPnlBottom->setObjectName("SknPnlBottom");
  c.SknPnlBottom->SetSkinData(KZSkinData.get());
  c.SknPnlBottom->SetSkinIDName("SknPnlBottom");
  c.SknPnlBottom->SetBorderFrames(skin::kSideTop);
  c.SknPnlBottom->setGeometry(0, kPagesHeight, kWizardClientWidth, kPanelHeight);
  c.btnNext = new QPushButton(Q(kNextCaption), c.SknPnlBottom);
  c.btnNext->setObjectName("btnNext");
  // Both buttons are 82 wide. Next spans width − 190 to width − 108 and Cancel spans width − 98 to
  // width − 16, leaving a 10-pixel gap between them and 16 pixels to the right edge.
  c.btnNext->setGeometry(kWizardClientWidth - 190, 10, 82, 26);
  c.btnCancel = new QPushButton(Q(kCancelCaption), c.SknPnlBottom);
  c.btnCancel->setObjectName("btnCancel");
  c.btnCancel->setGeometry(kWizardClientWidth - 98, 10, 82, 26);
  // The buttons only forward to the model, which picks the next page or closes, then calls back
  // StateChanged or CloseWindow.
  connect(c.btnNext, &QPushButton::clicked, this, [this] { model_.NextClick(); });
  connect(c.btnCancel, &QPushButton::clicked, this, [this] { model_.CancelClick(); });
}

// A text edit loads the desktop's whole font list when it is made, which
// costs more than the rest of the window together; most runs never show
// the wizard, so the feature list is made when it first shows.
void TdlgWizard::CreateFeatureList() {
  TControls& c = *controls_;
  // The null check makes a second call return without making a second edit.
  if (c.redtUpdateInfo) return;
  c.redtUpdateInfo = new skin::TKZSkinRichEdit(c.pages[cnsPageUpdateDetail]);
  c.redtUpdateInfo->SetSkinData(KZSkinData.get());
  c.redtUpdateInfo->setObjectName("redtUpdateInfo");
  c.redtUpdateInfo->setReadOnly(true);
  c.redtUpdateInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  c.redtUpdateInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // With no wrapping and both scroll bars always shown, long feature lines scroll sideways instead
  // of breaking.
  c.redtUpdateInfo->setLineWrapMode(QTextEdit::NoWrap);
  c.redtUpdateInfo->setGeometry(14, 40, kWizardClientWidth - kLeftWidth - 28, 148);
  // Needed because the edit is made while its page may already be visible, and Qt does not show a
  // child added to a visible parent by itself.
  c.redtUpdateInfo->show();
}

void TdlgWizard::FormCreate() {
  // Resets the model before the skin loads. With the window already registered, this redraws the
  // controls in their blank state.
  model_.FormCreate();
  std::string message;
  // skinned_ stays false on a missing or unreadable file. The window then falls back to a plain
  // frame and logs the path, adding the loader's message in parentheses when there is one.
  skinned_ = KZSkinData->LoadSkinFile(options_.SkinFile, &message);
  if (!skinned_ && options_.Log) {
    options_.Log("皮肤文件未能载入,使用普通窗口: " + options_.SkinFile.string() +
                 (message.empty() ? std::string() : " (" + message + ")"));
  }
  if (skinned_) {
    KZSkinForm1->SetSkinIDName(kWizardSkinWindow);
    KZSkinForm1->SetBorderIcons(skin::diclose);
    KZSkinForm1->SetMainForm(true);
    skin::TCaptionFont caption;
    caption.Font = QFont(QStringLiteral("宋体"), 9, QFont::Bold);
    caption.Color = skin::clWhite;
    KZSkinForm1->SetFormCaptionFont(caption);
    KZSkinForm1->SetFormBorderSizes({2, 26, 3, 3});
    KZSkinForm1->SetSkinData(KZSkinData.get());
    // Even with a loaded file, the frame counts as skinned only if the form became active, for
    // example not when the file holds no window named kWizardSkinWindow. That case gets its own
    // log line.
    skinned_ = KZSkinForm1->Active();
    if (!skinned_ && options_.Log) {
      options_.Log(std::string("皮肤文件中没有窗口 ") + kWizardSkinWindow + ",使用普通窗口: " +
                   options_.SkinFile.string());
    }
  }
  if (skinned_) {
    ApplySkinPictures();
    // The skin's window limits hold the frame at the design size.
    resize(kWizardWindowWidth, kWizardWindowHeight);
  } else {
    // For a plain frame the window is held at the client size, which the missing-skin test checks.
    setFixedSize(kWizardClientWidth, kWizardClientHeight);
  }
  StateChanged();
}

// The pictures the skin gives by the controls' names: the side picture,
// the bottom panel's ground and the progress bar's element (the bar's own
// skin kind is one no description holds). The frame's skin refresh gives
// the first two again whenever the skin changes.
void TdlgWizard::ApplySkinPictures() {
  TControls& c = *controls_;
  const skin::TDataFormSkinObject* window_skin = KZSkinData->FindFormSkin(kWizardSkinWindow);
  // Returns null for a missing element or an empty picture, so the bar keeps its own look unless
  // the skin gives it one. The static_cast relies on FindSkinObject matching the picture kind.
  auto picture = [&](const char* id) -> const skin::TKZGDIPPicture* {
    const auto* element = static_cast<const skin::TDataPictureSkinObject*>(
        skin::FindSkinObject(window_skin, skin::TDataPictureSkinObject::kKind, id));
    return element && !element->Picture.Empty() ? &element->Picture : nullptr;
  };
  if (const skin::TKZGDIPPicture* bar = picture("BarMain")) c.BarMain->SetElementPicture(*bar);
  c.imgLeft->ApplySkin(window_skin);
  c.SknPnlBottom->ApplySkin(window_skin);
}

void TdlgWizard::StateChanged() {
  TControls& c = *controls_;
  // Every notice copies all values from the model, so any change redraws page, buttons, texts and
  // bars together.
  c.pgUI->SetActivePageIndex(model_.Page());
  c.btnNext->setText(Q(model_.NextCaption()));
  c.btnNext->setEnabled(model_.NextEnabled());
  c.btnCancel->setEnabled(model_.CancelEnabled());
  c.lblCaption->setText(Q(model_.FeatureCaption()));
  // Feature lines are joined with '\n'; for example {" a", "b"} becomes " a\nb".
  QString lines;
  for (const std::string& line : model_.FeatureLines()) {
    if (!lines.isEmpty()) lines += '\n';
    lines += Q(line);
  }
  // Before the first show the feature list does not exist and is skipped. After that, its text is
  // replaced only when it differs, so progress notices do not reset it each time.
  if (c.redtUpdateInfo && c.redtUpdateInfo->toPlainText() != lines) c.redtUpdateInfo->setPlainText(lines);
  c.lbTaskName->setText(Q(model_.ActionText()));
  for (skin::TKZSkinProgressBar* bar : {c.BarMain, c.BarMain1}) {
    bar->SetMax(model_.ProgressMax());
    bar->SetPosition(model_.ProgressPos());
  }
  c.barSub->setMaximum(model_.ProgressMax());
  c.barSub->setValue(model_.ProgressPos());
  c.lblErrInfo->setText(Q(model_.ErrorText()));
}

void TdlgWizard::ShowWindow() {
  // Centres on the primary screen's available area. For example, an area centred at (960, 520)
  // moves a 500 by 360 window to (710, 340). With no screen the window keeps its place.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  // Set before show, so Current already returns this window while it appears.
  g_current = this;
  show();
  raise();
  activateWindow();
}

void TdlgWizard::CloseWindow() { close(); }

void TdlgWizard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event on every show. Only the first one makes the feature list and calls the
  // model's FormShow, which fills the lines and notifies, so the new edit gets its text.
  if (shown_once_) return;
  shown_once_ = true;
  CreateFeatureList();
  model_.FormShow();
}

void TdlgWizard::closeEvent(QCloseEvent* event) {
  // Reached from the close box and from CloseWindow alike. The model's FormClose ignores repeats,
  // and accepting the event lets the window hide.
  if (g_current == this) g_current = nullptr;
  model_.FormClose();
  event->accept();
}

void TdlgWizard::LinkClick() {
  // Only addresses IsWebLink accepts are opened. The link tests expect file, script, program and
  // empty addresses to be refused.
  if (IsWebLink(options_.WebSite)) options_.OpenLink(options_.WebSite);
}

namespace {

// The start's wizard: the model outlives the window's close, so that the
// run's late calls find it (and do nothing).
class TStartWizard final : public IUpdateWizard {
 public:
  // The model's log writes into log, so log must outlive this object. model_ is declared before
  // window_, so it exists when the window registers in its constructor and is destroyed after the
  // window has unregistered.
  TStartWizard(TUpdateLog& log, TWizardOptions options)
      : model_([&log](const std::string& line) { log.Write(line); }),
        window_(std::make_unique<TdlgWizard>(model_, std::move(options))) {}
  IUpdateUI& UI() override { return model_; }

 private:
  TWizardModel model_;
  std::unique_ptr<TdlgWizard> window_;
};

}  // namespace

// The server config path is built by plain string concatenation onto UpdaterDir, while the skin
// path is joined as a path (UpdaterDir/Skin/Default.skn). The log lambda captures log by
// reference, so log must outlive the returned wizard.
std::unique_ptr<IUpdateWizard> TWizardFactory::Create(TUpdatePubVar& values, TUpdateLog& log) {
  TServerSettings settings;
  LoadServerConfigFile(values.UpdaterDir + kServerConfigFileName, settings);
  TWizardOptions options;
  options.SkinFile = std::filesystem::path(values.UpdaterDir) / "Skin" / "Default.skn";
  options.WebSite = settings.UpdateWebSite;
  options.Log = [&log](const std::string& line) { log.Write(line); };
  return std::make_unique<TStartWizard>(log, std::move(options));
}

}  // namespace quillon::updater
