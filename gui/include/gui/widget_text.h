// What every window's code does over and over: text between the core's
// UTF-8 strings and Qt, and a widget named as it is made (its name is how
// the window's code, its tests and its screenshots find it).
#pragma once

#include <QString>

#include <string>

namespace quillon {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace quillon
