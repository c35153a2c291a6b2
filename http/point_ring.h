#pragma once

#include <QtGlobal>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "status_figures.h"

namespace varendal {

// The last points of one sensor, written by one thread and read by any number of others
// without a lock: the writer never waits, a reader keeps only the slots the writer did not
// overwrite while it copied them. Allocated once.
class PointRing {
 public:
  explicit PointRing(std::size_t capacity);

  std::size_t capacity() const { return m_capacity; }

  // One writer only, n growing from push to push (the measurement's n in its run; another
  // sensor's measurements leave gaps). O(1), no lock, no allocation.
  void push(qint64 ms, double x, double y, quint64 n);

  // Points pushed since the start.
  quint64 count() const { return m_done.load(std::memory_order_acquire); }
  std::optional<RecentPoint> last() const;
  // The kept points with n > afterN, oldest first; looks back only as far as they go.
  std::vector<RecentPoint> after(quint64 afterN) const;
  // How many of the newest points have fromMs < ms <= toMs, looking back from the newest.
  quint64 countWithin(qint64 fromMs, qint64 toMs) const;

 private:
  // Relaxed atomics: plain loads and stores on the machines we run on, but no data race.
  struct Slot {
    std::atomic<qint64> ms;
    std::atomic<double> x;
    std::atomic<double> y;
    std::atomic<quint64> n;
  };
  static_assert(sizeof(Slot) == 32);
  static_assert(std::atomic<double>::is_always_lock_free);

  RecentPoint read(quint64 index) const;
  // The lowest index whose slot was not being overwritten by the time the reads before it
  // were done.
  quint64 firstIntact() const;

  std::size_t m_capacity;
  std::unique_ptr<Slot[]> m_slots;
  std::atomic<quint64> m_begun{0};  // points whose writing has begun
  std::atomic<quint64> m_done{0};   // points completely written
};

}  // namespace varendal
