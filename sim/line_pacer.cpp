/*
 * Queues bytes with their earliest start times and works out which of them may be written by a
 * given moment. due() plays the line forward from m_lineFreeUs without changing anything;
 * consume() repeats the same sums for the bytes really written and moves m_lineFreeUs on, so both
 * need the same nowUs and byteUs.
 */
#include "line_pacer.h"

#include <algorithm>

namespace varendal {

namespace {
// Marks a byte that follows another of its emission: it loses every max() in startOf, and
// endsEmission takes any other value as a new emission's first byte.
constexpr std::int64_t kNoEarlierThan = std::numeric_limits<std::int64_t>::min();
}

bool LinePacer::push(const Emission& emission) {
  if (emission.bytes.empty()) return true;
  if (m_bytes.size() + emission.bytes.size() > kMaxPendingBytes) return false;
  for (std::size_t i = 0; i < emission.bytes.size(); ++i) {
    const bool first = i == 0;
    const bool last = i + 1 == emission.bytes.size();
    m_bytes.push_back(
        {emission.bytes[i], first ? emission.atUs : kNoEarlierThan, last ? emission.outputs : 0});
  }
  return true;
}

std::int64_t LinePacer::startOf(const PendingByte& b, std::int64_t lineFreeUs) {
  return std::max(b.notBeforeUs, lineFreeUs);
}

std::int64_t LinePacer::freeAfter(std::int64_t startUs, std::int64_t nowUs,
                                  std::int64_t byteUs) const {
  // A writer that woke late catches up by at most a chunk, not in one long burst.
  if (m_wholeEmissions) return startUs + byteUs;
  // With nowUs 10000, a start of 2000 and 1042 us a byte, the start counts as 9000 and the line is
  // free at 10042.
  return std::max(startUs, nowUs - kChunkUs) + byteUs;
}

bool LinePacer::endsEmission(std::size_t i) const {
  return i + 1 == m_bytes.size() || m_bytes[i + 1].notBeforeUs != kNoEarlierThan;
}

ByteBlock LinePacer::due(std::int64_t nowUs, std::int64_t byteUs) const {
  ByteBlock chunk;
  std::size_t wholeUpTo = 0;
  std::int64_t lineFree = m_lineFreeUs;
  for (std::size_t i = 0; i < m_bytes.size(); ++i) {
    const std::int64_t start = startOf(m_bytes[i], lineFree);
    if (start > nowUs + kChunkUs) break;
    chunk.push_back(m_bytes[i].value);
    lineFree = freeAfter(start, nowUs, byteUs);
    if (endsEmission(i)) wholeUpTo = chunk.size();
  }
  if (m_wholeEmissions) chunk.resize(wholeUpTo);
  return chunk;
}

int LinePacer::consume(std::size_t n, std::int64_t nowUs, std::int64_t byteUs) {
  int outputs = 0;
  for (; n > 0 && !m_bytes.empty(); --n) {
    const PendingByte& b = m_bytes.front();
    m_lineFreeUs = freeAfter(startOf(b, m_lineFreeUs), nowUs, byteUs);
    outputs += b.outputsEnding;
    m_bytes.pop_front();
  }
  return outputs;
}

std::optional<std::int64_t> LinePacer::nextDueUs(std::int64_t byteUs) const {
  if (m_bytes.empty()) return std::nullopt;
  std::int64_t start = startOf(m_bytes.front(), m_lineFreeUs);
  // Reading i + 1 stays in range because endsEmission is true for the last queued byte.
  for (std::size_t i = 0; m_wholeEmissions && !endsEmission(i); ++i) {
    start = startOf(m_bytes[i + 1], start + byteUs);
  }
  return start;
}

}  // namespace varendal
