/*
 * Feeds byte streams to a command reader and checks which commands it reports. A malformed frame
 * is skipped without losing a good one behind it. The reader keeps a part frame between feed()
 * calls, so the way a stream is cut up does not matter, until reset() throws that part away.
 */
#include "command_reader.h"

#include <gtest/gtest.h>

#include "command_frames.h"

namespace varendal {
namespace {

using Kind = ReceivedCommand::Kind;

ByteBlock join(std::initializer_list<ByteBlock> parts) {
  ByteBlock all;
  for (const ByteBlock& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Takes the frame by value, so the caller's copy stays intact. The index is not checked and must
// lie inside the frame.
ByteBlock withByte(ByteBlock frame, std::size_t index, std::uint8_t value) {
  frame[index] = value;
  return frame;
}

struct StreamCase {
  const char* name;
  ByteBlock bytes;
  std::vector<ReceivedCommand> expected;
};

// The spoiled frames each differ from a good one in a single byte, so each shows one rule at work.
// In a command, index 5 is the check and 6 the closing zero; in an address frame, index 5 is the
// repeated address and 6 the check. After the stray AA AA 04, a reader that skipped a full frame
// length would swallow the start of the real command.
const StreamCase kStreams[] = {
    {"command", buildCommandFrame(2, 0xA0), {{Kind::Command, 2, 0xA0}}},
    {"address frame", buildAddressFrame(7), {{Kind::Address, 7, 0}}},
    {"X0- with its extra zero, then another command",
     join({buildCommandFrame(2, 0xB7), buildCommandFrame(2, 0xA1)}),
     {{Kind::Command, 2, 0xB7}, {Kind::Command, 2, 0xA1}}},
    {"garbage before",
     join({{0x00, 0xAA, 0x13, 0xAA, 0xAA, 0xAA}, buildCommandFrame(4, 0xD0)}),
     {{Kind::Command, 4, 0xD0}}},
    {"a stray header eats no bytes of the next frame",
     join({{0xAA, 0xAA, 0x04}, buildCommandFrame(2, 0xA0)}),
     {{Kind::Command, 2, 0xA0}}},
    {"bad check skipped, next frame found",
     join({withByte(buildCommandFrame(2, 0xA0), 5, 0x00), buildCommandFrame(2, 0xF0)}),
     {{Kind::Command, 2, 0xF0}}},
    {"missing trailing zero", withByte(buildCommandFrame(2, 0xA0), 6, 0x01), {}},
    {"address frame with unequal addresses", withByte(buildAddressFrame(7), 5, 0x08), {}},
    {"address frame with bad check", withByte(buildAddressFrame(7), 6, 0xFB), {}},
    {"unknown kind", {0xAA, 0xAA, 0x06, 0x02, 0xA0, 0x00, 0x00}, {}},
};

TEST(CommandReader, FindsWellFormedFramesInAStream) {
  for (const auto& c : kStreams) {
    SCOPED_TRACE(c.name);
    // A new reader for each case, since bytes left over from one stream would run into the next.
    CommandReader whole;
    EXPECT_EQ(whole.feed(c.bytes), c.expected);

    // The same bytes one at a time give the same frames.
    CommandReader trickle;
    std::vector<ReceivedCommand> found;
    for (const std::uint8_t b : c.bytes)
      for (const auto& command : trickle.feed(std::span(&b, 1))) found.push_back(command);
    EXPECT_EQ(found, c.expected);
  }
}

TEST(CommandReader, ResetDropsAPartFrame) {
  const ByteBlock frame = buildCommandFrame(2, 0xA0);
  CommandReader reader;
  // The first four bytes are no frame yet, so they are held and nothing is reported.
  EXPECT_TRUE(reader.feed(std::span(frame).first(4)).empty());
  reader.reset();
  // Without the reset these bytes would complete the held frame and report it.
  EXPECT_TRUE(reader.feed(std::span(frame).subspan(4)).empty());
  // Whatever the tail left in the reader must not hide the whole frame that follows.
  EXPECT_EQ(reader.feed(frame).size(), 1u);
}

}  // namespace
}  // namespace varendal
