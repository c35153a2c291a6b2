#include "relative_zero.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <vector>

namespace varendal {
namespace {

struct Sample {
  qint64 ms;
  qint32 x, y;
};

PointBuffer bufferOf(const std::vector<Sample>& samples) {
  PointBuffer buffer(64);
  for (const auto& s : samples) buffer.push({s.ms, s.x, s.y, 0, 0, 2, true});
  return buffer;
}

struct MeanCase {
  const char* name;
  std::vector<Sample> samples;
  std::optional<AxisPair> mean;
};

// The window reaches back from the newest frame and leaves out its far edge. With the newest at
// 1500 ms, the frame at 500 is out, and x is the mean of 20 and 30, or 0.25°. With the newest at
// 1100 ms, the frame at 200 still counts.
const MeanCase kMeans[] = {
    {"no frames, no reference", {}, std::nullopt},
    {"one frame", {{5000, 123, -5}}, AxisPair{1.23, -0.05}},
    {"frames a second old or older are left out",
     {{0, 9000, -9000}, {500, 10, 0}, {1000, 20, -4}, {1500, 30, 4}},
     AxisPair{0.25, 0.0}},
    {"the last second by frame time, not by count",
     {{0, 100, 100}, {100, 100, 100}, {200, 100, 100}, {1100, 300, -100}},
     AxisPair{2.0, 0.0}},
};

TEST(RelativeZero, ReferenceIsTheMeanOfTheLastSecondOfFrames) {
  for (const auto& c : kMeans) {
    SCOPED_TRACE(c.name);
    const std::optional<AxisPair> mean = RelativeZero::lastSecondMean(bufferOf(c.samples));
    // Compares presence first, so that the dereferences below are valid whenever a mean is
    // expected.
    ASSERT_EQ(mean.has_value(), c.mean.has_value());
    if (c.mean) {
      EXPECT_NEAR(mean->x, c.mean->x, 1e-12);
      EXPECT_NEAR(mean->y, c.mean->y, 1e-12);
    }
  }
}

class RelativeZeroTest : public ::testing::Test {
 protected:
  QString file() const { return m_dir.filePath(QStringLiteral("relative_zero.ini")); }
  // Each test gets a directory of its own, so no reference kept by one test reaches another.
  QTemporaryDir m_dir;
};

TEST_F(RelativeZeroTest, KeptPerPortAcrossRestarts) {
  ASSERT_TRUE(m_dir.isValid());
  {
    RelativeZero zero{ReferenceStore(file())};
    EXPECT_FALSE(zero.setKey(QStringLiteral("/dev/ttyUSB0"))) << "nothing kept yet";
    EXPECT_TRUE(zero.set({0.12, -0.05}));
  }
  RelativeZero zero{ReferenceStore(file())};
  EXPECT_TRUE(zero.setKey(QStringLiteral("/dev/ttyUSB0")));
  EXPECT_EQ(zero.reference(), (AxisPair{0.12, -0.05}));
  EXPECT_FALSE(zero.setKey(QStringLiteral("/dev/ttyUSB0"))) << "the same port changes nothing";
  EXPECT_TRUE(zero.setKey(QStringLiteral("/dev/ttyUSB1")));
  EXPECT_FALSE(zero.reference());
  EXPECT_TRUE(zero.setKey(QStringLiteral("/dev/ttyUSB0")));
  EXPECT_TRUE(zero.clear());
  EXPECT_FALSE(zero.reference());
  EXPECT_FALSE(RelativeZero{ReferenceStore(file())}.setKey(QStringLiteral("/dev/ttyUSB0")));
}

TEST_F(RelativeZeroTest, ASensorOfThisRunOnlyHasItsOwnZeroNeverKept) {
  ASSERT_TRUE(m_dir.isValid());
  ASSERT_TRUE(ReferenceStore(file()).save(QStringLiteral("/dev/pts/0#2"), AxisPair{9.0, 9.0}));
  RelativeZero zero{ReferenceStore(file())};
  EXPECT_FALSE(zero.setKey(QStringLiteral("/dev/pts/0#2"), false)) << "nothing is read for it";
  EXPECT_FALSE(zero.set({1.0, 2.0}));
  EXPECT_FALSE(zero.keeps());
  EXPECT_EQ(zero.reference(), (AxisPair{1.0, 2.0}));
  // Another address on the same device is another sensor: the zero does not go with it.
  EXPECT_TRUE(zero.setKey(QStringLiteral("/dev/pts/0#5"), false));
  EXPECT_FALSE(zero.reference());
  EXPECT_EQ(ReferenceStore(file()).load(QStringLiteral("/dev/pts/0#5")), std::nullopt);
}

TEST_F(RelativeZeroTest, AKeptZeroNoSensorCanShowIsIgnoredAndTold) {
  ASSERT_TRUE(m_dir.isValid());
  QFile edited(file());
  ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
  edited.write("[references]\n1\\port=k\n1\\x=nan\n1\\y=1e300\nsize=1\n");
  edited.close();
  RelativeZero zero{ReferenceStore(file())};
  EXPECT_FALSE(zero.setKey(QStringLiteral("k")));
  EXPECT_FALSE(zero.reference());
  EXPECT_TRUE(zero.refused().contains(QStringLiteral("1e300"))) << zero.refused().toStdString();
}

TEST_F(RelativeZeroTest, WithoutAPortTheReferenceIsUsedButNotKept) {
  ASSERT_TRUE(m_dir.isValid());
  RelativeZero zero{ReferenceStore(file())};
  EXPECT_FALSE(zero.set({1.0, 2.0}));
  EXPECT_EQ(zero.reference(), (AxisPair{1.0, 2.0}));
  // Picking a port takes that port's (empty) entry instead.
  EXPECT_TRUE(zero.setKey(QStringLiteral("/dev/ttyS0")));
  EXPECT_FALSE(zero.reference());
}

}  // namespace
}  // namespace varendal
