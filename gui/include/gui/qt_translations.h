// Qt's own texts in the language of the programs' windows: the file
// dialogs, the context menus of edits, the standard buttons and the
// calendar pop-ups would otherwise speak English in a Chinese window.
#pragma once

namespace quillon {

// The programs' language.
inline constexpr const char* kQtTranslationLocale = "zh_CN";

// Makes Chinese the application's default locale and installs Qt's Chinese
// translations ("qtbase_zh_CN.qm" from Qt's translation folder) into the
// running QApplication. Qt's own file dialogs (where the desktop draws none)
// then show sizes, types ("文件夹") and dates in Chinese too, whatever the
// system's locale, in columns as wide as their texts. False when the file
// is missing or unreadable: the program then runs with Qt's English texts.
bool InstallQtTranslations();

}  // namespace quillon
