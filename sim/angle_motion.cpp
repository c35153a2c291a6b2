#include "angle_motion.h"

#include <cmath>
#include <numbers>

namespace varendal {

namespace {

// Two slow waves per axis with periods that share no small multiple, so the path does not
// visibly repeat. Amplitudes add up to 26 degrees.
struct Wave {
  double amplitudeCenti;
  double periodSeconds;
};
constexpr Wave kWaves[4] = {{2000, 41.0}, {600, 7.3}, {1800, 53.0}, {800, 11.9}};

std::int32_t wave(const Wave& w, double phase, double seconds) {
  const double angle = 2 * std::numbers::pi * seconds / w.periodSeconds + phase;
  return static_cast<std::int32_t>(std::lround(w.amplitudeCenti * std::sin(angle)));
}

}  // namespace

AngleMotion::AngleMotion(std::uint32_t seed) : m_rng(seed) {
  // mt19937's sequence is fixed by the standard, unlike the distributions, so draw by hand.
  for (double& phase : m_phase) phase = 2 * std::numbers::pi * (m_rng() % 3600) / 3600.0;
}

Tilt AngleMotion::at(std::int64_t timeUs) const {
  const double s = static_cast<double>(timeUs) / 1e6;
  return {wave(kWaves[0], m_phase[0], s) + wave(kWaves[1], m_phase[1], s),
          wave(kWaves[2], m_phase[2], s) + wave(kWaves[3], m_phase[3], s)};
}

Tilt AngleMotion::sample(std::int64_t timeUs) {
  constexpr std::uint32_t kSpan = 2 * kNoiseCenti + 1;
  Tilt t = at(timeUs);
  t.x += static_cast<std::int32_t>(m_rng() % kSpan) - kNoiseCenti;
  t.y += static_cast<std::int32_t>(m_rng() % kSpan) - kNoiseCenti;
  return t;
}

}  // namespace varendal
