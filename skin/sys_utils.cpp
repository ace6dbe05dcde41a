/*
 * Supplies desktop and painting helpers for skinned widgets. Every monitor query reads the screen
 * list held in one process-wide slot. That slot starts as a Qt-backed list, and TScopedScreenList
 * can swap it for a scope, so the lookup rules can run against any chosen set of monitors. The Qt
 * list puts the primary screen first, and ScreenWorkArea takes the front monitor as the primary.
 * The drawing helpers paint one-pixel lines through FillPixels, CreateRegionFromBitmap builds a
 * window region column by column from a colour-keyed bitmap, and KeyIsDownIn maps virtual-key
 * codes to Qt buttons and modifiers.
 */
#include "skin/sys_utils.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace quillon::skin {

// Centres a w x h rectangle on r using truncating division. For example, r = {0, 0, 100, 20} with
// w = 30 and h = 12 gives {35, 4, 65, 16}.
TRect CenterRect(const TRect& r, int w, int h) {
  const int left = (r.Left + r.Right - w) / 2;
  const int top = (r.Top + r.Bottom - h) / 2;
  return {left, top, left + w, top + h};
}

// ---- Monitors

std::vector<TMonitor> TQtScreenList::Monitors() const {
  // The primary screen comes first and the rest follow in Qt's order; the loop skips the primary
  // so it is not listed twice. With no primary screen, the list holds only the others.
  std::vector<TMonitor> monitors;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) monitors.push_back({FromQRect(primary->geometry()), FromQRect(primary->availableGeometry())});
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen == primary) continue;
    monitors.push_back({FromQRect(screen->geometry()), FromQRect(screen->availableGeometry())});
  }
  return monitors;
}

namespace {

// The function-local static is built on first use. Returning the slot by reference lets
// TScopedScreenList replace it and later restore it.
std::shared_ptr<const TScreenList>& ScreenListSlot() {
  static std::shared_ptr<const TScreenList> list = std::make_shared<TQtScreenList>();
  return list;
}

// Products are taken in long long so that wide rectangles cannot overflow int. Edges that only
// touch give a width or height of 0, and so no overlap. For example, {0,0,10,10} and {5,5,20,20}
// share 5 x 5 = 25.
long long OverlapArea(const TRect& a, const TRect& b) {
  const long long w = std::min(a.Right, b.Right) - std::max(a.Left, b.Left);
  const long long h = std::min(a.Bottom, b.Bottom) - std::max(a.Top, b.Top);
  return (w > 0 && h > 0) ? w * h : 0;
}

// Distance between two rectangles along one axis (0 when they overlap).
long long Gap(int a_low, int a_high, int b_low, int b_high) {
  // Right and Bottom are exclusive, so spans that touch are 0 apart, while 0..10 and 15..20 are 5
  // apart.
  if (b_low >= a_high) return static_cast<long long>(b_low) - a_high;
  if (a_low >= b_high) return static_cast<long long>(a_low) - b_high;
  return 0;
}

// Where the widget lies on the desktop: a window with its frame.
TRect DesktopRectOf(const QWidget& widget) {
  // A top-level window is measured with its frame. A child widget is mapped from its own origin to
  // global coordinates.
  if (widget.isWindow()) return FromQRect(widget.frameGeometry());
  return FromQRect(QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()));
}

void FillPixels(QPainter& painter, int x, int y, int w, int h, const QColor& color) {
  // Zero or negative sizes draw nothing, so callers may pass the sizes of empty rectangles.
  if (w > 0 && h > 0) painter.fillRect(x, y, w, h, color);
}

}  // namespace

const TScreenList& CurrentScreenList() { return *ScreenListSlot(); }

// previous_ keeps the old list alive while the new one is installed, and the destructor puts it
// back. Nested scopes must therefore end in the reverse order of their creation.
TScopedScreenList::TScopedScreenList(std::shared_ptr<const TScreenList> list) : previous_(ScreenListSlot()) {
  ScreenListSlot() = std::move(list);
}

