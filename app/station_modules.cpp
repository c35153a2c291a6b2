#include "station_modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include "broker_link.h"
#include "module_entry.h"

namespace varendal {

namespace {

struct ModuleWants {
  const char* file;
  const char* what;       // "the broker's module"
  const char* entry;      // the function it makes its object with
  const char* libraries;  // the packages of what it links, for the hint
};

const ModuleWants kBroker{"varendal-broker.so", "the broker's module", kBrokerLinkEntry,
                          "libmosquitto1 and libssl3"};
const ModuleWants kPage{"varendal-page.so", "the status page's module", kPageServerEntry,
                        "libqt6network6, libqt6httpserver6 and libqt6websockets6"};

QString installHint(const ModuleWants& wants) {
  return QStringLiteral(
             "it comes with the varendal-station package and needs %1: install them again "
             "(apt-get install --reinstall varendal-station), or run without the option that "
             "asks for it")
      .arg(QLatin1String(wants.libraries));
}

// The module's entry, or the reason it cannot be had. The library stays loaded when its
// QLibrary goes (only unload() would take it away): the objects it makes live until the
// program ends.
QFunctionPointer loadEntry(const ModuleWants& wants, const QStringList& folders, QString& error) {
  QString path;
  for (const QString& folder : folders) {
    const QString candidate = QDir(folder).filePath(QLatin1String(wants.file));
    if (QFileInfo::exists(candidate)) {
      path = candidate;
      break;
    }
  }
  if (path.isEmpty()) {
    QStringList looked;
    for (const QString& folder : folders)
      looked << QDir(folder).filePath(QLatin1String(wants.file));
    error = QStringLiteral("cannot load %1: %2 is not there; %3")
                .arg(QLatin1String(wants.what), looked.join(QStringLiteral(" nor ")),
                     installHint(wants));
    return nullptr;
  }
  QLibrary library(path);
  if (!library.load()) {
    error = QStringLiteral("cannot load %1 %2: %3; %4")
                .arg(QLatin1String(wants.what), path, library.errorString(), installHint(wants));
    return nullptr;
  }
  const auto version = reinterpret_cast<ModuleVersion>(library.resolve(kModuleVersionEntry));
  const QString built = version ? QString::fromUtf8(version()) : QString();
  if (built != QLatin1String(VARENDAL_VERSION)) {
    error = QStringLiteral("cannot use %1 %2: it is of varendal %3, this program of %4; %5")
                .arg(QLatin1String(wants.what), path,
                     built.isEmpty() ? QStringLiteral("unknown") : built,
                     QStringLiteral(VARENDAL_VERSION), installHint(wants));
    return nullptr;
  }
  const QFunctionPointer entry = library.resolve(wants.entry);
  if (!entry) {
    error =
        QStringLiteral("cannot use %1 %2: it has no %3; %4")
            .arg(QLatin1String(wants.what), path, QLatin1String(wants.entry), installHint(wants));
  }
  return entry;
}

}  // namespace

QStringList stationModuleFolders() {
  QStringList folders{
      QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' +
                      QStringLiteral(VARENDAL_MODULE_DIR_FROM_PROGRAM)),
      QStringLiteral(VARENDAL_MODULE_DIR),
  };
  folders.removeDuplicates();
  return folders;
}

StationModules loadStationModules(bool broker, bool page, const QStringList& folders) {
  const QStringList looked = folders.isEmpty() ? stationModuleFolders() : folders;
  StationModules modules;
  if (broker) {
    const auto make = reinterpret_cast<MakeBrokerLink>(loadEntry(kBroker, looked, modules.error));
    if (!make) return modules;
    modules.broker = [make](const PublisherOptions& options, QString& error) {
      return std::unique_ptr<BrokerLink>(make(options, error));
    };
  }
  if (page) {
    const auto make = reinterpret_cast<MakePageServer>(loadEntry(kPage, looked, modules.error));
    if (!make) return modules;
    modules.page = [make](const StatusBoard& board) {
      return std::unique_ptr<PageServer>(make(board));
    };
  }
  return modules;
}

}  // namespace varendal
