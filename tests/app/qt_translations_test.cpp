// Qt's own dialogs speak the program's language.
#include "qt_translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTranslator>

namespace varendal {
namespace {

QString cancelText() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }

TEST(QtTranslations, QtsOwnButtonsAreInChinese) {
  QString error;
  const auto translator =
      installQtChinese(*QCoreApplication::instance(), qtTranslationsDirectory(), error);
  ASSERT_TRUE(translator) << error.toStdString();
  EXPECT_EQ(cancelText(), QStringLiteral("取消"));
  QCoreApplication::removeTranslator(translator.get());
  EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
}

TEST(QtTranslations, MissingFilesAreToldWithTheFolderAndThePackage) {
  QTemporaryDir empty;
  QString error;
  EXPECT_FALSE(installQtChinese(*QCoreApplication::instance(), empty.path(), error));
  EXPECT_TRUE(error.contains(empty.path())) << error.toStdString();
  EXPECT_TRUE(error.contains(QLatin1String("qt6-translations-l10n")));
  EXPECT_EQ(cancelText(), QStringLiteral("Cancel"));
}

}  // namespace
}  // namespace varendal
