#include "status_json.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include "sample_snapshot.h"
#include "scoped_locale.h"

namespace varendal {
namespace {

// Under a German locale: JSON must not take its decimal comma.
class StatusJson : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
  void TearDown() override { QLocale::setDefault(m_previous); }
  // Copied while the fixture is constructed, before SetUp changes the default, so TearDown can put
  // the earlier locale back.
  QLocale m_previous;
  ScopedLocale m_c{"de_DE.UTF-8"};
};

// Walks a path such as "sensors/0/last/x": a step that reads as an integer indexes an array, any
// other is an object key. An absent key, an index past the end or a step into the wrong type ends
// as Undefined, not as a failure.
QJsonValue at(const QJsonValue& root, const QString& path) {
  QJsonValue value = root;
  for (const QString& step : path.split('/')) {
    bool isIndex = false;
    const int index = step.toInt(&isIndex);
    value = isIndex ? value.toArray().at(index) : value.toObject().value(step);
  }
  return value;
}

// An expected value of Undefined means the key must be absent; Null means it must be there and
// hold null.
struct FieldCase {
  const char* path;
  QJsonValue value;
};

TEST_F(StatusJson, CarriesTheFigures) {
  const QByteArray text = statusJson(sampleSnapshot());
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
  const QJsonValue root = document.object();
  const FieldCase cases[] = {
      {"station", "north"},
      {"run", 42},
      {"started", "2026-12-24T10:00:00.000Z"},
      {"now", "2026-12-24T10:01:40.000Z"},
      {"record/rows_written", 9000},
      {"record/rows_failed", 3},
      {"mqtt/enabled", true},
      {"mqtt/connected", true},
      {"mqtt/state", "connected"},
      {"mqtt/queued", 12},
      {"mqtt/dropped", 1},
      {"lines/0/line", "pier"},
      {"lines/0/port", "/dev/ttyUSB0"},
      {"lines/0/state", "open"},
      {"lines/0/up", true},
      {"lines/0/blocks_dropped", 2},
      {"lines/0/bytes_dropped", 31},
      {"lines/1/reconnects", 4},
      {"sensors/0/index", 0},
      {"sensors/0/sensor", "pier-2"},
      {"sensors/0/line", "pier"},
      {"sensors/0/address", 2},
      {"sensors/0/kind", "stream"},
      {"sensors/0/frames_accepted", 5000},
      {"sensors/0/check_failures", 7},
      {"sensors/0/last/t", "2026-12-24T10:01:39.980Z"},
      {"sensors/0/last/x", 1.25},
      {"sensors/0/last/y", -0.5},
      {"sensors/0/last/run", 42},
      {"sensors/0/last/n", 5000},
      {"sensors/0/age_s", 0.02},
      {"sensors/0/rate", 49.9},
      {"sensors/0/stale", false},
      {"sensors/0/alarms/x", true},
      {"sensors/0/alarms/y", false},
      {"sensors/0/alarms/tilt", QJsonValue::Undefined},  // not watched
      {"sensors/0/polls_sent", QJsonValue::Undefined},   // not a bus
      {"sensors/1/kind", "bus"},
      {"sensors/1/polls_sent", 1000},
      {"sensors/1/polls_unanswered", 200},
      {"sensors/1/stale", true},
      {"sensors/1/stale_limit_s", 5},
      {"sensors/1/alarms/stale", true},
      {"sensors/2/last", QJsonValue::Null},
      {"sensors/2/age_s", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(at(root, QString::fromLatin1(c.path)), c.value);
  }
  EXPECT_FALSE(text.contains(' ')) << "compact";
}

// An unescaped quote or newline would make the parse fail and leave an empty object, so the
// comparison also catches broken JSON.
TEST_F(StatusJson, EscapesTextsFromTheStation) {
  Snapshot s = sampleSnapshot();
  s.station.station = "<b>\"north\"</b>\n";
  const QJsonDocument document = QJsonDocument::fromJson(statusJson(s));
  EXPECT_EQ(document.object().value("station").toString(), s.station.station);
}

TEST_F(StatusJson, RecentIsThinnedToTheLastTenMinutes) {
  const SensorKey key{"pier", 2, "pier-2", SensorKind::Stream};
  std::vector<RecentPoint> points;
  const qint64 now = kSampleStart + 20 * 60 * 1000;
  // 20 minutes at 50 a second, of which the last 10 count: 30 000 points.
  for (quint64 n = 1; n <= 60000; ++n) {
    points.push_back({kSampleStart + qint64(n) * 20, double(n % 7), -double(n % 5), n});
  }
  const QJsonObject thinned =
      QJsonDocument::fromJson(recentJson({0, &key, 42, now, true}, points)).object();
  EXPECT_EQ(thinned.value("sensor").toString(), "pier-2");
  EXPECT_EQ(thinned.value("run").toDouble(), 42);
  EXPECT_EQ(thinned.value("last_n").toDouble(), 60000);
  EXPECT_TRUE(thinned.value("thinned").toBool());
  const QJsonArray t = thinned.value("t").toArray();
  EXPECT_EQ(t.size(), qsizetype(kCurvePoints));
  EXPECT_EQ(thinned.value("x").toArray().size(), t.size());
  EXPECT_GT(t.first().toDouble(), double(now - kCurveSpanMs));
  EXPECT_EQ(t.last().toDouble(), double(now));
  EXPECT_FALSE(thinned.contains("n"));

  const std::vector<RecentPoint> few(points.end() - 3, points.end());
  const QJsonObject all =
      QJsonDocument::fromJson(recentJson({0, &key, 42, now, false, 59997}, few)).object();
  EXPECT_EQ(all.value("n").toArray(), (QJsonArray{59998, 59999, 60000}));
  EXPECT_EQ(all.value("x").toArray(), (QJsonArray{59998 % 7, 59999 % 7, 60000 % 7}));
  EXPECT_EQ(all.value("last_n").toDouble(), 60000);
  EXPECT_FALSE(all.value("thinned").toBool());
}

// A curve that fits is given as it is, each point with its n; nothing new keeps the number
// asked after, so the page asks after it again.
TEST_F(StatusJson, RecentPointsCarryTheirNumbers) {
  const SensorKey key{"bus", 3, "3", SensorKind::Bus};
  const qint64 now = kSampleStart + 1000;
  const std::vector<RecentPoint> points{{kSampleStart + 100, 1.5, -1, 7},
                                        {kSampleStart + 200, 1.25, -2, 11}};
  const QJsonObject fits =
      QJsonDocument::fromJson(recentJson({2, &key, 42, now, true}, points)).object();
  EXPECT_FALSE(fits.value("thinned").toBool());
  EXPECT_EQ(fits.value("n").toArray(), (QJsonArray{7, 11}));
  EXPECT_EQ(fits.value("last_n").toDouble(), 11);

  const QJsonObject none =
      QJsonDocument::fromJson(recentJson({2, &key, 42, now, false, 11}, {})).object();
  EXPECT_EQ(none.value("t").toArray(), QJsonArray());
  EXPECT_EQ(none.value("last_n").toDouble(), 11);
  EXPECT_EQ(none.value("sensor").toString(), "3");
}

}  // namespace
}  // namespace varendal
