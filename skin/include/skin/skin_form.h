// The skinned frame of a top-level window: attached to the window, it takes
// away the window manager's frame, paints caption, icon, frame and system
// buttons from a window skin, shapes the window by its frame's outline,
// moves and resizes it from the frame, carries out the system buttons, and
// creates and re-skins the controls its skin defines. The geometry lives in
// form_frame.h; this class puts it on the window.
#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "skin/form_frame.h"
#include "skin/skin_button.h"
#include "skin/skin_data.h"
#include "skin/skin_form_source.h"

namespace quillon::skin {

// Starts the moves and resizes that the window system carries out; tests
// put in one that records.
class TWindowMoves {
 public:
  virtual ~TWindowMoves() = default;
  virtual void StartMove(QWidget& window) = 0;
  virtual void StartResize(QWidget& window, Qt::Edges edges) = 0;
};

// QWindow::startSystemMove and startSystemResize.
class TSystemWindowMoves : public TWindowMoves {
 public:
  void StartMove(QWidget& window) override;
  void StartResize(QWidget& window, Qt::Edges edges) override;
};

// A caption font and its colour.
struct TCaptionFont {
  QFont Font;
  TColor Color = clWhite;
};

class TKZSkinForm : public QObject, public TSkinFormSource {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TKZSkinForm& sender)>;

  // Attaches to `form`, a top-level window, for as long as both live.
  explicit TKZSkinForm(QWidget* form);
  ~TKZSkinForm() override;

  QWidget* Form() const { return form_; }

  TKZSkinData* SkinData() const { return skin_data_; }
  // A different skin data applies its skin.
  void SetSkinData(TKZSkinData* data);
  const std::string& SkinIDName() const { return skin_id_name_; }
  void SetSkinIDName(const std::string& name) { skin_id_name_ = name; }
  int BorderIcons() const { return border_icons_; }
  void SetBorderIcons(int icons);
  bool CaptionVisible() const { return caption_visible_; }
  void SetCaptionVisible(bool value);
  bool MaximizeOnFullScreen() const { return maximize_on_full_screen_; }
  void SetMaximizeOnFullScreen(bool value) { maximize_on_full_screen_ = value; }
  bool AdjustFormSize() const { return adjust_form_size_; }
  void SetAdjustFormSize(bool value) { adjust_form_size_ = value; }
  const TCaptionFont& FormCaptionFont() const { return caption_font_; }
  void SetFormCaptionFont(const TCaptionFont& font);
  const TCaptionFont& FormInActiveCaptionFont() const { return inactive_caption_font_; }
  void SetFormInActiveCaptionFont(const TCaptionFont& font);
  const TFormBorderSizes& FormBorderSizes() const { return borders_; }
  void SetFormBorderSizes(const TFormBorderSizes& sizes);
  bool HideOnMinimize() const { return hide_on_minimize_; }
  void SetHideOnMinimize(bool value) { hide_on_minimize_ = value; }
  bool RefreshOnSize() const { return refresh_on_size_; }
  void SetRefreshOnSize(bool value) { refresh_on_size_ = value; }
  const TFormConstraints& FormConstraints() const { return constraints_; }
  void SetFormConstraints(const TFormConstraints& constraints) { constraints_ = constraints; }
  int SysButtonMarginTop() const { return margin_top_; }
  // Above 10 is ignored.
  void SetSysButtonMarginTop(int value);
  int SysButtonMarginRight() const { return margin_right_; }
  // Above 20 is ignored.
  void SetSysButtonMarginRight(int value);
  // The program's main window: minimizing it minimizes every window.
  bool MainForm() const { return main_form_; }
  void SetMainForm(bool value) { main_form_ = value; }

  TNotifyEvent OnMinimize;
  TNotifyEvent OnMaximize;
  TNotifyEvent OnRestore;
  TNotifyEvent OnCustomButtonClick;
  TNotifyEvent OnClose;
  TNotifyEvent OnHelpClick;
  TNotifyEvent OnSkinChangeBefore;
  TNotifyEvent OnSkinChangeAfter;
  TKZSkinButton::TOnSkinStateChange OnSkinButtonStateChange;

  // Active while it has a form, skin data and a window skin of its name.
  bool Active() const { return form_ && skin_data_ && form_skin_; }
  const TDataFormSkinObject* CurrentFormSkin() const override { return form_skin_; }

  void ApplySkin();
  void RefreshControls();
  void RefreshAfterShow(bool forced);
  void RebuildFrame(bool new_bitmap);
  void CreateSkinControls();
  void FreeSkinControls();
  const std::vector<QPointer<QWidget>>& CreatedControls() const { return created_; }

  // Window state as the frame sees it.
  bool Maximized() const;
  bool Minimized() const;
  void Maximize();
  void Restore();
  void Minimize();
  void Close();

  // What the frame is at `point` (window coordinates).
  THitCode HitTest(QPoint point) const;
  const TFrameBuilder& Frame() const { return frame_; }
  const TSysButtonTracker& SysButtons() const { return tracker_; }
  TRect MaximizeRect() const;

  void SetWindowMoves(std::unique_ptr<TWindowMoves> moves) { moves_ = std::move(moves); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Attach();
  void Detach();
  void ApplyFormConstraints();
  void UpdateRects();
  void PaintFrame(QPainter& painter);
  void DoSysButton(TSysButton button);
  void MousePress(QMouseEvent* event);
  void MouseMove(QMouseEvent* event);
  void MouseRelease(QMouseEvent* event);
  void MouseDoubleClick(QMouseEvent* event);
  void LayOutAnchored();
  const QImage& Icon();
  QWidget* MakeControl(const TDataSkinObject& element, QWidget* parent);

  QPointer<QWidget> form_;
  TSkinnedFormRegistration registration_;
  TKZSkinData* skin_data_ = nullptr;
  std::string skin_id_name_ = "NormalWindow";
  int border_icons_ = kDefaultBorderIcons;
  bool caption_visible_ = true;
  bool maximize_on_full_screen_ = false;
  bool adjust_form_size_ = true;
  TCaptionFont caption_font_;
  TCaptionFont inactive_caption_font_;
  TFormBorderSizes borders_;
  bool hide_on_minimize_ = false;
  bool refresh_on_size_ = true;
  TFormConstraints constraints_;
  int margin_top_ = 0;
  int margin_right_ = 0;
  bool main_form_ = false;

  const TDataFormSkinObject* form_skin_ = nullptr;
  bool attached_ = false;
  Qt::WindowFlags original_flags_;
  QMargins original_margins_;
  TFrameBuilder frame_;
  TSysButtonTracker tracker_;
  QSize cached_size_;
  QRect normal_geometry_;
  bool maximized_ = false;
  bool on_border_ = false;
  // Where a press on the caption was, until it drags or goes up.
  std::optional<QPoint> caption_press_;
  bool refreshed_once_ = false;
  bool painting_ = false;
  QImage icon_;
  std::unique_ptr<TWindowMoves> moves_;
  // The controls made from elements, with where they were made and the
  // client size then, for their anchors.
  std::vector<QPointer<QWidget>> created_;
  struct TAnchored {
    QPointer<QWidget> control;
    QRect made;
    QSize client;
    int anchors;
  };
  std::vector<TAnchored> anchored_;
};

}  // namespace quillon::skin
