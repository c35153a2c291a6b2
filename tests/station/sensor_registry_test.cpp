#include "sensor_registry.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

// The naming a station gives its lines: no prefix on a station of one line, "NAME-" on one of
// several.
LineNaming naming(const char* line, bool several, std::map<std::uint8_t, QString> names = {}) {
  const QString name = QString::fromLatin1(line);
  return {name, several ? name + QStringLiteral("-") : QString(), std::move(names)};
}

struct NamingCase {
  const char* what;
  std::vector<LineNaming> lines;
  int line;
  std::uint8_t address;
  const char* name;
};

TEST(SensorRegistry, SensorsAreNamedByAddressPrefixedOnSeveralLinesUnlessNamed) {
  const NamingCase cases[] = {
      {"one line", {naming("east", false)}, 0, 2, "2"},
      {"several lines", {naming("east", true), naming("west", true)}, 0, 2, "east-2"},
      {"the second of several", {naming("east", true), naming("west", true)}, 1, 2, "west-2"},
      {"configured", {naming("east", true, {{2, QStringLiteral("crane")}})}, 0, 2, "crane"},
      {"configured elsewhere",
       {naming("east", true, {{3, QStringLiteral("crane")}})},
       0,
       2,
       "east-2"},
      {"configured on one line",
       {naming("east", false, {{2, QStringLiteral("crane")}})},
       0,
       2,
       "crane"},
  };
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(c.what);
    SensorRegistry registry;
    for (const LineNaming& line : c.lines) registry.addLine(line);
    const StationSensor& sensor = registry.find(c.line, c.address);
    EXPECT_EQ(sensor.name, QString::fromLatin1(c.name));
    EXPECT_EQ(sensor.line, c.line);
    EXPECT_EQ(sensor.lineName, c.lines[std::size_t(c.line)].line);
    EXPECT_EQ(sensor.address, c.address);
  }
}

TEST(SensorRegistry, EachSensorIsMadeOnceAndKeepsItsPlace) {
  SensorRegistry registry;
  EXPECT_EQ(registry.addLine(naming("east", true)), 0);
  EXPECT_EQ(registry.addLine(naming("west", true)), 1);
  bool isNew = false;
  const StationSensor& first = registry.find(1, 7, &isNew);
  EXPECT_TRUE(isNew);
  // Many more sensors: the first one's reference still holds.
  for (int a = 0; a < 200; ++a) registry.find(0, std::uint8_t(a));
  EXPECT_EQ(&registry.find(1, 7, &isNew), &first);
  EXPECT_FALSE(isNew);
  EXPECT_EQ(first.name, QStringLiteral("west-7"));
  EXPECT_EQ(registry.count(), 201);
  // Indices in the order the sensors became known; the same address on another line is another.
  EXPECT_EQ(first.index, 0);
  EXPECT_EQ(registry.at(1).name, QStringLiteral("east-0"));
  EXPECT_EQ(registry.find(0, 7).index, 8);
  EXPECT_EQ(registry.lineCount(), 2);
}

}  // namespace
}  // namespace varendal
