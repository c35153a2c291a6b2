#include "plot_model.h"

#include <gtest/gtest.h>

#include "csv_export.h"

namespace varendal {
namespace {

AcceptedFrame frameAt(qint64 ms, qint32 xCenti) {
  AcceptedFrame frame;
  // The check result is false on purpose: a frame that failed its check is still kept as a point.
  frame.measurement = {7, 1000, 2000, xCenti, -xCenti, false};
  frame.bytes = ByteBlock(15, 0xAA);
  frame.ms = ms;
  return frame;
}

TEST(PlotModel, KeepsEveryAcceptedFrameAsAPoint) {
  PlotModel model(2);
  const quint64 before = model.revision();
  model.addFrame(frameAt(100, 12));
  EXPECT_GT(model.revision(), before);
  ASSERT_EQ(model.points().size(), 1u);
  // The point's fields come in another order than the measurement's: time and angles first, then
  // raw values and address.
  EXPECT_EQ(model.points().newest(), (PlotPoint{100, 12, -12, 1000, 2000, 7, false}));
  model.addFrame(frameAt(200, 13));
  model.addFrame(frameAt(300, 14));
  // With room for two, the third frame pushes out the one at 100 ms, so index 0 is now 200.
  EXPECT_EQ(model.points().size(), 2u);
  EXPECT_EQ(model.points().at(0).ms, 200);
}

// A point keeps the sensor's 16 bits of each angle and count; the ends of each range come
// back from the model and its CSV export exactly as measured.
TEST(PlotModel, KeepsTheEndsOfEachRangeExactly) {
  const struct {
    Measurement m;
    const char* csvRow;
  } cases[] = {
      {{1, 0, 65535, -32768, 32767, true}, ",-327.68,327.67,0,65535,1,数据校验正确\r\n"},
      {{255, 65535, 0, 32767, -32768, false}, ",327.67,-327.68,65535,0,255,数据校验错误\r\n"},
      {{2, 32768, 32767, -1, 1, true}, ",-0.01,0.01,32768,32767,2,数据校验正确\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csvRow);
    PlotModel model(1);
    model.addMeasurement(c.m, 1767225600123);
    const PlotPoint& p = model.points().newest();
    EXPECT_EQ((Measurement{p.address, p.xRaw, p.yRaw, p.xCenti, p.yCenti, p.checkOk}), c.m);
    EXPECT_TRUE(CsvExport::bytes(model.points()).endsWith(c.csvRow));
  }
}

struct SpeedStep {
  quint8 code;
  std::optional<int> rate;  // after the code was sent
};
// The steps run in order on one model, so 0xA0 and 0xD0 must leave the 10 set by 0x03 in place.
const SpeedStep kSpeedSteps[] = {{0xA1, std::nullopt}, {0x03, 10}, {0xA0, 10},
                                 {0xD0, 10},           {0x05, 50}, {0x01, 1}};

TEST(PlotModel, OnlySpeedCommandsChangeTheRequestedRate) {
  PlotModel model(2);
  EXPECT_FALSE(model.requestedRate());
  for (const auto& step : kSpeedSteps) {
    SCOPED_TRACE(step.code);
    model.setRequestedSpeedCode(step.code);
    EXPECT_EQ(model.requestedRate(), step.rate);
  }
}

TEST(PlotModel, KeepsTheLatestCounters) {
  PlotModel model(2);
  LinkCounters counters;
  counters.framesAccepted = 9;
  counters.bytesDropped = 30;
  const quint64 before = model.revision();
  model.setCounters(counters);
  EXPECT_GT(model.revision(), before);
  EXPECT_EQ(model.counters().framesAccepted, 9u);
  EXPECT_EQ(model.counters().bytesDropped, 30u);
}

}  // namespace
}  // namespace varendal
