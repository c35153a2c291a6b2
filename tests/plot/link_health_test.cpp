/*
 * Checks the texts and figures that describe the serial link: the rate a speed code asks for, the
 * received rate measured from the kept points, and the lines that show both beside the counters.
 * The rate text is built from values handed to LinkHealth, while receivedRate works on a
 * PointBuffer and the present time.
 */
#include "link_health.h"

#include <gtest/gtest.h>

#include <optional>

namespace varendal {
namespace {

struct CodeCase {
  quint8 code;
  std::optional<int> rate;
};
// Codes on either side of the known ones, and a command code such as 0xA1, must give no rate.
const CodeCase kCodes[] = {{0x00, std::nullopt}, {0x01, 1},           {0x02, 5},
                           {0x03, 10},           {0x04, 25},          {0x05, 50},
                           {0x06, std::nullopt}, {0xA1, std::nullopt}};

TEST(LinkHealth, SpeedCodesAskForTheirRates) {
  for (const auto& c : kCodes) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(LinkHealth::requestedRateFor(c.code), c.rate);
  }
}

struct RateTextCase {
  std::optional<int> requested;
  double received;
  const char* text;
};
// The percentage is rounded to a whole number: 49.8 of 50 is 99.6 and shows as 100.
const RateTextCase kRateTexts[] = {
    {std::nullopt, 12.34, "接收速率 12.3 帧/秒，请求速率未知（尚未发送速度命令）"},
    {50, 49.8, "接收速率 49.8 帧/秒，请求 50 帧/秒（100%）"},
    {50, 25.0, "接收速率 25.0 帧/秒，请求 50 帧/秒（50%）"},
    {1, 0.0, "接收速率 0.0 帧/秒，请求 1 帧/秒（0%）"},
};

TEST(LinkHealth, RateTextComparesReceivedWithRequested) {
  for (const auto& c : kRateTexts) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LinkHealth({}, c.requested, c.received).rateText(), QString::fromUtf8(c.text));
  }
}

TEST(LinkHealth, LinesShowTheCounters) {
  // Each counter gets its own value, so a line that shows the wrong counter fails.
  LinkCounters counters;
  counters.framesAccepted = 1234;
  counters.checkFailures = 3;
  counters.blocksDropped = 2;
  counters.bytesDropped = 29;
  counters.mergedBlocks = 7;
  counters.bytesHeld = 14;
  const QStringList expected = {
      QStringLiteral("接收帧数 1234"),
      QStringLiteral("校验错误帧 3"),
      QStringLiteral("丢弃块 2（29 字节）"),
      QStringLiteral("等待 14 字节（未完的帧）"),
      QStringLiteral("拆分的合并块 7"),
      QStringLiteral("接收速率 10.0 帧/秒，请求 10 帧/秒（100%）"),
  };
  EXPECT_EQ(LinkHealth(counters, 10, 10.0).lines(), expected);
}

// Frames every periodMs from 0 up to lastMs.
PointBuffer stream(qint64 periodMs, qint64 lastMs) {
  PointBuffer buffer(4096);
  for (qint64 ms = 0; ms <= lastMs; ms += periodMs) buffer.push({ms, 0, 0, 0, 0, 2, true});
  return buffer;
}

struct ReceivedCase {
  const char* name;
  qint64 periodMs, lastMs, nowMs;
  double rate;
};
// The 20.0 follows from a five second look back: at 12,980 the frames from 8000 to 9980 still
// count, 100 of them over 5 s. The young stream must not be divided by the full five seconds, or
// its 100 frames would also give 20.
const ReceivedCase kReceived[] = {
    {"steady fifty a second", 20, 9980, 9980, 50.0},
    {"young stream looks back only as far as it goes", 20, 1980, 1980, 50.0},
    {"stream stopped three seconds ago", 20, 9980, 12'980, 20.0},
    {"stream stopped long ago", 20, 9980, 60'000, 0.0},
    {"a single frame counts over one second", 20, 0, 0, 1.0},
};

TEST(LinkHealth, ReceivedRateOverTheLastFewSeconds) {
  for (const auto& c : kReceived) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(LinkHealth::receivedRate(stream(c.periodMs, c.lastMs), c.nowMs), c.rate, 1e-9);
  }
  // No frames give zero, unlike the single frame above.
  EXPECT_EQ(LinkHealth::receivedRate(PointBuffer(4), 1000), 0.0);
}

}  // namespace
}  // namespace varendal
