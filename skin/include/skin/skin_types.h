// The values every skinned control shares: colours as the skin files and
// the older code give them, rectangles with exclusive right and bottom
// edges, and the skin messages the controls send each other.
#pragma once

#include <QColor>
#include <QEvent>
#include <QRect>

#include <cstdint>
#include <string_view>

class QObject;

namespace quillon::skin {

// A colour value: the low byte is red, then green, then blue. Values with
// the high byte 0xFF name a system colour by its index in the low byte;
// clNone and clDefault are no colour at all.
using TColor = std::int32_t;

inline constexpr TColor RGBColor(int red, int green, int blue) {
  return static_cast<TColor>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}

inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clFuchsia = 0xFF00FF;
// A fixed grey (8421504), not one of the desktop's colours.
inline constexpr TColor clGray = 0x808080;

inline constexpr TColor SystemColor(int index) { return static_cast<TColor>(0xFF000000u | static_cast<unsigned>(index)); }
inline constexpr TColor clWindow = SystemColor(5);
inline constexpr TColor clWindowText = SystemColor(8);
inline constexpr TColor clHighlight = SystemColor(13);
inline constexpr TColor clHighlightText = SystemColor(14);
inline constexpr TColor clBtnFace = SystemColor(15);
inline constexpr TColor clBtnShadow = SystemColor(16);
inline constexpr TColor clGrayText = SystemColor(17);
inline constexpr TColor clBtnText = SystemColor(18);
inline constexpr TColor clBtnHighlight = SystemColor(20);
inline constexpr TColor clHotLight = SystemColor(26);

inline constexpr bool IsSystemColor(TColor color) { return (static_cast<std::uint32_t>(color) >> 24) == 0xFF; }

// The one conversion to Qt. System colours come from the application's
// palette (active group); clNone, clDefault, a system index the palette has
// no role for and any other value outside 24-bit RGB give an invalid QColor,
// which callers treat as "draw nothing".
QColor ColorToQColor(TColor color);

// The colour value of an opaque Qt colour (alpha is dropped).
TColor ColorFromQColor(const QColor& color);

// A rectangle whose right and bottom edges lie just outside it: (0, 0, 10,
// 5) is 10 pixels wide and 5 high. QRect's right() and bottom() are the
// last pixel inside, so the two only meet in ToQRect and FromQRect.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  friend bool operator==(const TRect&, const TRect&) = default;
};

inline QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
inline TRect FromQRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

// The skin messages, each with a fixed number in Qt's range of user events.
// Each is a QEvent of that type carrying two arguments (often a pointer to
// the skin data and one to the skinned form) and a result for its answer.
enum TSkinMessage : int {
  WM_SKIN_TAB_REPAINT = 1284,
  WM_SKIN_CHANGED = 2454,
  WM_SKIN_REFRESH = 2455,
  WM_SKIN_ALPHA = 2456,
  WM_SKIN_WINBUTTON_GROUP = 2459,
  WM_SKIN_BUTTON_GROUP = 2460,
  WM_SKIN_NOTIFY = 2461,
  CM_SKIN_QUERY = 45513,
};

// What a skinned page control or tab sheet answers to CM_SKIN_QUERY.
inline constexpr std::intptr_t kSkinQueryAnswer = 12851;

class TSkinMessageEvent : public QEvent {
 public:
  TSkinMessageEvent(TSkinMessage message, std::intptr_t wparam, std::intptr_t lparam);

  TSkinMessage Message() const { return static_cast<TSkinMessage>(type()); }
  std::intptr_t WParam() const { return wparam_; }
  std::intptr_t LParam() const { return lparam_; }
  std::intptr_t Result() const { return result_; }
  void SetResult(std::intptr_t result) { result_ = result; }

  // The event of `event` when it is a skin message, else null.
  static TSkinMessageEvent* From(QEvent* event);

 private:
  std::intptr_t wparam_;
  std::intptr_t lparam_;
  std::intptr_t result_ = 0;
};

// Pointers travel in the arguments as integers: every message carries the
// same two integer arguments.
template <class T>
std::intptr_t ToParam(T* pointer) {
  return reinterpret_cast<std::intptr_t>(pointer);
}
template <class T>
T* FromParam(std::intptr_t param) {
  return reinterpret_cast<T*>(param);
}

// Delivers the message to `receiver` at once (QCoreApplication::sendEvent)
// and returns the result its handler set; 0 without a receiver or when
// nobody answered.
std::intptr_t SendSkinMessage(QObject* receiver, TSkinMessage message, std::intptr_t wparam = 0,
                              std::intptr_t lparam = 0);

// True when `receiver` answers CM_SKIN_QUERY as a skinned control does.
bool IsSkinControl(QObject* receiver);

// The one comparison of names that ignores case (UTF-8 texts, Unicode case
// folding), as skins compare ids, kinds, item and file names.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

}  // namespace quillon::skin
