/*
 * Stores one reference pair per device path as an array in an INI file. Loading and saving both
 * open the file and read the whole array first; saving then replaces the array with the changed
 * list. Between calls the class itself keeps only the file name.
 */
#include "reference_store.h"

#include <QDir>
#include <QList>
#include <QSettings>
#include <QStandardPaths>

namespace varendal {

namespace {

// Device paths are values, not keys: QSettings would take their slashes for groups.
constexpr const char* kArray = "references";
constexpr const char* kPort = "port";
constexpr const char* kX = "x";
constexpr const char* kY = "y";

struct Entry {
  QString port;
  AxisPair reference;
};

QList<Entry> readAll(QSettings& settings) {
  QList<Entry> entries;
  // A file without the array gives size 0 and so an empty list.
  const int size = settings.beginReadArray(QLatin1String(kArray));
  for (int i = 0; i < size; ++i) {
    settings.setArrayIndex(i);
    bool xOk = false;
    bool yOk = false;
    const Entry entry{settings.value(QLatin1String(kPort)).toString(),
                      {settings.value(QLatin1String(kX)).toDouble(&xOk),
                       settings.value(QLatin1String(kY)).toDouble(&yOk)}};
    // An entry edited by hand into something else is left out rather than read as zero.
    if (!entry.port.isEmpty() && xOk && yOk) entries.append(entry);
  }
  settings.endArray();
  return entries;
}

}  // namespace

QString ReferenceStore::defaultFile() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
      .filePath(QLatin1String(kFileName));
}

std::optional<AxisPair> ReferenceStore::load(const QString& devicePath) const {
  if (devicePath.isEmpty()) return std::nullopt;
  QSettings settings(m_file, QSettings::IniFormat);
  for (const Entry& entry : readAll(settings)) {
    if (entry.port == devicePath) return entry.reference;
  }
  return std::nullopt;
}

bool ReferenceStore::save(const QString& devicePath, const std::optional<AxisPair>& reference) {
  if (devicePath.isEmpty()) return false;
  QSettings settings(m_file, QSettings::IniFormat);
  QList<Entry> entries = readAll(settings);
  // Takes out every entry for this path, so saving replaces the old one, and without a reference
  // this alone is the removal.
  entries.removeIf([&devicePath](const Entry& e) { return e.port == devicePath; });
  if (reference) entries.append({devicePath, *reference});
  // Without this, a shorter list would leave old keys behind: after going from three entries to
  // two, those of the third would stay in the file.
  settings.remove(QLatin1String(kArray));
  settings.beginWriteArray(QLatin1String(kArray), static_cast<int>(entries.size()));
  for (int i = 0; i < entries.size(); ++i) {
    settings.setArrayIndex(i);
    settings.setValue(QLatin1String(kPort), entries[i].port);
    settings.setValue(QLatin1String(kX), entries[i].reference.x);
    settings.setValue(QLatin1String(kY), entries[i].reference.y);
  }
  settings.endArray();
  // Writes now rather than when settings is destroyed, so that status() can report a failed write
  // to the caller.
  settings.sync();
  return settings.status() == QSettings::NoError;
}

}  // namespace varendal
