#pragma once

#include <QString>
#include <optional>
#include <utility>

#include "axis_pair.h"
#include "point_buffer.h"
#include "reference_store.h"

namespace varendal {

// The relative zero ("相对零点"): a reference taken off every shown angle, per sensor, kept
// in the store across restarts under the sensor's lasting key. It lives only in this program: no
// command goes to the sensor, and the kept points, the log and the record stay as read.
class RelativeZero {
 public:
  static constexpr qint64 kWindowMs = 1000;

  // The mean of the last second of frames by their own times (later than the newest less a
  // second), in degrees; empty without points.
  static std::optional<AxisPair> lastSecondMean(const PointBuffer& points);

  explicit RelativeZero(ReferenceStore store) : m_store(std::move(store)) {}

  // The key whose reference is in use; takes what was kept for it. keep false: a sensor known
  // for this run only (a pseudo terminal), whose zero starts empty and is never kept. True
  // when the reference in use changed. A kept zero that is not plausible is ignored and
  // told in refused().
  bool setKey(const QString& key, bool keep = true);
  // Set and clear save at once; false when the store could not be written (the reference is
  // in use all the same) or when no key is known to keep it for.
  bool set(const AxisPair& reference);
  bool clear();

  const QString& key() const { return m_key; }
  bool keeps() const { return m_keep && !m_key.isEmpty(); }
  // Why the key's kept zero was not used; empty when it was or there was none.
  const QString& refused() const { return m_refused; }
  const std::optional<AxisPair>& reference() const { return m_reference; }
  const ReferenceStore& store() const { return m_store; }
  ReferenceStore& store() { return m_store; }

 private:
  ReferenceStore m_store;
  QString m_key;
  bool m_keep = true;
  QString m_refused;
  std::optional<AxisPair> m_reference;
};

}  // namespace varendal
