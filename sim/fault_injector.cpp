#include "fault_injector.h"

#include <algorithm>

#include "measurement_frame.h"

namespace varendal {

namespace {

constexpr std::uint32_t kRngSalt = 0x5EED'FA17;  // keeps these draws apart from the motion's

// Header and address stay intact: a program adopts the address of every frame it reads, and
// a changed address would cut it off from the sensor for good.
constexpr std::size_t kFirstCorruptibleFrameByte = 5;

}  // namespace

FaultInjector::FaultInjector(FaultKind kind, std::uint32_t seed)
    : m_kind(kind), m_seed(seed), m_rng(seed ^ kRngSalt) {}

bool FaultInjector::nextIsHit() {
  const bool hit = (m_count + m_seed) % kEvery == 0;
  ++m_count;
  return m_kind != FaultKind::None && hit;
}

std::vector<Emission> FaultInjector::shape(ByteBlock output, std::int64_t atUs, std::int64_t byteUs,
                                           const std::function<ByteBlock()>& another) {
  if (!nextIsHit() || output.size() < 2) return {{atUs, std::move(output), 1}};

  const auto size = static_cast<std::int64_t>(output.size());
  const std::int64_t pauseUs = std::max(kMinPauseUs, 4 * byteUs);
  switch (m_kind) {
    case FaultKind::Split: {
      const auto cut = static_cast<std::ptrdiff_t>(1 + m_rng() % (output.size() - 1));
      ByteBlock head(output.begin(), output.begin() + cut);
      ByteBlock tail(output.begin() + cut, output.end());
      return {{atUs, std::move(head), 0}, {atUs + cut * byteUs + pauseUs, std::move(tail), 1}};
    }
    case FaultKind::Merged: {
      const ByteBlock second = another();
      output.insert(output.end(), second.begin(), second.end());
      return {{atUs, std::move(output), 2}};
    }
    case FaultKind::Corrupt: {
      // Frames keep their header; text lines keep their CR LF.
      const std::size_t first =
          output.size() == kMeasurementFrameSize ? kFirstCorruptibleFrameByte : 0;
      const std::size_t last =
          output.size() == kMeasurementFrameSize ? output.size() : output.size() - 2;
      const std::size_t index = first + m_rng() % (last - first);
      output[index] ^= static_cast<std::uint8_t>(1 + m_rng() % 255);
      return {{atUs, std::move(output), 1}};
    }
    case FaultKind::Noise: {
      ByteBlock garbage(1 + m_rng() % kMaxNoiseBytes);
      for (std::uint8_t& b : garbage) b = static_cast<std::uint8_t>(m_rng());
      return {{atUs, std::move(output), 1},
              {atUs + size * byteUs + pauseUs, std::move(garbage), 0}};
    }
    case FaultKind::UsbBurst:
    case FaultKind::None:
      break;
  }
  return {{atUs, std::move(output), 1}};
}

}  // namespace varendal
