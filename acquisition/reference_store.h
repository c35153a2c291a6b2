#pragma once

#include <QString>
#include <optional>
#include <utility>

#include "axis_pair.h"

namespace varendal {

// Keeps each port's relative zero across restarts: a small INI file in the user's config
// directory, one entry per device path. Nothing of it ever goes to the sensor.
class ReferenceStore {
 public:
  static constexpr const char* kFileName = "relative_zero.ini";

  // The file under QStandardPaths::AppConfigLocation.
  static QString defaultFile();

  explicit ReferenceStore(QString file) : m_file(std::move(file)) {}

  const QString& file() const { return m_file; }
  std::optional<AxisPair> load(const QString& devicePath) const;
  // An empty reference removes the port's entry. False when the file could not be written.
  bool save(const QString& devicePath, const std::optional<AxisPair>& reference);

 private:
  QString m_file;
};

}  // namespace varendal
