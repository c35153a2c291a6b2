#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "byte_block.h"
#include "measurement_frame.h"

namespace varendal {

using FrameBytes = std::array<std::uint8_t, kMeasurementFrameSize>;

// What one read block gave.
struct AssembledBlock {
  std::vector<FrameBytes> frames;  // to take, in line order
  std::size_t bytesDropped = 0;    // of this block, and of a held tail it did not complete
  // The held tail given up, and this block when it gave no frame and left nothing held: each
  // a piece of the line that came to nothing. Bytes skipped between found frames are not.
  std::size_t blocksDropped = 0;
  bool tailHeld = false;  // the start of a frame at its end waits for the next block
};

// Cuts read blocks into measurement frames; no input or output of its own.
//
// A block read once the count stood still is one frame when it is exactly 15 bytes, or whole
// frames that pass their check, perhaps followed by fewer than 15 bytes that begin like a
// frame ("AA AA 0F" as far as they reach): those are held back. The next block is read behind
// the held bytes when together they give whole passing frames again; otherwise the held bytes
// are dropped and the block is judged alone. Anything else is dropped.
//
// A block read at the bound ends wherever the bound fell, and a block longer than two frames
// is a full line that went quiet before the bound, so both are searched instead (behind the
// held bytes): every 15 bytes that begin "AA AA 0F" and pass their check are a frame, the
// bytes between are dropped, and the start of a frame at the end is held back as above.
class FrameAssembler {
 public:
  static constexpr std::array<std::uint8_t, 3> kFrameStart = {0xAA, 0xAA, 0x0F};
  // Longer blocks are searched even when the count stood still; a block of 16 or 30 bytes
  // is still judged whole.
  static constexpr std::size_t kLongestJudgedBlock = 2 * kMeasurementFrameSize;

  AssembledBlock take(std::span<const std::uint8_t> block, bool atBound);

  // Bytes held back for the next block.
  std::size_t heldBytes() const { return m_tail.size(); }

  // Whether the bytes begin as a frame does, as far as they reach.
  static bool startsLikeFrame(std::span<const std::uint8_t> bytes);

 private:
  bool takeWholeFrames(std::span<const std::uint8_t> bytes, AssembledBlock& out);
  // held: how many of the bytes were held back from the blocks before.
  void search(std::span<const std::uint8_t> bytes, std::size_t held, AssembledBlock& out);
  void giveUpTail(AssembledBlock& out);

  ByteBlock m_tail;
};

}  // namespace varendal