TScopedScreenList::~TScopedScreenList() { ScreenListSlot() = std::move(previous_); }

std::optional<TMonitor> MonitorFromPointEx(const QPoint& p) {
  for (const TMonitor& m : CurrentScreenList().Monitors()) {
    // Containment is half-open, so a point on a monitor's Right or Bottom edge belongs to its
    // neighbour. The first monitor that contains the point wins.
    if (p.x() >= m.Full.Left && p.x() < m.Full.Right && p.y() >= m.Full.Top && p.y() < m.Full.Bottom) return m;
  }
  return std::nullopt;
}

std::optional<TMonitor> MonitorFromRectNearest(const TRect& rect) {
  std::optional<TMonitor> best;
  long long best_overlap = 0;
  long long best_distance = LLONG_MAX;
  for (const TMonitor& m : CurrentScreenList().Monitors()) {
    const long long overlap = OverlapArea(rect, m.Full);
    const long long dx = Gap(rect.Left, rect.Right, m.Full.Left, m.Full.Right);
    const long long dy = Gap(rect.Top, rect.Bottom, m.Full.Top, m.Full.Bottom);
    const long long distance = dx * dx + dy * dy;
    // The first monitor is always taken. After that, a monitor wins with a larger overlap, and
    // only while nothing overlaps can a smaller squared gap win. For example, overlaps of 100 with
    // A and 300 with B pick B, and equal overlaps keep the earlier monitor.
    const bool better = best_overlap > 0 ? overlap > best_overlap
                                         : (overlap > 0 || distance < best_distance);
    if (!best || better) {
      best = m;
      best_overlap = overlap;
      best_distance = distance;
    }
  }
  return best;
}

TRect WindowWorkArea(const QWidget& window) {
  const std::optional<TMonitor> m = MonitorFromRectNearest(DesktopRectOf(window));
  // With no monitors, the work area is an empty rectangle.
  return m ? m->WorkArea : TRect{};
}

int WindowWorkAreaWidth(const QWidget& window) { return RectWidth(WindowWorkArea(window)); }

bool MultiMonitorAvailable() { return CurrentScreenList().Monitors().size() > 1; }

TRect ScreenWorkArea(bool work_area) {
  const std::vector<TMonitor> monitors = CurrentScreenList().Monitors();
  if (monitors.empty()) return {};
  const TMonitor& primary = monitors.front();
  if (work_area) return primary.WorkArea;
  // The full primary rectangle is moved to the origin and keeps only its size, while the work area
  // keeps its desktop position.
  return {0, 0, RectWidth(primary.Full), RectHeight(primary.Full)};
}

TRect WindowMonitorRect(const QWidget& window, bool work_area) {
  // With fewer than two monitors, or when no monitor is found, the answer comes from the primary
  // through ScreenWorkArea.
  if (!MultiMonitorAvailable()) return ScreenWorkArea(work_area);
  const std::optional<TMonitor> m = MonitorFromRectNearest(DesktopRectOf(window));
  if (!m) return ScreenWorkArea(work_area);
  return work_area ? m->WorkArea : m->Full;
}

// ---- Windows

void SetLayeredAlpha(QWidget& window, std::uint8_t alpha) { window.window()->setWindowOpacity(alpha / 255.0); }

// Background auto-fill and the opaque-paint and no-system-background hints are all turned off, so
// Qt does not treat the control as covering its area and whatever lies behind it can show through.
void MakeSeeThrough(QWidget& control) {
  control.setAutoFillBackground(false);
  control.setAttribute(Qt::WA_OpaquePaintEvent, false);
  control.setAttribute(Qt::WA_NoSystemBackground, false);
}

