/*
 * Turns read blocks into frames by one of two paths: a block read at the bound or longer than 30
 * bytes is searched byte by byte, any other is judged as a whole. Both paths share the held tail,
 * which one call leaves and the next completes, keeps or gives up, so blocks must be passed in
 * line order.
 */
#include "frame_assembler.h"

#include <algorithm>

namespace varendal {

namespace {

constexpr std::size_t kFrame = kMeasurementFrameSize;

bool passes(std::span<const std::uint8_t> piece) { return xorOf(piece) == 0; }

FrameBytes frameAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  FrameBytes frame;
  std::copy_n(bytes.begin() + std::ptrdiff_t(at), kFrame, frame.begin());
  return frame;
}

}  // namespace

// Empty input counts as a start, so callers rule it out where that matters.
bool FrameAssembler::startsLikeFrame(std::span<const std::uint8_t> bytes) {
  const std::size_t n = std::min(bytes.size(), kFrameStart.size());
  return std::equal(bytes.begin(), bytes.begin() + std::ptrdiff_t(n), kFrameStart.begin());
}

AssembledBlock FrameAssembler::take(std::span<const std::uint8_t> block, bool atBound) {
  AssembledBlock out;
  if (atBound || block.size() > kLongestJudgedBlock) {
    ByteBlock bytes = std::move(m_tail);
    m_tail.clear();
    const std::size_t held = bytes.size();
    bytes.insert(bytes.end(), block.begin(), block.end());
    search(bytes, held, out);
    return out;
  }
  if (!m_tail.empty()) {
    // Joined in a copy, because takeWholeFrames() may assign m_tail and, when it refuses,
    // giveUpTail() still needs the old bytes to count them.
    ByteBlock joined = m_tail;
    joined.insert(joined.end(), block.begin(), block.end());
    // The held bytes are a frame's start, so what completes them must too.
    if (startsLikeFrame(joined) && takeWholeFrames(joined, out)) return out;
    giveUpTail(out);
  }
  if (block.size() == kFrame) {
    // One frame on its own is taken whether or not its check passes.
    out.frames.push_back(frameAt(block, 0));
    return out;
  }
  if (!takeWholeFrames(block, out)) {
    ++out.blocksDropped;
    out.bytesDropped += block.size();
  }
  return out;
}

void FrameAssembler::giveUpTail(AssembledBlock& out) {
  out.bytesDropped += m_tail.size();
  ++out.blocksDropped;
  m_tail.clear();
}

bool FrameAssembler::takeWholeFrames(std::span<const std::uint8_t> bytes, AssembledBlock& out) {
  std::size_t whole = 0;
  while ((whole + 1) * kFrame <= bytes.size() && passes(bytes.subspan(whole * kFrame, kFrame)))
    ++whole;
  const std::span<const std::uint8_t> rest = bytes.subspan(whole * kFrame);
  // Either a full frame failed its check or there was no input. A 20-byte block with one passing
  // frame leaves 5 bytes, which go on to the test below.
  if (rest.size() >= kFrame || (whole == 0 && rest.empty())) return false;
  if (!rest.empty() && !startsLikeFrame(rest)) return false;

  // Nothing is changed before this point, so a refusal leaves both out and m_tail as they were.
  for (std::size_t i = 0; i < whole; ++i) out.frames.push_back(frameAt(bytes, i * kFrame));
  m_tail.assign(rest.begin(), rest.end());
  out.tailHeld = !rest.empty();
  return true;
}

void FrameAssembler::search(std::span<const std::uint8_t> bytes, std::size_t held,
                            AssembledBlock& out) {
  std::size_t at = 0;
  bool heldFinished = false;  // the held bytes began the first frame found
  while (bytes.size() - at >= kFrame) {
    const std::span<const std::uint8_t> piece = bytes.subspan(at, kFrame);
    if (startsLikeFrame(piece) && passes(piece)) {
      heldFinished = heldFinished || at == 0;
      out.frames.push_back(frameAt(bytes, at));
      at += kFrame;
    } else {
      ++at;
    }
  }
  // Fewer than 15 bytes are left: keep them from the first place a frame could start.
  std::size_t tailAt = at;
  while (tailAt < bytes.size() && !startsLikeFrame(bytes.subspan(tailAt))) ++tailAt;
  m_tail.assign(bytes.begin() + std::ptrdiff_t(tailAt), bytes.end());
  out.tailHeld = !m_tail.empty();
  // What is neither in a frame nor held was skipped: 50 bytes with two frames and a 4-byte tail
  // count 16 as dropped.
  out.bytesDropped += bytes.size() - out.frames.size() * kFrame - m_tail.size();
  const bool stillHeld = !m_tail.empty() && tailAt == 0;
  // This counts the earlier held piece and the next line counts the new block, so one call can add
  // two.
  if (held > 0 && !heldFinished && !stillHeld) ++out.blocksDropped;
  if (out.frames.empty() && m_tail.empty()) ++out.blocksDropped;
}

}  // namespace varendal
