#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace varendal {

std::unique_ptr<QTranslator> installQtChinese(QCoreApplication& app, const QString& directory,
                                              QString& error) {
  auto translator = std::make_unique<QTranslator>();
  // "qt" pulls in qtbase and the other modules' files that Debian ships beside it.
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"),
                        QStringLiteral("_"), directory)) {
    error = QStringLiteral(
                "Qt's Chinese texts (qt_zh_CN.qm) are not in %1; Qt's own dialogs "
                "stay in English (install qt6-translations-l10n)")
                .arg(directory);
    return nullptr;
  }
  app.installTranslator(translator.get());
  return translator;
}

QString qtTranslationsDirectory() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

}  // namespace varendal
