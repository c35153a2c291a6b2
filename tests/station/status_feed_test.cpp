// The page's broker chip says the state once: its word, and only a reason beside it.
#include "status_feed.h"

#include <gtest/gtest.h>

#include "broker_link.h"

namespace varendal {
namespace {

TEST(StatusFeed, TheBrokersStateIsItsWordOrWhyItIsNotConnected) {
  const struct {
    BrokerState state;
    const char* shown;
  } cases[] = {
      {{true, 0, 0, QString()}, "connected"},
      {{true, 0, 0, QStringLiteral("old words")}, "connected"},
      {{false, 0, 0, QString()}, "not connected"},
      {{false, 0, 0, QStringLiteral("Connection refused")}, "Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(brokerPageState(c.state), QLatin1String(c.shown));
  }
}

}  // namespace
}  // namespace varendal
