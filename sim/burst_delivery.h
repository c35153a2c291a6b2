#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "byte_block.h"

namespace varendal {

// What a USB serial adapter does with the bytes that come off its line: it collects them and
// hands them on in one piece when its latency timer runs out, on a 16 ms beat, instead of
// byte by byte. A frame on the line is then cut wherever a beat falls.
class BurstDelivery {
 public:
  static constexpr std::int64_t kPeriodUs = 16'000;

  // Bytes that came off the line at nowUs.
  void collect(std::span<const std::uint8_t> bytes, std::int64_t nowUs);

  // Everything collected, once the beat after the oldest of it has come; else nothing.
  std::span<const std::uint8_t> due(std::int64_t nowUs) const;

  // The first n bytes of due() were handed on; the rest goes at the next try.
  void handedOn(std::size_t n);

  // When the collected bytes go.
  std::optional<std::int64_t> nextDueUs() const;

  std::size_t size() const { return m_bytes.size(); }
  void clear() { m_bytes.clear(); }

 private:
  ByteBlock m_bytes;
  std::int64_t m_dueUs = 0;
};

}  // namespace varendal
