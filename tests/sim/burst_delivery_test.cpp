/*
 * Checks a buffer that hands bytes on only at fixed beats, the multiples of kPeriodUs. collect()
 * adds bytes with their arrival time, due() shows what may go now, and handedOn() removes what the
 * caller really passed on.
 */
#include "burst_delivery.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

constexpr std::int64_t kBeat = BurstDelivery::kPeriodUs;

// Copies the view into a ByteBlock, because std::span has no == to compare with.
ByteBlock bytesOf(std::span<const std::uint8_t> s) { return ByteBlock(s.begin(), s.end()); }

TEST(BurstDelivery, BytesCollectedBetweenTwoBeatsGoTogetherAtTheSecond) {
  BurstDelivery burst;
  EXPECT_FALSE(burst.nextDueUs());
  burst.collect(ByteBlock{1, 2}, kBeat + 100);
  burst.collect(ByteBlock{3}, kBeat + 9000);
  burst.collect(ByteBlock{4, 5}, 2 * kBeat - 1);
  EXPECT_EQ(burst.nextDueUs(), 2 * kBeat);
  EXPECT_TRUE(burst.due(2 * kBeat - 1).empty());
  EXPECT_EQ(bytesOf(burst.due(2 * kBeat)), (ByteBlock{1, 2, 3, 4, 5}));
  burst.handedOn(5);
  EXPECT_TRUE(burst.due(3 * kBeat).empty());
  EXPECT_FALSE(burst.nextDueUs());
}

TEST(BurstDelivery, ABeatThatFindsNothingStartsNoCount) {
  // Bytes that come after a silence wait for the next beat, not for 16 ms from themselves.
  BurstDelivery burst;
  // This is 10 us before beat 6, so the byte waits only those 10 us.
  burst.collect(ByteBlock{7}, 5 * kBeat + kBeat - 10);
  EXPECT_EQ(burst.nextDueUs(), 6 * kBeat);
  EXPECT_EQ(bytesOf(burst.due(6 * kBeat + 30)), ByteBlock{7});
}

TEST(BurstDelivery, WhatAWriteCouldNotTakeGoesAtTheNextTry) {
  BurstDelivery burst;
  burst.collect(ByteBlock{1, 2, 3, 4}, 0);
  burst.handedOn(3);
  EXPECT_EQ(bytesOf(burst.due(kBeat)), ByteBlock{4});
  burst.collect(ByteBlock{5}, kBeat + 10);
  // Byte 4 has been due since kBeat, so byte 5 goes along with it instead of waiting for 2 *
  // kBeat.
  EXPECT_EQ(bytesOf(burst.due(kBeat + 20)), (ByteBlock{4, 5}));
  burst.clear();
  EXPECT_EQ(burst.size(), 0u);
  EXPECT_FALSE(burst.nextDueUs());
}

}  // namespace
}  // namespace varendal
