#pragma once

#include <cstdint>
#include <random>

namespace varendal {

// A tilt in hundredths of a degree.
struct Tilt {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The sensor's true tilt: a slow, smooth sway within about +-30 degrees on each axis, its
// phases taken from the seed, plus a small reading noise. The same seed gives the same
// readings for the same sequence of sample times.
class AngleMotion {
 public:
  static constexpr std::int32_t kNoiseCenti = 3;  // noise stays within +-0.03 degrees

  explicit AngleMotion(std::uint32_t seed);

  // The smooth tilt at a time, without noise.
  Tilt at(std::int64_t timeUs) const;

  // One noisy reading; each call draws new noise.
  Tilt sample(std::int64_t timeUs);

 private:
  std::mt19937 m_rng;
  double m_phase[4] = {};
};

}  // namespace varendal
