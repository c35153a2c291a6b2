#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>

#include "emission.h"

namespace varendal {

// Holds emissions waiting for the line and hands their bytes out no faster than the line
// carries them: a byte starts when the one before it has left, and never before its
// emission's start time. Bytes are handed out in chunks of up to a millisecond ahead.
class LinePacer {
 public:
  static constexpr std::int64_t kChunkUs = 1000;
  // Like a full transmit buffer, a queue this long takes no more.
  static constexpr std::size_t kMaxPendingBytes = 4096;

  // Queues an emission whole; false when it was dropped for lack of room.
  bool push(const Emission& emission);

  void clear() { m_bytes.clear(); }
  bool empty() const { return m_bytes.empty(); }
  std::size_t pendingBytes() const { return m_bytes.size(); }

  // With whole emissions on, an emission is handed out in one piece once its last byte is
  // due, its bytes timed as if they had left one by one.
  void setWholeEmissions(bool whole) { m_wholeEmissions = whole; }

  // The bytes that may go on the line by nowUs, oldest first.
  ByteBlock due(std::int64_t nowUs, std::int64_t byteUs) const;

  // Marks the first n bytes of due() as written at nowUs; gives the outputs they complete.
  int consume(std::size_t n, std::int64_t nowUs, std::int64_t byteUs);

  // When the next waiting byte may start (with whole emissions: the emission's last byte).
  std::optional<std::int64_t> nextDueUs(std::int64_t byteUs) const;

 private:
  struct PendingByte {
    std::uint8_t value;
    std::int64_t notBeforeUs;
    int outputsEnding;
  };

  static std::int64_t startOf(const PendingByte& b, std::int64_t lineFreeUs);
  std::int64_t freeAfter(std::int64_t startUs, std::int64_t nowUs, std::int64_t byteUs) const;
  bool endsEmission(std::size_t i) const;

  std::deque<PendingByte> m_bytes;
  std::int64_t m_lineFreeUs = std::numeric_limits<std::int64_t>::min();
  bool m_wholeEmissions = false;
};

}  // namespace varendal
