#include "gui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quillon {

bool InstallQtTranslations() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  const QLocale chinese(QString::fromLatin1(kQtTranslationLocale));
  QLocale::setDefault(chinese);
  // Owned by the application: it stays installed as long as the
  // application lives.
  auto* translator = new QTranslator(app);
  if (!translator->load(QStringLiteral("qtbase_") + QString::fromLatin1(kQtTranslationLocale),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

}  // namespace quillon
