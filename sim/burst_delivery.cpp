/*
 * Holds bytes until a beat fixed by the first of them, then offers them all until handedOn removes
 * them.
 */
#include "burst_delivery.h"

#include <algorithm>

namespace varendal {

void BurstDelivery::collect(std::span<const std::uint8_t> bytes, std::int64_t nowUs) {
  if (bytes.empty()) return;
  // The next beat is strictly later: 5000 gives 16000, and 16000 gives 32000. Later bytes do not
  // move it.
  if (m_bytes.empty()) m_dueUs = (nowUs / kPeriodUs + 1) * kPeriodUs;
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> BurstDelivery::due(std::int64_t nowUs) const {
  if (m_bytes.empty() || nowUs < m_dueUs) return {};
  return m_bytes;
}

void BurstDelivery::handedOn(std::size_t n) {
  // m_dueUs stays, so a remainder is due immediately.
  m_bytes.erase(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(std::min(n, m_bytes.size())));
}

std::optional<std::int64_t> BurstDelivery::nextDueUs() const {
  if (m_bytes.empty()) return std::nullopt;
  return m_dueUs;
}

}  // namespace varendal
