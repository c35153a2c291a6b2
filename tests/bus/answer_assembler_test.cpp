/*
 * Feeds raw bytes to an AnswerAssembler and checks which frames next() hands out and what
 * junkBytes() counts. Input may come byte by byte or as several frames at once; next() gives one
 * whole frame per call, and nullopt while none is complete.
 */
#include "answer_assembler.h"

#include <gtest/gtest.h>

#include "frames.h"

namespace varendal {
namespace {

TEST(AnswerAssembler, SkipsJunkBeforeAFrameStartAndCountsIt) {
  AnswerAssembler assembler;
  const ByteBlock frame = measurementFrame(4, 10, 20);
  // A lone AA, a false start "AA AA 00", then the frame.
  assembler.feed(joined({{0x00, 0xAA, 0x13, 0xAA, 0xAA, 0x00}, frame}));
  EXPECT_EQ(assembler.next(), frame);
  // Everything ahead of the frame counts, including the AA bytes that looked like a start.
  EXPECT_EQ(assembler.junkBytes(), 6u);
  EXPECT_EQ(assembler.next(), std::nullopt);
}

TEST(AnswerAssembler, AFrameInPiecesIsWholeAtItsFifteenthByte) {
  AnswerAssembler assembler;
  const ByteBlock frame = measurementFrame(4, 10, 20);
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    assembler.feed(std::span(&frame[i], 1));
    EXPECT_EQ(assembler.next(), std::nullopt) << "after byte " << i + 1;
  }
  assembler.feed(std::span(&frame.back(), 1));
  EXPECT_EQ(assembler.next(), frame);
  EXPECT_EQ(assembler.junkBytes(), 0u);
}

TEST(AnswerAssembler, TakesFramesInOrderAndClearCountsWhatIsLeft) {
  AnswerAssembler assembler;
  const ByteBlock first = measurementFrame(1, 1, 1);
  const ByteBlock second = measurementFrame(2, 2, 2, false);
  assembler.feed(joined({first, second, {0xAA, 0xAA, 0x0F, 0x01}}));
  EXPECT_EQ(assembler.next(), first);
  EXPECT_EQ(assembler.next(), second);  // a failing check is the caller's business
  EXPECT_EQ(assembler.next(), std::nullopt);
  assembler.clear();
  // The unfinished third frame becomes junk only at clear(); left in place, its four bytes would
  // run into the frame fed next.
  EXPECT_EQ(assembler.junkBytes(), 4u);
  assembler.feed(first);
  EXPECT_EQ(assembler.next(), first);
}

}  // namespace
}  // namespace varendal
