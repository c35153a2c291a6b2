#pragma once

#include <QString>
#include <optional>
#include <utility>

#include "axis_pair.h"

namespace varendal {

// Keeps each sensor's relative zero across restarts: a small INI file in the user's config
// directory, one entry per key (a sensor's lasting key, or a record file for replay). Nothing
// of it ever goes to the sensor.
class ReferenceStore {
 public:
  static constexpr const char* kFileName = "relative_zero.ini";

  // The file under QStandardPaths::AppConfigLocation.
  static QString defaultFile();

  explicit ReferenceStore(QString file) : m_file(std::move(file)) {}

  // A zero no sensor can show (not a number, infinite, past the frame's ±327.68°) is refused.
  static bool plausible(const AxisPair& reference);

  const QString& file() const { return m_file; }
  // The key's entry; an entry edited into a zero that is not plausible is left out and, when
  // refused is given, told there with the file and the values as written.
  std::optional<AxisPair> load(const QString& key, QString* refused = nullptr) const;
  // An empty reference removes the key's entry. False when the file could not be written.
  bool save(const QString& key, const std::optional<AxisPair>& reference);
  // Removes the entry kept under a device path alone, as before zeros were kept per sensor; a
  // path may have been another sensor since. True when there was one.
  bool dropPathEntry(const QString& devicePath);

 private:
  QString m_file;
};

}  // namespace varendal
