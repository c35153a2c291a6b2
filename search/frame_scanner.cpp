/*
 * Cuts checked frames out of a byte stream: push appends, and next slides a frame-sized window
 * along the buffer byte by byte.
 */
#include "frame_scanner.h"

#include <algorithm>

namespace varendal {

namespace {

bool isFrame(std::span<const std::uint8_t> window) {
  return xorOf(window) == 0 &&
         std::any_of(window.begin(), window.end(), [](std::uint8_t b) { return b != 0; });
}

}  // namespace

void FrameScanner::push(std::span<const std::uint8_t> bytes) {
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

std::optional<ScannedFrame> FrameScanner::next() {
  constexpr std::size_t kSize = kMeasurementFrameSize;
  const std::span<const std::uint8_t> all(m_bytes);
  for (std::size_t at = 0; at + kSize <= all.size(); ++at) {
    const auto window = all.subspan(at, kSize);
    if (!isFrame(window)) continue;
    ScannedFrame frame;
    // Copied before the erase, which shifts the bytes the window looks at.
    std::copy(window.begin(), window.end(), frame.begin());
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(at + kSize));
    return frame;
  }
  if (m_bytes.size() >= kSize) {
    // Every full window has failed, so a frame can only begin in the tail: of 20 bytes, the first
    // 6 go.
    m_bytes.erase(m_bytes.begin(), m_bytes.end() - static_cast<std::ptrdiff_t>(kSize - 1));
  }
  return std::nullopt;
}

}  // namespace varendal
