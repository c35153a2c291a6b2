#include "handover_spool.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "mqtt_payloads.h"

namespace varendal {
namespace {

std::string payloadOf(std::int64_t run, std::uint64_t n) {
  Measurement m;
  m.address = 2;
  return measurementPayload(1798106400000, run, n, m);
}

std::vector<std::uint64_t> numbers(const std::vector<QueuedMessage>& messages) {
  std::vector<std::uint64_t> n;
  for (const QueuedMessage& m : messages) n.push_back(measurementKeyOf(m.payload)->n);
  return n;
}

TEST(HandoverSpool, AMeasurementsKeyIsReadFromItsPayload) {
  EXPECT_EQ(measurementKeyOf(payloadOf(1798106340000, 1234)),
            (MeasurementKey{1798106340000, 1234}));
  EXPECT_EQ(measurementKeyOf(R"({"t":"…","kind":"x","state":"raised","value":0.51})"),
            std::nullopt);
}

// What a killed process handed over is there for the next start, in order across both files,
// until the hand-over says it is queued.
TEST(HandoverSpool, WhatWasHandedOverOutlivesTheProcessUntilEmptied) {
  QTemporaryDir dir;
  const std::string topic = "varendal/s/2/measurement";
  const std::string big(HandoverSpool::kSwitchBytes, 'x');
  std::uint64_t retired = 0;
  {
    HandoverSpool spool;
    ASSERT_TRUE(spool.open(dir.path()).isEmpty());
    ASSERT_TRUE(spool.write(topic, payloadOf(7, 1) + big.substr(0, 1000), 1));
    for (std::uint64_t n = 2; n <= 300; ++n) ASSERT_TRUE(spool.write(topic, payloadOf(7, n), n));
    // Not yet large: nothing retired.
    EXPECT_EQ(spool.switchIfLarge(), -1);
    ASSERT_TRUE(spool.write(topic, payloadOf(7, 301) + big, 301));
    const int file = spool.switchIfLarge();
    ASSERT_GE(file, 0);
    retired = std::uint64_t(file);
    for (std::uint64_t n = 302; n <= 310; ++n) ASSERT_TRUE(spool.write(topic, payloadOf(7, n), n));
    // The other file is not emptied yet: no switch back.
    ASSERT_TRUE(spool.write(topic, payloadOf(7, 311) + big, 311));
    EXPECT_EQ(spool.switchIfLarge(), -1);
  }
  HandoverSpool again;
  ASSERT_TRUE(again.open(dir.path()).isEmpty());
  std::vector<std::uint64_t> all;
  for (std::uint64_t n = 1; n <= 311; ++n) all.push_back(n);
  EXPECT_EQ(numbers(again.leftovers()), all);
  again.empty(int(retired));
  EXPECT_EQ(numbers(again.leftovers()),
            (std::vector<std::uint64_t>{302, 303, 304, 305, 306, 307, 308, 309, 310, 311}));
  again.clear();
  EXPECT_TRUE(again.leftovers().empty());
}

}  // namespace
}  // namespace varendal
