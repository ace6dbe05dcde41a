/*
 * Lays out, hit-tests and paints a skinned window frame. ComputeFrameRects splits the window into
 * caption, strips and centre, LayoutSystemButtons places the caption buttons right to left, and
 * TSysButtonTracker turns pointer events over them into a hot and an acted-on button.
 * TFrameBuilder paints the skin's pieces, placed by PlacePiece, into one frame image and makes the
 * window region from it. Rebuild sets rects_ before composing because the strips are cut with
 * them.
 */
#include "skin/form_frame.h"

#include <QPainter>
#include <QString>

#include "skin/skin_data.h"

namespace quillon::skin {

namespace {

// Half-open: the right and bottom edges are outside, so an all-zero rectangle holds no point.
bool In(const TRect& r, QPoint p) { return p.x() >= r.Left && p.x() < r.Right && p.y() >= r.Top && p.y() < r.Bottom; }

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDivRound(int a, int b, int c) {
  // 64 bits keep a * b from overflowing; half the divisor is added before dividing, so 7 * 1 / 2
  // gives 4 and -7 * 1 / 2 gives -4.
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = (c < 0 ? -c : c) / 2;
  const bool negative = (product < 0) != (c < 0);
  const std::int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -c : c);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace

Qt::Edges HitEdges(THitCode code) {
  switch (code) {
    case THitCode::Left: return Qt::LeftEdge;
    case THitCode::Right: return Qt::RightEdge;
    case THitCode::Top: return Qt::TopEdge;
    case THitCode::Bottom: return Qt::BottomEdge;
    case THitCode::TopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case THitCode::TopRight: return Qt::TopEdge | Qt::RightEdge;
    case THitCode::BottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case THitCode::BottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
  }
}

TFrameRects ComputeFrameRects(QSize window, const TFormBorderSizes& b, const TDataFormSkinObject& skin) {
  const int w = window.width();
  const int h = window.height();
  const int lw = skin.LeftWidth;
  const int th = skin.TopHeight;
  const int rw = skin.RightWidth;
  const int bh = skin.BottomHeight;
  TFrameRects r;
  r.Inner = {b.Left, b.Top, w - b.Right, h - b.Bottom};
  r.Caption = {0, 0, w, b.Top};
  // Strips stop one pixel short: a 500 x 400 window with skin sizes 4, 30, 5, 6 gets a top strip
  // 0..499 and bottom rows 393..399, leaving the last column and row out.
  r.TopStrip = {0, 0, w - 1, th};
  r.LeftStrip = {0, th, lw, h - bh - 1};
  r.RightStrip = {w - rw - 1, th, w - 1, h - bh - 1};
  r.BottomStrip = {0, h - bh - 1, w - 1, h - 1};
  r.Centre = {r.LeftStrip.Right, r.TopStrip.Bottom, r.RightStrip.Left, r.BottomStrip.Top};
  return r;
}

TSysButtonRects LayoutSystemButtons(QSize window, const TFormBorderSizes& b, int icons,
                                    const TDataFormSkinObject& skin, int margin_top, int margin_right) {
  TSysButtonRects rects;
  // x starts at the inner width less the right margin, 500 - 3 - 2 = 495, and moves left by each
  // placed button's width.
  int x = (window.width() - b.Right - b.Left) - margin_right;
  auto place = [&](bool shown, const TDataButtonSkinObject& look, TRect& rect) {
    // A button its icon flag leaves out, or the skin hides, gets an empty rectangle and no room,
    // so the next one takes its place.
    if (!shown || !look.Visible) {
      rect = {};
      return;
    }
    rect = {x - look.Width, margin_top, x, margin_top + look.Height};
    x -= look.Width;
  };
  // Placed from the right: 20-pixel buttons give Close 475..495, Max 455..475, then Custom and
  // Min.
  place(icons & diclose, skin.CloseButton, rects.Close);
  place(icons & diMaximize, skin.MaxButton, rects.Max);
  place(icons & diCustom, skin.CustomButton, rects.Custom);
  place(icons & diMinimize, skin.MinButton, rects.Min);
  rects.CaptionRight = x;
  return rects;
}

THitCode FrameHitTest(const THitTestInput& in) {
  using H = THitCode;
  const QPoint p = in.Point;
  const int w = in.Window.width();
  const int h = in.Window.height();
  const int hw = in.HitWidth;
  const int hh = in.HitHeight;
  const TFormBorderSizes& b = in.Borders;
  const TRect inner{b.Left, b.Top, w - b.Right, h - b.Bottom};
  H code = H::Object;
  // A minimized form reports only its caption; a hot system button takes caption hits unless a
  // size-move loop runs.
  if (in.Minimized) {
    if (In(in.Caption, p)) code = H::Caption;
  } else if (In(in.Caption, p) && in.ButtonHot && !in.InSizeMoveLoop) {
    code = H::Object;
  } else if (in.Maximized) {
    if (In(in.Caption, p)) {
      code = H::Caption;
    } else if (In(inner, p)) {
      code = H::Client;
    }
  } else {
    // The first match wins, so the hw by hh corners beat the sides; the top side is two rows tall,
    // so y 2 already falls to the caption.
    const struct {
      TRect r;
      H code;
    } tests[] = {
        {{0, 0, hw, hh}, H::TopLeft},
        {{w - hw, h - hh, w, h}, H::BottomRight},
        {{w - hw, 0, w, hh}, H::TopRight},
        {{0, h - hh, hw, h}, H::BottomLeft},
        {{hw, 0, w - hw, 2}, H::Top},
        {{0, hh, b.Left, h - hh}, H::Left},
        {{w - b.Right, hh, w, h - hh}, H::Right},
        {{hw, h - b.Bottom, w - hw, h}, H::Bottom},
        {in.Caption, H::Caption},
        {inner, H::Client},
    };
    for (const auto& test : tests) {
      if (In(test.r, p)) {
        code = test.code;
        break;
      }
    }
  }
  // With AdjustFormSize off, codes IsBorderHit accepts become Transparent; caption and client hits
  // stay.
  if (IsBorderHit(code) && !in.AdjustFormSize) code = H::Transparent;
  return code;
}

TFormConstraints ApplyConstraints(std::string_view skin_id_name, TFormConstraints c, const TDataFormSkinObject& skin,
                                  const TFormBorderSizes& borders) {
  // Trimmed and compared ignoring case, so " normalwindow " counts as NormalWindow.
  const QString id = QString::fromUtf8(skin_id_name.data(), static_cast<qsizetype>(skin_id_name.size())).trimmed();
  // Any other named skin raises each minimum to the skin's and fills only maxima left at zero.
  if (!id.isEmpty() && !SameTextIgnoringCase(id.toStdString(), "NormalWindow")) {
    if (c.MinHeight < skin.MinHeight) c.MinHeight = skin.MinHeight;
    if (c.MinWidth < skin.MinWidth) c.MinWidth = skin.MinWidth;
    if (c.MaxHeight == 0) c.MaxHeight = skin.MaxHeight;
    if (c.MaxWidth == 0) c.MaxWidth = skin.MaxWidth;
  } else if (c == TFormConstraints{}) {
    c = {skin.MaxHeight, skin.MaxWidth, skin.MinHeight, skin.MinWidth};
  }
  // The caption, the bottom border and a little of the client stay visible.
  const int least = borders.Top + borders.Bottom + 15;
  // Borders 2, 26, 3, 20 give 26 + 20 + 15 = 61; the side borders do not count.
  if (c.MinHeight < least) c.MinHeight = least;
  return c;
}

TRect MaximizeRect(const TRect& form, bool full_screen) {
  const std::optional<TMonitor> monitor = MonitorFromRectNearest(form);
  if (!monitor) return form;
  if (full_screen) return monitor->Full;
  TRect work = monitor->WorkArea;
  const std::vector<TMonitor> monitors = CurrentScreenList().Monitors();
  const TRect& primary = monitors.front().Full;
  const TRect screen{0, 0, RectWidth(primary), RectHeight(primary)};
  // A work area covering its whole monitor, when that monitor equals the origin-placed screen
  // rectangle, shrinks one pixel per side: 0, 0, 1920, 1080 becomes 1, 1, 1919, 1079.
  const bool whole = RectWidth(work) == RectWidth(monitor->Full) && RectHeight(work) == RectHeight(monitor->Full);
  if (whole && monitor->Full == screen) work = {work.Left + 1, work.Top + 1, work.Right - 1, work.Bottom - 1};
  return work;
}

// ---- System buttons

TSysButton TSysButtonTracker::ButtonAt(QPoint point) const {
  // The top row never hits a button, though the button rectangles start at row 0.
  if (point.y() <= 0) return TSysButton::None;
  for (const TSysButton button : {TSysButton::Close, TSysButton::Max, TSysButton::Custom, TSysButton::Min}) {
    if (In(RectOf(button), point)) return button;
  }
  return TSysButton::None;
}

TRect TSysButtonTracker::RectOf(TSysButton button) const {
  switch (button) {
    case TSysButton::Close: return rects_.Close;
    case TSysButton::Max: return rects_.Max;
    case TSysButton::Custom: return rects_.Custom;
    case TSysButton::Min: return rects_.Min;
    case TSysButton::None: break;
  }
  return {};
}

bool TSysButtonTracker::UpdateHot(QPoint point, bool force, bool left_button_down) {
  const TSysButton candidate = ButtonAt(point);
  const TSysButton before = hot_;
  // During a press only the pressed button, while under the pointer, can be hot; otherwise a
  // button passed over with the left button held stays unlit.
  if (pressed_) {
    hot_ = candidate == pressed_button_ ? candidate : TSysButton::None;
  } else {
    hot_ = left_button_down && candidate != TSysButton::None ? TSysButton::None : candidate;
  }
  return force || hot_ != before;
}

bool TSysButtonTracker::Press(QPoint point, bool on_border, bool /*left_button_down*/) {
  if (on_border) return false;
  // A press away from every button still counts, so no button lights until it ends.
  pressed_ = true;
  // The button under the press is the one the release has to find again.
  hot_ = ButtonAt(point);
  pressed_button_ = hot_;
  return true;
}

bool TSysButtonTracker::Track(QPoint point, bool left_button_down) {
  bool repaint = UpdateHot(point, false, left_button_down);
  // A press the button went up on elsewhere is over once the pointer
  // passes over the frame without it.
  if (ButtonAt(point) == TSysButton::None && pressed_ && !left_button_down) {
    pressed_ = false;
    pressed_button_ = TSysButton::None;
    hot_ = TSysButton::None;
    repaint = true;
  }
  return repaint;
}

TSysButton TSysButtonTracker::Release(std::optional<QPoint> point, bool left, bool left_button_down) {
  if (point) UpdateHot(*point, false, left_button_down);
  TSysButton acts = TSysButton::None;
  // Only a left release of a live press acts, and hot_ can then only be the pressed button.
  if (pressed_ && left && hot_ != TSysButton::None) acts = hot_;
  pressed_ = false;
  pressed_button_ = TSysButton::None;
  return acts;
}

void TSysButtonTracker::Clear() {
  hot_ = TSysButton::None;
  pressed_button_ = TSysButton::None;
  pressed_ = false;
}

// ---- Frame picture and outline

TRect PlacePiece(const TDataSkinObject& piece, QSize window, int dw, int dh) {
  const int a = piece.Anchors;
  int left = piece.Left;
  int top = piece.Top;
  int width = piece.Width;
  int height = piece.Height;
  // Exact left-top anchors or a zero design size keep the written place, so MulDivRound never gets
  // a zero divisor.
  if (a != (akLeft | akTop) && dw != 0 && dh != 0) {
    const int w = window.width();
    const int h = window.height();
    // Both anchors widen by the growth, 100 + (500 - 450) = 150; a right anchor alone moves by it;
    // neither scales the centre, (175 + 50) * 500 / 450 = 250, left 200.
    if ((a & akLeft) && (a & akRight)) {
      width += w - dw;
    } else if (a & akRight) {
      left += w - dw;
    } else if (!(a & akLeft)) {
      left = MulDivRound(left + width / 2, w, dw) - width / 2;
    }
    // Vertically alike: top 185, height 30, design 400, window 500 gives (185 + 15) * 500 / 400 -
    // 15 = 235.
    if ((a & akTop) && (a & akBottom)) {
      height += h - dh;
    } else if (a & akBottom) {
      top += h - dh;
    } else if (!(a & akTop)) {
      top = MulDivRound(top + height / 2, h, dh) - height / 2;
    }
  }
  return {left, top, left + width, top + height};
}

bool TFrameBuilder::Compose(QSize window, const TDataFormSkinObject& skin) {
  // A frame of this size is kept whatever skin is passed, and false is returned.
  if (!frame_.isNull() && frame_.size() == window) return false;
  if (window.isEmpty()) {
    Clear();
    return false;
  }
  frame_ = QImage(window, QImage::Format_RGB32);
  keyed_ = QImage();
  // With pieces, the background is the key colour, so uncovered pixels leave the region and turn
  // transparent in Keyed.
  frame_.fill(skin.Backgrounds.empty() ? QColor(Qt::black) : ColorToQColor(clFuchsia));
  {
    QPainter painter(&frame_);
    // Later pieces paint over earlier ones, each placed against the skin's minimum size as its
    // design size.
    for (const auto& piece : skin.Backgrounds) {
      if (!piece->Visible) continue;
      const TRect at = PlacePiece(*piece, window, skin.MinWidth, skin.MinHeight);
      if (piece->Stretch) {
        piece->Picture.DrawStretched(painter, at);
      } else {
        const TKZGDIPPicture& picture = piece->Picture;
        picture.Draw(painter, {at.Left, at.Top, at.Left + picture.Width(), at.Top + picture.Height()});
      }
    }
  }
  // The painter has ended, so the strips copy finished pixels at the rects_ Rebuild set.
  CutStrips();
  return true;
}

const QImage& TFrameBuilder::Keyed() {
  // Built on first use after Compose or Clear; matching colour bits become 0, fully transparent.
  if (keyed_.isNull() && !frame_.isNull()) {
    keyed_ = frame_.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = ColorToQColor(clFuchsia).rgb() & 0xFFFFFFu;
    for (int y = 0; y < keyed_.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(keyed_.scanLine(y));
      for (int x = 0; x < keyed_.width(); ++x) {
        if ((line[x] & 0xFFFFFFu) == key) line[x] = 0;
      }
    }
  }
  return keyed_;
}

void TFrameBuilder::Clear() {
  frame_ = QImage();
  keyed_ = QImage();
  for (QImage& strip : strips_) strip = QImage();
}

void TFrameBuilder::CutStrips() {
  const TRect rects[] = {rects_.TopStrip, rects_.LeftStrip, rects_.RightStrip, rects_.BottomStrip};
  for (int i = 0; i < 4; ++i) {
    const bool horizontal = i == kTop || i == kBottom;
    // A strip with no height (top, bottom) or no width (sides), such as a left width of 0, stays
    // null.
    const int extent = horizontal ? RectHeight(rects[i]) : RectWidth(rects[i]);
    strips_[i] = extent > 0 && !RectIsEmpty(rects[i]) ? frame_.copy(ToQRect(rects[i])) : QImage();
  }
}

std::optional<QRegion> TFrameBuilder::Rebuild(QSize window, const TFormBorderSizes& borders,
                                              const TDataFormSkinObject& skin, bool new_bitmap) {
  // A nested call returns nullopt; the guard resets the flag on every return, so later calls are
  // never blocked.
  if (rebuilding_) return std::nullopt;
  rebuilding_ = true;
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{rebuilding_};
  rects_ = ComputeFrameRects(window, borders, skin);
  if (new_bitmap) Compose(window, skin);
  if (frame_.isNull()) return std::nullopt;
  // The centre counts whole; each strip adds only its non-key pixels, shifted to the strip's
  // place.
  QRegion region(ToQRect(rects_.Centre));
  const TRect rects[] = {rects_.TopStrip, rects_.LeftStrip, rects_.RightStrip, rects_.BottomStrip};
  for (int i = 0; i < 4; ++i) {
    if (!strips_[i].isNull()) region += CreateRegionFromBitmap(strips_[i], clFuchsia, rects[i].Left, rects[i].Top);
  }
  return region;
}

// ---- Controls made from elements

TSkinControlKind SkinControlKind(std::string_view kind) {
  // Any kind that is not exactly a listed type's kKind, such as a check box, is None.
  if (kind == TDataButtonSkinObject::kKind) return TSkinControlKind::Button;
  if (kind == TDataSkinPageControl::kKind) return TSkinControlKind::PageControl;
  if (kind == TDataWinButtonSkinObject::kKind) return TSkinControlKind::WinButton;
  if (kind == TDataSkinPanel::kKind) return TSkinControlKind::Panel;
  if (kind == TDataSkinButtonGroup::kKind) return TSkinControlKind::ButtonGroup;
  if (kind == TDataPictureSkinObject::kKind) return TSkinControlKind::Image;
  return TSkinControlKind::None;
}

TSkinGroupKind SkinGroupKind(std::string_view text) {
  // Only "Vertical", in any case, is vertical.
  return SameTextIgnoringCase(text, "Vertical") ? TSkinGroupKind::Vertical : TSkinGroupKind::Horizontal;
}

TSkinGroupAlign SkinGroupAlign(std::string_view text) {
  if (SameTextIgnoringCase(text, "left")) return TSkinGroupAlign::Left;
  if (SameTextIgnoringCase(text, "right")) return TSkinGroupAlign::Right;
  if (SameTextIgnoringCase(text, "top")) return TSkinGroupAlign::Top;
  if (SameTextIgnoringCase(text, "bottom")) return TSkinGroupAlign::Bottom;
  return TSkinGroupAlign::Center;
}

}  // namespace quillon::skin
