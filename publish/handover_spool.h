#pragma once

#include <QString>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "queue_record.h"

namespace varendal {

// A measurement's identity as its payload carries it.
struct MeasurementKey {
  std::int64_t run = 0;
  std::uint64_t n = 0;
  auto operator<=>(const MeasurementKey&) const = default;
};

// The "run" and "n" of a measurement payload (measurementPayload's form); nullopt for another.
std::optional<MeasurementKey> measurementKeyOf(std::string_view payload);

// The measurements handed over to the publisher's thread, also written to a file of the queue's
// directory on the caller's thread as they are handed over (one write(2) each, no sync), so
// that a process killed before that thread put them in the queue loses none of them: the next
// start puts back what the queue lacks. Two files in turn ("handover-1", "handover-2"): the one
// being written is retired once it is large and the other is empty, and emptied once what was
// handed over before is in the queue. Not thread-safe: the caller's lock guards write and
// switchIfLarge.
class HandoverSpool {
 public:
  static constexpr std::int64_t kSwitchBytes = 256 << 10;

  HandoverSpool() = default;
  ~HandoverSpool();
  HandoverSpool(const HandoverSpool&) = delete;
  HandoverSpool& operator=(const HandoverSpool&) = delete;

  // Opens (makes) both files; the error text when one cannot be.
  QString open(const QString& directory);
  // What both files hold, measurements in the order of their keys.
  std::vector<QueuedMessage> leftovers() const;
  // Empties both, once the leftovers are in the queue.
  void clear();

  // The caller's thread: one write of one record. False when the file did not take it.
  bool write(std::string_view topic, std::string_view payload, std::uint64_t n);
  // The publisher's thread, as it takes the handed requests: the file written so far is
  // retired when large and the other one is empty; its number to empty() once what was taken
  // is queued, else -1.
  int switchIfLarge();
  void empty(int file);

 private:
  QString m_paths[2];
  int m_fds[2] = {-1, -1};
  std::int64_t m_bytes[2] = {0, 0};
  bool m_emptied[2] = {true, true};
  int m_active = 0;
  std::string m_record;  // the one written last, its room kept for the next
};

}  // namespace varendal
