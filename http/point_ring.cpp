#include "point_ring.h"

#include <algorithm>

namespace varendal {

PointRing::PointRing(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 1)), m_slots(new Slot[m_capacity]) {
  for (std::size_t i = 0; i < m_capacity; ++i) {
    m_slots[i].ms.store(0, std::memory_order_relaxed);
    m_slots[i].x.store(0, std::memory_order_relaxed);
    m_slots[i].y.store(0, std::memory_order_relaxed);
    m_slots[i].n.store(0, std::memory_order_relaxed);
  }
}

void PointRing::push(qint64 ms, double x, double y, quint64 n) {
  const quint64 index = m_done.load(std::memory_order_relaxed);
  // A sequence lock per slot: readers that saw the old contents learn from m_begun that
  // they may be torn.
  m_begun.store(index + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  Slot& slot = m_slots[index % m_capacity];
  slot.ms.store(ms, std::memory_order_relaxed);
  slot.x.store(x, std::memory_order_relaxed);
  slot.y.store(y, std::memory_order_relaxed);
  slot.n.store(n, std::memory_order_relaxed);
  m_done.store(index + 1, std::memory_order_release);
}

RecentPoint PointRing::read(quint64 index) const {
  const Slot& slot = m_slots[index % m_capacity];
  return RecentPoint{slot.ms.load(std::memory_order_relaxed),
                     slot.x.load(std::memory_order_relaxed), slot.y.load(std::memory_order_relaxed),
                     slot.n.load(std::memory_order_relaxed)};
}

quint64 PointRing::firstIntact() const {
  std::atomic_thread_fence(std::memory_order_acquire);
  const quint64 begun = m_begun.load(std::memory_order_relaxed);
  return begun > m_capacity ? begun - m_capacity : 0;
}

std::optional<RecentPoint> PointRing::last() const {
  const quint64 done = m_done.load(std::memory_order_acquire);
  if (done == 0) return std::nullopt;
  const RecentPoint point = read(done - 1);
  // Only a writer a whole ring ahead could have torn it.
  if (done - 1 < firstIntact()) return std::nullopt;
  return point;
}

std::vector<RecentPoint> PointRing::after(quint64 afterN) const {
  const quint64 done = m_done.load(std::memory_order_acquire);
  const quint64 oldest = done > m_capacity ? done - m_capacity : 0;
  // The n grow, so the points wanted are the newest ones: a slot overwritten meanwhile holds
  // a newer n still, and is dropped below as torn.
  quint64 from = done;
  while (from > oldest &&
         m_slots[(from - 1) % m_capacity].n.load(std::memory_order_relaxed) > afterN)
    --from;
  std::vector<RecentPoint> points;
  if (from >= done) return points;
  points.reserve(done - from);
  for (quint64 i = from; i < done; ++i) points.push_back(read(i));
  const quint64 intact = firstIntact();
  if (intact > from) {
    points.erase(points.begin(),
                 points.begin() + static_cast<std::ptrdiff_t>(std::min(intact, done) - from));
  }
  return points;
}

quint64 PointRing::countWithin(qint64 fromMs, qint64 toMs) const {
  const quint64 done = m_done.load(std::memory_order_acquire);
  const quint64 oldest = done > m_capacity ? done - m_capacity : 0;
  quint64 counted = 0;
  quint64 lowest = done;  // the lowest index looked at
  for (quint64 i = done; i > oldest; --i) {
    const qint64 ms = m_slots[(i - 1) % m_capacity].ms.load(std::memory_order_relaxed);
    if (ms <= fromMs) break;
    lowest = i - 1;
    if (ms <= toMs) ++counted;
  }
  // A window longer than the ring: the slots overwritten while we looked held newer
  // points, so at most the intact ones were in it.
  const quint64 intact = firstIntact();
  if (lowest < intact) counted = std::min(counted, done > intact ? done - intact : 0);
  return counted;
}

}  // namespace varendal
