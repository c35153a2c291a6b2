#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QTemporaryDir>
#include <cmath>

#include "metrics_text.h"
#include "prometheus_server.h"
#include "status_board.h"
#include "status_server.h"
#include "wait_for.h"

namespace varendal {
namespace {

constexpr qint64 kStart = 1798106400000;

void fillBoard(StatusBoard& board) {
  StationFigures station{"north", 42, kStart, true, 9000, 3, true, false, 12, 1, "refused"};
  std::vector<LineFigures> lines{{"pier", "/dev/ttyUSB0", "open", true, 2, 31, 1},
                                 {"bus-a", "/dev/ttyUSB1", "lost", false, 5, 75, 4}};
  std::vector<SensorFigures> sensors(3);
  sensors[0].framesAccepted = 5000;
  sensors[0].checkFailures = 7;
  sensors[0].alarmWatched = {true, true, true, true};
  sensors[0].alarmRaised = {true, false, true, false};
  sensors[1].framesAccepted = 800;
  sensors[1].pollsSent = 1000;
  sensors[1].pollsUnanswered = 200;
  sensors[1].alarmWatched = {false, false, false, true};
  sensors[1].alarmRaised = {false, false, false, true};
  sensors[2].pollsSent = 77;
  sensors[2].pollsUnanswered = 77;
  board.setFigures(station, lines, sensors);
  for (int i = 1; i <= 10; ++i) board.addPoint(0, kStart + 20 * i, 0.1 * i, -0.1 * i, quint64(i));
}

struct Sample {
  QString selector;  // name{labels}, as PromQL takes it
  double value;
  bool moves;  // ages and rates change between our look and the scrape
};

// Takes the exposition apart into selector and value, skipping comment lines. It relies on the
// value being the last field of a line, with no timestamp after it.
std::vector<Sample> samplesOf(const QByteArray& text) {
  std::vector<Sample> samples;
  for (const QByteArray& line : text.split('\n')) {
    if (line.isEmpty() || line.startsWith('#')) continue;
    // The last space, because a label value may hold spaces itself, as the sensor name deck
    // "upper" does.
    const qsizetype space = line.lastIndexOf(' ');
    const QString selector = QString::fromUtf8(line.first(space));
    samples.push_back({selector, line.sliced(space + 1).toDouble(),
                       selector.startsWith("varendal_frame_age_seconds") ||
                           selector.startsWith("varendal_frames_per_second")});
  }
  return samples;
}

// Prometheus of the test's own scrapes the server and gives back every series with the
// board's figures.
TEST(PrometheusScrape, EverySeriesComesBackWithItsValue) {
  if (!PrometheusServer::installed()) GTEST_SKIP() << PrometheusServer::kMissing;
  // A quote in a name: its escape must survive the round trip.
  StatusBoard board({{"pier", 2, "pier-2", SensorKind::Stream},
                     {"bus-a", 5, "deck \"upper\"", SensorKind::Bus},
                     {"bus-a", 6, "keel", SensorKind::Bus}});
  fillBoard(board);
  StatusServer server(board);
  const ServerStart started = server.start(ListenAddress{});
  ASSERT_TRUE(started.ok) << started.error.toStdString();

  // Declared before the PrometheusServer, so it is destroyed after it: the process has stopped by
  // the time its directory is removed.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  PrometheusServer prometheus(dir.path());
  ASSERT_TRUE(prometheus.start(started.port)) << prometheus.log().toStdString();

  // Two scrapes, both successful.
  ASSERT_TRUE(pollFor([&] {
    // Prometheus stores a sample of up for each scrape, 0 for a failed one, so the count alone
    // proves no success; the second half asks that the latest be 1. The result stays empty until
    // both hold.
    const auto data = prometheus.query(
        R"(count_over_time(up{job="varendal"}[1m]) >= 2 and up{job="varendal"} == 1)");
    return data && !data->value("result").toArray().isEmpty();
  })) << prometheus.log().toStdString();

  const std::vector<Sample> samples =
      samplesOf(metricsText(board.snapshot(QDateTime::currentMSecsSinceEpoch())));
  // Keeps the loop below from passing on an empty or nearly empty list.
  ASSERT_GT(samples.size(), 20u);
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.selector.toStdString());
    const auto data = prometheus.query(sample.selector);
    ASSERT_TRUE(data);
    const QJsonArray result = data->value("result").toArray();
    ASSERT_EQ(result.size(), 1);
    const QJsonObject series = result[0].toObject();
    EXPECT_EQ(series.value("metric").toObject().value("job").toString(), "varendal");
    // The API gives a value as a pair of time and string, such as [1798106400, "5000"], hence
    // index 1 and the step through toString().
    const double value = series.value("value").toArray().at(1).toString().toDouble();
    if (sample.moves) {
      EXPECT_TRUE(std::isfinite(value) && value >= 0) << value;
    } else {
      EXPECT_EQ(value, sample.value);
    }
  }
  // Nothing more than what the server wrote.
  const auto all = prometheus.query(R"(count({job="varendal",__name__=~"varendal_.*"}))");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->value("result")
                .toArray()
                .at(0)
                .toObject()
                .value("value")
                .toArray()
                .at(1)
                .toString()
                .toInt(),
            int(samples.size()));
}

}  // namespace
}  // namespace varendal
