#pragma once

#include <QString>
#include <QTranslator>
#include <memory>

class QCoreApplication;

namespace varendal {

// Qt's own texts in Simplified Chinese, as the rest of the program is: the file dialog of
// the plot's export, the buttons of message boxes. Installed on the application, which must
// outlive the translator returned; nullptr, with what is missing in error, when the files
// are not there (the dialogs then stay in English).
std::unique_ptr<QTranslator> installQtChinese(QCoreApplication& app, const QString& directory,
                                              QString& error);

// Where the system keeps Qt's translations.
QString qtTranslationsDirectory();

}  // namespace varendal
