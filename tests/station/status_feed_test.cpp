// The page's broker chip says the state once: its word, and only a reason beside it.
#include "status_feed.h"

#include <gtest/gtest.h>

#include "broker_link.h"

namespace varendal {
namespace {

TEST(StatusFeed, TheBrokersStateIsItsWordOrWhyItIsNotConnected) {
  const struct {
    bool connected;
    QString lastError;
    const char* shown;
  } cases[] = {
      {true, QString(), "connected"},
      {true, QStringLiteral("old words"), "connected"},
      {false, QString(), "not connected"},
      {false, QStringLiteral("Connection refused"), "Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    BrokerState state;
    state.connected = c.connected;
    state.lastError = c.lastError;
    EXPECT_EQ(brokerPageState(state), QLatin1String(c.shown));
  }
}

}  // namespace
}  // namespace varendal
