/*
 * Maps the skin code's colour and message conventions onto Qt. A TColor keeps red in its low byte
 * with green and blue above it. System colours map by their index onto roles of the application
 * palette, and any other value above 24 bits converts to an invalid QColor. Skin messages travel
 * as TSkinMessageEvent, a QEvent whose type is the message number and which carries two integer
 * arguments and a result. SendSkinMessage delivers one synchronously and returns that result, and
 * IsSkinControl uses the query message to recognise controls that answer it.
 */
#include "skin/skin_types.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

#include <array>
#include <optional>

namespace quillon::skin {

namespace {

struct SystemRole {
  int index;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

// The desktop colours the controls name, by their index, and the palette
// role that plays the same part in a Qt style.
constexpr std::array kSystemRoles{
    SystemRole{5, QPalette::Active, QPalette::Base},                  // window background
    SystemRole{8, QPalette::Active, QPalette::Text},                  // window text
    SystemRole{13, QPalette::Active, QPalette::Highlight},            // selection
    SystemRole{14, QPalette::Active, QPalette::HighlightedText},      // selected text
    SystemRole{15, QPalette::Active, QPalette::Button},               // button face
    SystemRole{16, QPalette::Active, QPalette::Dark},                 // button shadow
    SystemRole{17, QPalette::Disabled, QPalette::Text},               // disabled text
    SystemRole{18, QPalette::Active, QPalette::ButtonText},           // button text
    SystemRole{20, QPalette::Active, QPalette::Light},                // button highlight
    SystemRole{26, QPalette::Active, QPalette::Link},                 // hot-tracked item
};

// Linear search of the ten entries; an index without an entry gives nullopt, which ColorToQColor
// turns into an invalid colour.
std::optional<SystemRole> RoleOf(int index) {
  for (const SystemRole& r : kSystemRoles) {
    if (r.index == index) return r;
  }
  return std::nullopt;
}

// Reserves the message numbers, so that no other part of the program is
// handed one of them by QEvent::registerEventType.
void ReserveMessageNumbers() {
  // The lambda runs only on the first call, because a static local is initialised once; later
  // calls skip the registration.
  static const bool reserved = [] {
    for (int message : {WM_SKIN_TAB_REPAINT, WM_SKIN_CHANGED, WM_SKIN_REFRESH, WM_SKIN_ALPHA, WM_SKIN_WINBUTTON_GROUP,
                        WM_SKIN_BUTTON_GROUP, WM_SKIN_NOTIFY, CM_SKIN_QUERY}) {
      QEvent::registerEventType(message);
    }
    return true;
  }();
  (void)reserved;
}

bool IsSkinMessage(int type) {
  switch (type) {
    case WM_SKIN_TAB_REPAINT:
    case WM_SKIN_CHANGED:
    case WM_SKIN_REFRESH:
    case WM_SKIN_ALPHA:
    case WM_SKIN_WINBUTTON_GROUP:
    case WM_SKIN_BUTTON_GROUP:
    case WM_SKIN_NOTIFY:
    case CM_SKIN_QUERY:
      return true;
    default:
      return false;
  }
}

}  // namespace

QColor ColorToQColor(TColor color) {
  const auto value = static_cast<std::uint32_t>(color);
  if (IsSystemColor(color)) {
    const std::optional<SystemRole> role = RoleOf(static_cast<int>(value & 0xFFu));
    // Only the low byte names the index, and any bit in the middle two bytes makes the value no
    // known system colour; SystemColor(0x7F), whose index has no entry, is also invalid.
    if (!role || (value & 0x00FFFF00u) != 0) return {};
    return QGuiApplication::palette().color(role->group, role->role);
  }
  // Example: RGBColor(1, 2, 3) is 0x030201, so the low byte gives red 1, the next green 2 and the
  // top blue 3.
  if (value > 0xFFFFFFu) return {};
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

TColor ColorFromQColor(const QColor& color) {
  // toRgb converts colours held in other specs first; alpha is dropped, and a system colour comes
  // back as its plain RGB value, not as the system constant.
  const QColor rgb = color.toRgb();
  return RGBColor(rgb.red(), rgb.green(), rgb.blue());
}

TSkinMessageEvent::TSkinMessageEvent(TSkinMessage message, std::intptr_t wparam, std::intptr_t lparam)
    : QEvent(static_cast<QEvent::Type>(message)), wparam_(wparam), lparam_(lparam) {
  // Reserving on construction claims the numbers no later than the first skin message is built.
  ReserveMessageNumbers();
}

TSkinMessageEvent* TSkinMessageEvent::From(QEvent* event) {
  if (!event || !IsSkinMessage(event->type())) return nullptr;
  // The type check alone would accept a plain QEvent made with a skin number; dynamic_cast then
  // rejects it, so callers only ever get real TSkinMessageEvent objects.
  return dynamic_cast<TSkinMessageEvent*>(event);
}

std::intptr_t SendSkinMessage(QObject* receiver, TSkinMessage message, std::intptr_t wparam, std::intptr_t lparam) {
  if (!receiver) return 0;
  // The event lives on the stack: sendEvent returns only after the receiver has handled it, so
  // Result holds whatever the receiver set.
  TSkinMessageEvent event(message, wparam, lparam);
  QCoreApplication::sendEvent(receiver, &event);
  return event.Result();
}

bool IsSkinControl(QObject* receiver) { return SendSkinMessage(receiver, CM_SKIN_QUERY) == kSkinQueryAnswer; }

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  // Plain ASCII, which nearly every name is, needs no conversion.
  bool ascii = true;
  // Both strings are scanned in full before any comparison.
  for (const std::string_view text : {a, b}) {
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  if (ascii) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Only A to Z are folded and other bytes must match exactly; after the length check, "Abc"
      // and "aBC" compare equal.
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }
  // Any byte of 0x80 or above sends both strings through UTF-8 decoding and a case-insensitive
  // QString comparison instead.
  return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
             .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

}  // namespace quillon::skin
