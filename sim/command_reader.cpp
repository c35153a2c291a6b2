/*
 * Turns a byte stream into checked commands. feed appends to a buffer and parses from a moving
 * start: a good frame is consumed whole, a bad start costs one byte, and an incomplete frame stays
 * for the next call.
 */
#include "command_reader.h"

#include <algorithm>

#include "command_frames.h"
#include "measurement_frame.h"

namespace varendal {

namespace {

constexpr std::uint8_t kSync = 0xAA;
constexpr std::size_t kCommandLength = 7;
constexpr std::size_t kLongCommandLength = 8;  // X0- carries one more zero
constexpr std::size_t kAddressLength = 8;

enum class Verdict { NeedMore, Bad, Good };

struct Parse {
  Verdict verdict = Verdict::NeedMore;
  std::size_t length = 0;
  ReceivedCommand command{};
};

constexpr Parse kNeedMore{Verdict::NeedMore, 0, {}};
constexpr Parse kBad{Verdict::Bad, 0, {}};

bool zerosFrom(std::span<const std::uint8_t> frame, std::size_t from) {
  return std::all_of(frame.begin() + from, frame.end(), [](std::uint8_t b) { return b == 0; });
}

Parse parseCommand(std::span<const std::uint8_t> b) {
  // The length depends on the code in byte 4, so five bytes are needed before it is known.
  if (b.size() < 5) return kNeedMore;
  const std::size_t length = b[4] == code::kX0Negative ? kLongCommandLength : kCommandLength;
  if (b.size() < length) return kNeedMore;
  const auto frame = b.first(length);
  // Byte 5 must be the XOR of bytes 0 to 4, and what follows must be zero: one byte in a 7-byte
  // frame, two in an 8-byte one.
  if (frame[5] != xorOf(frame.first(5)) || !zerosFrom(frame, 6)) return kBad;
  return {Verdict::Good, length, {ReceivedCommand::Kind::Command, frame[3], frame[4]}};
}

Parse parseAddress(std::span<const std::uint8_t> b) {
  if (b.size() < kAddressLength) return kNeedMore;
  const auto frame = b.first(kAddressLength);
  // The new address stands twice, in bytes 3 and 5, and the check in byte 6 covers the six bytes
  // before it.
  const bool good = frame[4] == 0xFF && frame[3] == frame[5] && frame[6] == xorOf(frame.first(6)) &&
                    frame[7] == 0;
  if (!good) return kBad;
  return {Verdict::Good, kAddressLength, {ReceivedCommand::Kind::Address, frame[3], 0}};
}

// Each header byte is judged as soon as it is there, so garbage is rejected without waiting for a
// full frame.
Parse parse(std::span<const std::uint8_t> b) {
  if (b.empty()) return kNeedMore;
  if (b[0] != kSync) return kBad;
  if (b.size() < 2) return kNeedMore;
  if (b[1] != kSync) return kBad;
  if (b.size() < 3) return kNeedMore;
  if (b[2] == kCommandFrameKind) return parseCommand(b);
  if (b[2] == kAddressFrameKind) return parseAddress(b);
  return kBad;
}

}  // namespace

std::vector<ReceivedCommand> CommandReader::feed(std::span<const std::uint8_t> bytes) {
  m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
  std::vector<ReceivedCommand> commands;
  std::size_t start = 0;
  while (true) {
    const Parse p = parse(std::span(m_buffer).subspan(start));
    if (p.verdict == Verdict::NeedMore) break;
    if (p.verdict == Verdict::Bad) {
      // Only one byte is skipped, because a real header may begin inside the rejected bytes: in AA
      // AA AA the frame may start at the second AA.
      ++start;
      continue;
    }
    commands.push_back(p.command);
    start += p.length;
  }
  // At most 7 bytes remain, since 8 are enough to decide either kind of frame.
  m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(start));
  return commands;
}

}  // namespace varendal
