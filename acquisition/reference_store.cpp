#include "reference_store.h"

#include <QDir>
#include <QList>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>

namespace varendal {

namespace {

// Device paths are values, not keys: QSettings would take their slashes for groups.
constexpr const char* kArray = "references";
constexpr const char* kPort = "port";
constexpr const char* kX = "x";
constexpr const char* kY = "y";

// The frame's angles are 16-bit hundredths of a degree.
constexpr double kLargestAngle = 327.68;

struct Entry {
  QString port;
  AxisPair reference;
};

struct Refused {
  QString port;
  QString x;
  QString y;
};

QList<Entry> readAll(QSettings& settings, QList<Refused>* refused = nullptr) {
  QList<Entry> entries;
  const int size = settings.beginReadArray(QLatin1String(kArray));
  for (int i = 0; i < size; ++i) {
    settings.setArrayIndex(i);
    bool xOk = false;
    bool yOk = false;
    const Entry entry{settings.value(QLatin1String(kPort)).toString(),
                      {settings.value(QLatin1String(kX)).toDouble(&xOk),
                       settings.value(QLatin1String(kY)).toDouble(&yOk)}};
    // An entry edited by hand into something else is left out rather than read as zero.
    if (entry.port.isEmpty()) continue;
    if (xOk && yOk && ReferenceStore::plausible(entry.reference)) {
      entries.append(entry);
    } else if (refused) {
      refused->append({entry.port, settings.value(QLatin1String(kX)).toString(),
                       settings.value(QLatin1String(kY)).toString()});
    }
  }
  settings.endArray();
  return entries;
}

}  // namespace

QString ReferenceStore::defaultFile() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
      .filePath(QLatin1String(kFileName));
}

bool ReferenceStore::plausible(const AxisPair& reference) {
  return std::isfinite(reference.x) && std::isfinite(reference.y) &&
         std::abs(reference.x) <= kLargestAngle && std::abs(reference.y) <= kLargestAngle;
}

std::optional<AxisPair> ReferenceStore::load(const QString& key, QString* refused) const {
  if (key.isEmpty()) return std::nullopt;
  QSettings settings(m_file, QSettings::IniFormat);
  QList<Refused> bad;
  for (const Entry& entry : readAll(settings, &bad)) {
    if (entry.port == key) return entry.reference;
  }
  for (const Refused& entry : bad) {
    if (entry.port != key || !refused) continue;
    *refused = QStringLiteral("%1 中的零点 x=%2 y=%3 无效（须为 ±%4 以内的数），未使用")
                   .arg(m_file, entry.x, entry.y)
                   .arg(kLargestAngle);
  }
  return std::nullopt;
}

bool ReferenceStore::dropPathEntry(const QString& devicePath) {
  if (devicePath.isEmpty() || !load(devicePath)) return false;
  save(devicePath, std::nullopt);
  return true;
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
