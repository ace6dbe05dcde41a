// The small rectangle, monitor, region and drawing functions that the
// skinned form and controls share. All of them run on the window thread.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "skin/skin_types.h"

class QPainter;
class QWidget;

namespace quillon::skin {

// ---- Rectangles (right and bottom exclusive unless a name says otherwise)

inline int RectWidth(const TRect& r) { return r.Right - r.Left; }
inline int RectHeight(const TRect& r) { return r.Bottom - r.Top; }
inline int MinInt(int a, int b) { return a < b ? a : b; }
inline bool RectsEqual(const TRect& a, const TRect& b) { return a == b; }
inline void ClearRect(TRect& r) { r = TRect{}; }
inline bool RectIsEmpty(const TRect& r) { return RectWidth(r) < 1 || RectHeight(r) < 1; }
// Counts the right and bottom edges as inside.
inline bool PointInRectInclusive(const TRect& r, const QPoint& p) {
  return p.x() >= r.Left && p.x() <= r.Right && p.y() >= r.Top && p.y() <= r.Bottom;
}
// A w x h rectangle centred in `r` (halves truncated toward zero).
TRect CenterRect(const TRect& r, int w, int h);

// ---- Monitors

struct TMonitor {
  TRect Full;      // the whole monitor, in desktop coordinates
  TRect WorkArea;  // without the panels and docks the desktop keeps
  friend bool operator==(const TMonitor&, const TMonitor&) = default;
};

// Where the monitor functions learn which monitors there are. The first
// monitor is the primary one.
class TScreenList {
 public:
  virtual ~TScreenList() = default;
  virtual std::vector<TMonitor> Monitors() const = 0;
};

// The screens Qt knows (QGuiApplication::screens(), primary first).
class TQtScreenList : public TScreenList {
 public:
  std::vector<TMonitor> Monitors() const override;
};

// The list the functions below use: the Qt one unless replaced.
const TScreenList& CurrentScreenList();

// Puts another list in place for as long as it lives (tests).
class TScopedScreenList {
 public:
  explicit TScopedScreenList(std::shared_ptr<const TScreenList> list);
  ~TScopedScreenList();
  TScopedScreenList(const TScopedScreenList&) = delete;
  TScopedScreenList& operator=(const TScopedScreenList&) = delete;

 private:
  std::shared_ptr<const TScreenList> previous_;
};

inline TRect MonitorRect(const TMonitor& monitor) { return monitor.Full; }
inline TRect MonitorWorkArea(const TMonitor& monitor) { return monitor.WorkArea; }
// The first monitor whose full rectangle holds the point; a point on the
// right or bottom edge is outside.
std::optional<TMonitor> MonitorFromPointEx(const QPoint& screen_point);
// The monitor nearest to a rectangle of the desktop: the one it overlaps
// most, else the closest; none when there are no monitors.
std::optional<TMonitor> MonitorFromRectNearest(const TRect& rect);
// Work area of the monitor nearest to the window (the widget's own
// rectangle on the desktop; its frame for a window), and its width.
TRect WindowWorkArea(const QWidget& window);
int WindowWorkAreaWidth(const QWidget& window);
bool MultiMonitorAvailable();
// With the flag the primary monitor's work area, else (0, 0, its width,
// its height).
TRect ScreenWorkArea(bool work_area);
// With several monitors: the work area (flag) or full rectangle of the
// monitor nearest to the window; with one: ScreenWorkArea.
TRect WindowMonitorRect(const QWidget& window, bool work_area);

// ---- Windows

// The window's opacity, 0 (invisible) to 255 (opaque).
void SetLayeredAlpha(QWidget& window, std::uint8_t alpha);

// A control that paints no background of its own shows its parent beneath
// it: Qt composes the two itself. This makes `control` such a control.
void MakeSeeThrough(QWidget& control);

// Paints what the parent shows under `control` (its background and its own
// painting, not its other children) into `painter`, in the control's
// coordinates, for a control that needs that picture itself, e.g. to draw
// over it into a bitmap. Nothing without a parent. `invalidate_parent` is
// accepted for the callers that pass it and has no effect: Qt repaints the
// parent's area under a see-through child together with the child, and
// invalidating the parent from inside a paint would repaint the child
// again without end.
void DrawParentBackground(const QWidget& control, QPainter& painter, bool invalidate_parent);

// Paints the visible children of `control`, each at its place, into
// `painter` (in the control's coordinates).
void PaintParentControls(const QWidget& control, QPainter& painter);

// ---- Drawing

enum TFrameSide : int { kSideLeft = 1, kSideTop = 2, kSideRight = 4, kSideBottom = 8 };

// Draws the chosen sides of `r` one pixel wide: left and top in c1, right
// and bottom in c2; a colour clNone draws nothing. Returns `r` moved in by
// one pixel on every chosen side, whether it was drawn or not.
TRect DrawFrameSides(QPainter& painter, const TRect& r, TColor c1, int sides, TColor c2);

// A one-pixel frame in the colour around the whole of `window`, in its own
// coordinates, through the painter of its paint event.
void FrameWindow(const QWidget& window, QPainter& painter, TColor color);

// The pixels of `bitmap` that are not the key colour, moved by (dx, dy),
// built from the runs of each column.
QRegion CreateRegionFromBitmap(const QImage& bitmap, TColor key, int dx = 0, int dy = 0);

// Virtual key codes KeyIsDown answers for.
enum TVirtualKey : int {
  VK_LBUTTON = 0x01,
  VK_RBUTTON = 0x02,
  VK_MBUTTON = 0x04,
  VK_XBUTTON1 = 0x05,
  VK_XBUTTON2 = 0x06,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_LWIN = 0x5B,
  VK_RWIN = 0x5C,
  VK_LSHIFT = 0xA0,
  VK_RSHIFT = 0xA1,
  VK_LCONTROL = 0xA2,
  VK_RCONTROL = 0xA3,
  VK_LMENU = 0xA4,
  VK_RMENU = 0xA5,
};

// Whether the mouse button or modifier key is held now. The left and right
// keys of a modifier cannot be told apart: either answers for both. Any
// other key is not down.
bool KeyIsDown(int virtual_key);
// The same answer from a given state of buttons and modifiers.
bool KeyIsDownIn(int virtual_key, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

enum TArrowDirection : int { kArrowLeft = 1, kArrowRight = 2, kArrowUp = 3, kArrowDown = 4 };

// The small four-line arrow of the up-down control, centred in `r`; any
// other direction draws nothing.
void DrawArrow(QPainter& painter, const TRect& r, TColor color, int direction);

}  // namespace quillon::skin
