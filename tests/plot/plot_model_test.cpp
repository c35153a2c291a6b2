/*
 * Checks that the model turns accepted frames into points, remembers the rate last asked for and
 * keeps the latest link counters. Frames and counters both raise the revision number, by which a
 * change can be noticed.
 */
#include "plot_model.h"

#include <gtest/gtest.h>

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
