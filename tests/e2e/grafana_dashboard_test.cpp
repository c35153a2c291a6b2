// The Grafana dashboard that the station package ships, against a real station: a station
// of a streaming sensor and a bus, a Prometheus of the test's own scraping its /metrics,
// and every PromQL expression of the dashboard (its panels and its variables) asked of that
// Prometheus as Grafana would ask it, each of which must return data.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include "prometheus_server.h"
#include "pty_bus.h"
#include "pty_sensor.h"
#include "wait_for.h"

namespace varendal {
namespace {

QString stationProgram() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../../app/varendal-station");
}

quint16 freeLoopbackPort() {
  QTcpServer server;
  return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

struct Query {
  QString where;  // the panel or variable, for the failure message
  QString expression;
};

// What Grafana sends: its range and interval variables as a minute, the station variable as
// the station's name, the sensor variable as "All".
QString asGrafanaSends(QString expression, const QString& station) {
  expression.replace(QLatin1String("$__rate_interval"), QLatin1String("1m"));
  expression.replace(QLatin1String("$__interval"), QLatin1String("1m"));
  expression.replace(QLatin1String("$__range"), QLatin1String("1m"));
  expression.replace(QLatin1String("$station"), station);
  expression.replace(QLatin1String("$sensor"), QLatin1String(".*"));
  // A variable's label_values(METRIC, LABEL) is the label's values among METRIC's series.
  static const QRegularExpression labelValues(QStringLiteral(R"(^label_values\((.*),\s*(\w+)\)$)"));
  if (const auto match = labelValues.match(expression); match.hasMatch())
    expression = QStringLiteral("group by (%1) (%2)").arg(match.captured(2), match.captured(1));
  return expression;
}

std::vector<Query> dashboardQueries(const QJsonObject& dashboard, const QString& station) {
  std::vector<Query> queries;
  for (const QJsonValue& panel : dashboard.value("panels").toArray()) {
    for (const QJsonValue& target : panel.toObject().value("targets").toArray()) {
      queries.push_back(
          {QStringLiteral("panel '%1'").arg(panel.toObject().value("title").toString()),
           asGrafanaSends(target.toObject().value("expr").toString(), station)});
    }
  }
  for (const QJsonValue& variable :
       dashboard.value("templating").toObject().value("list").toArray()) {
    const QJsonObject v = variable.toObject();
    if (v.value("type").toString() != QLatin1String("query")) continue;
    queries.push_back({QStringLiteral("variable '%1'").arg(v.value("name").toString()),
                       asGrafanaSends(v.value("definition").toString(), station)});
  }
  return queries;
}

TEST(GrafanaDashboard, EveryExpressionReturnsDataFromAStation) {
  if (!PrometheusServer::installed()) GTEST_SKIP() << PrometheusServer::kMissing;
  QFile file(QStringLiteral(VARENDAL_GRAFANA_DASHBOARD));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << VARENDAL_GRAFANA_DASHBOARD;
  QJsonParseError error;
  const QJsonDocument dashboard = QJsonDocument::fromJson(file.readAll(), &error);
  ASSERT_TRUE(dashboard.isObject()) << error.errorString().toStdString();
  const std::vector<Query> queries = dashboardQueries(dashboard.object(), QStringLiteral("dash"));
  ASSERT_GT(queries.size(), 10u);

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString sensorLink = dir.filePath(QStringLiteral("sensor"));
  const QString busLink = dir.filePath(QStringLiteral("bus"));
  PtySensor sensor(SensorSettings{}, sensorLink.toStdString());
  ASSERT_TRUE(sensor.start().ok());
  BusSettings busSettings;
  busSettings.addresses = {1, 2};
  PtyBus bus(busSettings, busLink.toStdString());
  ASSERT_TRUE(bus.start().ok());

  // The broker's port has nobody: the station queues, and its MQTT figures are still told.
  const quint16 httpPort = freeLoopbackPort();
  const quint16 brokerPort = freeLoopbackPort();
  ASSERT_NE(httpPort, 0);
  const QString config = dir.filePath(QStringLiteral("station.conf"));
  {
    QFile out(config);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("[station]\nname = dash\nrecord = %1\n\n"
                             "[mqtt]\nhost = 127.0.0.1\nport = %2\n\n"
                             "[http]\nlisten = 127.0.0.1:%3\n\n"
                             "[line.east]\nport = %4\nspeed = 5\nalarm = x=0.50,tilt=0.60\n\n"
                             "[line.deck]\nport = %5\nbus = 1-2\nalarm = tilt=1.00\n")
                  .arg(dir.filePath(QStringLiteral("record")))
                  .arg(brokerPort)
                  .arg(httpPort)
                  .arg(sensorLink, busLink)
                  .toUtf8());
  }
  QProcess station;
  station.setProcessChannelMode(QProcess::MergedChannels);
  station.start(stationProgram(), {QStringLiteral("--config"), config});
  ASSERT_TRUE(station.waitForStarted());

  PrometheusServer prometheus(dir.filePath(QString()));
  ASSERT_TRUE(prometheus.start(httpPort)) << prometheus.log().toStdString();
  // A few scrapes, so that rates over a minute have their two samples.
  ASSERT_TRUE(pollFor([&] {
    const auto data = prometheus.query(
        R"(count_over_time(up{job="varendal"}[1m]) >= 3 and up{job="varendal"} == 1)");
    return data && !data->value("result").toArray().isEmpty();
  })) << prometheus.log().toStdString()
      << station.readAll().toStdString();

  for (const Query& query : queries) {
    SCOPED_TRACE((query.where + QStringLiteral(": ") + query.expression).toStdString());
    EXPECT_TRUE(pollFor([&] {
      const auto data = prometheus.query(query.expression);
      return data && !data->value("result").toArray().isEmpty();
    })) << "no data";
  }
  station.terminate();
  EXPECT_TRUE(station.waitForFinished());
}

}  // namespace
}  // namespace varendal
