#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "emission.h"
#include "fault_kind.h"

namespace varendal {

// Turns the sensor's outputs into what goes on the line, spoiling one output in five:
// output n (counting from 0) is hit when n + seed is a multiple of five. What a hit does
// (where a frame is split, which byte is changed, the garbage) also follows from the seed.
// A burst delivery spoils no output; the pty serving the sensor hands its bytes on late.
class FaultInjector {
 public:
  static constexpr int kEvery = 5;
  // A pause well above three byte times, so a reader waiting for a stable count sees it.
  static constexpr std::int64_t kMinPauseUs = 5000;
  static constexpr std::size_t kMaxNoiseBytes = 7;  // never a whole frame's length

  FaultInjector(FaultKind kind, std::uint32_t seed);

  // One output starting at atUs; `another` makes one more output when two are merged.
  std::vector<Emission> shape(ByteBlock output, std::int64_t atUs, std::int64_t byteUs,
                              const std::function<ByteBlock()>& another);

  FaultKind kind() const { return m_kind; }

 private:
  bool nextIsHit();

  FaultKind m_kind;
  std::uint32_t m_seed;
  std::uint64_t m_count = 0;
  std::mt19937 m_rng;
};

}  // namespace varendal
