#include "curve_thinning.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

std::vector<RecentPoint> points(const std::vector<double>& xs) {
  std::vector<RecentPoint> p;
  for (std::size_t i = 0; i < xs.size(); ++i) p.push_back({qint64(i), xs[i], -xs[i], i + 1});
  return p;
}

TEST(CurveThinning, KeepsPointsThatFit) {
  const CurveColumns c = thinCurve(points({1, 2, 3}), 4);
  EXPECT_EQ(c.ms, (std::vector<qint64>{0, 1, 2}));
  EXPECT_EQ(c.x, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(c.y, (std::vector<double>{-1, -2, -3}));
}

// Runs of 4 points give their extremes in the order they came, at the run's first and last
// time; a spike inside a run survives.
TEST(CurveThinning, KeepsEachRunsExtremesInOrder) {
  const CurveColumns c = thinCurve(points({0, 9, 1, 2, 5, 4, -3, 5}), 4);
  EXPECT_EQ(c.ms, (std::vector<qint64>{0, 3, 4, 7}));
  EXPECT_EQ(c.x, (std::vector<double>{0, 9, -3, 5}));
  EXPECT_EQ(c.y, (std::vector<double>{0, -9, -5, 3}));
}

TEST(CurveThinning, NeverPassesTheBound) {
  for (std::size_t n : {601u, 1000u, 30000u}) {
    SCOPED_TRACE(n);
    const CurveColumns c = thinCurve(points(std::vector<double>(n, 1.0)), 600);
    EXPECT_LE(c.ms.size(), 600u);
    EXPECT_EQ(c.ms.front(), 0);
    EXPECT_EQ(c.ms.back(), qint64(n - 1));
  }
}

}  // namespace
}  // namespace varendal