void DrawParentBackground(const QWidget& control, QPainter& painter, bool /*invalidate_parent*/) {
  QWidget* parent = control.parentWidget();
  if (!parent) return;
  // The control's geometry is in parent coordinates, so clipping it to the parent's rect leaves
  // the part of the parent behind the control. For example, a 50 x 30 control at (20, 20) in a 60
  // x 40 parent gives a 40 x 20 area at (20, 20).
  const QRect area = control.geometry() & parent->rect();
  if (area.isEmpty()) return;
  painter.save();
  // Parent coordinates from here on; the parent paints only inside itself.
  painter.translate(-control.pos());
  painter.setClipRect(parent->rect(), Qt::IntersectClip);
  // Only the parent's own background is rendered, without DrawChildren, so neither the control nor
  // its siblings are painted into it. save and restore hand the painter back to the caller
  // unchanged.
  parent->render(&painter, area.topLeft(), QRegion(area), QWidget::DrawWindowBackground);
  painter.restore();
}

void PaintParentControls(const QWidget& control, QPainter& painter) {
  for (QObject* object : control.children()) {
    auto* child = qobject_cast<QWidget*>(object);
    // Top-level and hidden children are skipped. Each other child is drawn at its own position
    // with its background and descendants, in the order children() returns them.
    if (!child || child->isWindow() || !child->isVisible()) continue;
    child->render(&painter, child->pos(), QRegion(),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
  }
}

// ---- Drawing

TRect DrawFrameSides(QPainter& painter, const TRect& r, TColor c1, int sides, TColor c2) {
  // c1 paints the left and top edges and c2 the right and bottom edges. clNone or an invalid
  // colour leaves those edges unpainted.
  const int w = RectWidth(r);
  const int h = RectHeight(r);
  if (c1 != clNone) {
    const QColor color = ColorToQColor(c1);
    if (color.isValid()) {
      if (sides & kSideLeft) FillPixels(painter, r.Left, r.Top, 1, h, color);
      if (sides & kSideTop) FillPixels(painter, r.Left, r.Top, w, 1, color);
    }
  }
  if (c2 != clNone) {
    const QColor color = ColorToQColor(c2);
    if (color.isValid()) {
      if (sides & kSideRight) FillPixels(painter, r.Right - 1, r.Top, 1, h, color);
      if (sides & kSideBottom) FillPixels(painter, r.Left, r.Bottom - 1, w, 1, color);
    }
  }
  // The rectangle shrinks by one on every requested side, whether or not that side was painted.
  // For example, {0, 0, 10, 10} with all four sides gives {1, 1, 9, 9}.
  TRect result = r;
  if (sides & kSideLeft) ++result.Left;
  if (sides & kSideTop) ++result.Top;
  if (sides & kSideRight) --result.Right;
  if (sides & kSideBottom) --result.Bottom;
  return result;
}

void FrameWindow(const QWidget& window, QPainter& painter, TColor color) {
  const QColor c = ColorToQColor(color);
  if (!c.isValid()) return;
  const int w = window.width();
  const int h = window.height();
  // Draws a one-pixel outline along the widget's own edges; the corners are painted twice.
  FillPixels(painter, 0, 0, w, 1, c);
  FillPixels(painter, 0, h - 1, w, 1, c);
  FillPixels(painter, 0, 0, 1, h, c);
  FillPixels(painter, w - 1, 0, 1, h, c);
}

namespace {

// Unites regions pairwise, so that n columns cost n log n rather than n².
QRegion UniteAll(std::vector<QRegion> parts) {
  // Each pass halves the list by uniting neighbours, and an odd last region is carried into the
  // next pass. Five columns go through passes of 5, 3, 2 and 1. An empty list gives an empty
  // region.
  if (parts.empty()) return {};
  while (parts.size() > 1) {
    std::vector<QRegion> next;
    next.reserve((parts.size() + 1) / 2);
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(parts[i].united(parts[i + 1]));
    if (parts.size() % 2) next.push_back(std::move(parts.back()));
    parts = std::move(next);
  }
  return parts.front();
}

}  // namespace

QRegion CreateRegionFromBitmap(const QImage& bitmap, TColor key, int dx, int dy) {
  if (bitmap.isNull()) return {};
  // Converting to RGB32 gives 32-bit pixels that can be read straight from each scan line. The top
  // byte is masked off in both the key and the pixel, so only red, green and blue are compared.
  const QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
  const QColor key_color = ColorToQColor(key);
  // A key that is no colour matches no pixel.
  const bool has_key = key_color.isValid();
  const QRgb key_rgb = key_color.rgb() & 0xFFFFFFu;
  const int width = image.width();
  const int height = image.height();
  auto is_key = [&](int x, int y) {
    return has_key && (reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] & 0xFFFFFFu) == key_rgb;
  };
  // Each column is scanned for vertical runs of non-key pixels, and each run becomes a
  // one-pixel-wide rectangle shifted by (dx, dy). For example, column 3 with key at rows 0 and 1
  // and content at rows 2 to 5 gives a 1 x 4 rect at (dx + 3, dy + 2). A column of only key pixels
  // adds nothing.
  std::vector<QRegion> columns;
  std::vector<QRect> runs;
  for (int x = 0; x < width; ++x) {
    runs.clear();
    int y = 0;
    while (y < height) {
      while (y < height && is_key(x, y)) ++y;
      if (y >= height) break;
      const int start = y;
      while (y < height && !is_key(x, y)) ++y;
      runs.emplace_back(dx + x, dy + start, 1, y - start);
    }
    if (runs.empty()) continue;
    // One column's runs are disjoint and ordered top to bottom: a valid
    // banded rectangle list.
    QRegion column;
    column.setRects(runs.data(), static_cast<int>(runs.size()));
    columns.push_back(std::move(column));
  }
  // A bitmap made only of key pixels gives an empty region.
  return UniteAll(std::move(columns));
}

