/*
 * Checks names against the rule for stations, lines and sensors, and pins the text of that rule,
 * which error messages quote.
 */
#include "station_names.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

struct NameCase {
  QString name;
  bool valid;
};

// Lengths 64 and 65 lie on either side of the limit. é is a letter but not an ASCII one, and /, +
// and # have meanings of their own in MQTT topics.
const NameCase kNames[] = {
    {QStringLiteral("a"), true},
    {QStringLiteral("north-pier"), true},
    {QStringLiteral("Crane_3"), true},
    {QStringLiteral("0"), true},
    {QString(64, u'x'), true},
    {QString(65, u'x'), false},
    {QString(), false},
    {QStringLiteral("North Pier"), false},
    {QStringLiteral("北"), false},
    {QStringLiteral("pier-北"), false},
    {QStringLiteral("é"), false},
    {QStringLiteral("a.b"), false},
    {QStringLiteral("a/b"), false},
    {QStringLiteral("a+b"), false},
    {QStringLiteral("a#"), false},
    {QStringLiteral(" a"), false},
};

TEST(StationNames, LettersDigitsDashAndUnderscoreUpToSixtyFour) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(isValidName(c.name), c.valid);
  }
}

TEST(StationNames, TheRuleSaysWhatANameMayHold) {
  EXPECT_EQ(nameRuleText(), QStringLiteral("ASCII letters, digits, - and _, 1 to 64 characters"));
}

}  // namespace
}  // namespace varendal
