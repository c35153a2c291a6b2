#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "emission.h"

namespace varendal {

// One half-duplex line that several senders share. Each sender's emissions follow one
// another at the line's pace; when emissions of different senders overlap in time, they
// collide: for that time the line carries the bitwise OR of the bytes on it, as driven
// lines do. A header "AA AA 0F" followed by collided bytes never forms a 15-byte frame
// that passes its check, so a collision never shows as a value. Pure: time is handed in.
class BusWire {
 public:
  // From 4800 baud up, bursts up to this long are handed out whole (see setWholeBursts).
  static constexpr std::size_t kMaxWholeBytes = 64;

  // An emission that went on the line untouched.
  struct Sent {
    int sender = 0;
    ByteBlock bytes;
    int outputs = 0;
  };

  // One byte's time on the line; a change empties the line.
  void setByteUs(std::int64_t byteUs);
  std::int64_t byteUs() const { return m_byteUs; }

  // With whole bursts on, a run of bytes without a pause is handed out once its last byte
  // has left, its bytes timed as if they had left one by one; otherwise byte by byte.
  void setWholeBursts(bool whole) { m_wholeBursts = whole; }

  // Queues an emission; it starts at its time, or once the sender's previous one is done.
  void push(int sender, const Emission& emission);

  // The sender stops at once, in the middle of an emission too.
  void drop(int sender);

  // The bytes that have wholly crossed the line by nowUs and were not taken yet.
  ByteBlock take(std::int64_t nowUs);

  // When take() next has something, as far as the queued emissions tell.
  std::optional<std::int64_t> nextDueUs() const;

  // The emissions that finished untouched since the last call, in the order they finished.
  std::vector<Sent> takeSent() { return std::exchange(m_sent, {}); }

  // Emissions spoiled by an overlap so far.
  std::uint64_t collisions() const { return m_collisions; }

  bool idle() const { return m_queue.empty() && m_rendered.empty(); }

 private:
  struct Pending {
    int sender = 0;
    std::int64_t startUs = 0;
    ByteBlock bytes;
    int outputs = 0;
    bool spoiled = false;
  };
  struct Slot {
    std::uint8_t value = 0;
    bool collided = false;
  };

  void render(std::int64_t nowUs);
  void renderSlot();
  bool covered(std::int64_t atUs) const;
  std::optional<std::int64_t> firstStartUs() const;
  void keepFramesSpoiled(Slot& slot);

  std::int64_t m_byteUs = 1042;
  bool m_wholeBursts = false;
  std::vector<Pending> m_queue;  // emissions not yet wholly on the line, in push order
  std::vector<std::int64_t> m_senderFreeUs;
  bool m_inBurst = false;
  std::int64_t m_cursorUs = 0;  // start of the next slot while in a burst
  std::int64_t m_renderedUpToUs = std::numeric_limits<std::int64_t>::min();
  ByteBlock m_rendered;        // slots through the line, not yet taken
  std::size_t m_heldFrom = 0;  // where in m_rendered the unfinished burst begins
  std::deque<Slot> m_recent;   // the last slots, for the frame check after a collision
  std::vector<Sent> m_sent;
  std::uint64_t m_collisions = 0;
};

}  // namespace varendal