// The left and right variants of Shift, Control, Alt and the Windows keys map to one modifier flag
// each, so either side reports the whole pair as down. Any other code reports false. Buttons and
// modifiers come in as parameters, so the mapping does not depend on the live input state.
bool KeyIsDownIn(int virtual_key, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  switch (virtual_key) {
    case VK_LBUTTON: return buttons.testFlag(Qt::LeftButton);
    case VK_RBUTTON: return buttons.testFlag(Qt::RightButton);
    case VK_MBUTTON: return buttons.testFlag(Qt::MiddleButton);
    case VK_XBUTTON1: return buttons.testFlag(Qt::BackButton);
    case VK_XBUTTON2: return buttons.testFlag(Qt::ForwardButton);
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT: return modifiers.testFlag(Qt::ShiftModifier);
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL: return modifiers.testFlag(Qt::ControlModifier);
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU: return modifiers.testFlag(Qt::AltModifier);
    case VK_LWIN:
    case VK_RWIN: return modifiers.testFlag(Qt::MetaModifier);
    default: return false;
  }
}

bool KeyIsDown(int virtual_key) {
  // queryKeyboardModifiers reads the keyboard at the time of the call, not the state of the last
  // event handled.
  return KeyIsDownIn(virtual_key, QGuiApplication::mouseButtons(), QGuiApplication::queryKeyboardModifiers());
}

void DrawArrow(QPainter& painter, const TRect& r, TColor color, int direction) {
  const QColor c = ColorToQColor(color);
  if (!c.isValid()) return;
  const int cx = r.Left + RectWidth(r) / 2;
  const int cy = r.Top + RectHeight(r) / 2;
  // Line k (0..3) is 2k + 1 pixels long; the arrow's tip is line 0.
  for (int k = 0; k <= 3; ++k) {
    switch (direction) {
      case kArrowLeft: FillPixels(painter, cx - 2 + k, cy - k, 1, 2 * k + 1, c); break;
      case kArrowRight: FillPixels(painter, cx + 2 - k, cy - k, 1, 2 * k + 1, c); break;
      case kArrowUp: FillPixels(painter, cx - k, cy - 2 + k, 2 * k + 1, 1, c); break;
      case kArrowDown: FillPixels(painter, cx - k, cy + 2 - k, 2 * k + 1, 1, c); break;
      // An unknown direction returns before anything is drawn.
      default: return;
    }
  }
}

}  // namespace quillon::skin
