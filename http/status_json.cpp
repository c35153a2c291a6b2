#include "status_json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "curve_thinning.h"

namespace varendal {

namespace {

// JSON numbers are doubles: every counter below 2^53 comes through exact.
QJsonValue count(quint64 value) { return QJsonValue(static_cast<double>(value)); }

QJsonObject sensorObject(int index, const SensorStatus& s, qint64 run) {
  QJsonObject alarms;
  for (int kind = 0; kind < kAlarmKinds; ++kind) {
    if (s.figures.alarmWatched[kind]) {
      alarms.insert(QLatin1String(alarmKindName(kind)), s.figures.alarmRaised[kind]);
    }
  }
  QJsonObject sensor{
      {"index", index},
      {"sensor", s.key.name},
      {"line", s.key.line},
      {"address", int(s.key.address)},
      {"kind", QLatin1String(sensorKindName(s.key.kind))},
      {"frames_accepted", count(s.figures.framesAccepted)},
      {"check_failures", count(s.figures.checkFailures)},
      {"age_s", s.ageS},
      {"rate", s.ratePerS},
      {"stale", s.stale()},
      {"stale_limit_s", s.figures.staleLimitS},
      {"alarms", alarms},
  };
  if (s.key.kind == SensorKind::Bus) {
    sensor.insert("polls_sent", count(s.figures.pollsSent));
    sensor.insert("polls_unanswered", count(s.figures.pollsUnanswered));
  }
  if (s.last) {
    sensor.insert("last", QJsonObject{{"t", isoUtc(s.last->ms)},
                                      {"x", s.last->x},
                                      {"y", s.last->y},
                                      {"run", double(run)},
                                      {"n", count(s.last->n)}});
  } else {
    sensor.insert("last", QJsonValue::Null);
  }
  return sensor;
}

}  // namespace

QString isoUtc(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

namespace {
QJsonObject recentAllObject(const RecentAll& recent);
}  // namespace

QByteArray statusJson(const Snapshot& snapshot, const RecentAll* recent) {
  const StationFigures& station = snapshot.station;
  QJsonArray lines;
  for (const LineFigures& line : snapshot.lines) {
    lines.append(QJsonObject{
        {"line", line.name},
        {"port", line.port},
        {"state", line.state},
        {"up", line.up},
        {"blocks_dropped", count(line.blocksDropped)},
        {"bytes_dropped", count(line.bytesDropped)},
        {"reconnects", count(line.reconnects)},
    });
  }
  QJsonArray sensors;
  for (std::size_t i = 0; i < snapshot.sensors.size(); ++i) {
    sensors.append(sensorObject(static_cast<int>(i), snapshot.sensors[i], station.run));
  }
  QJsonObject record{{"enabled", station.recordEnabled},
                     {"rows_written", count(station.recordRowsWritten)},
                     {"rows_failed", count(station.recordRowsFailed)}};
  QJsonObject mqtt{{"enabled", station.mqttEnabled},
                   {"connected", station.mqttConnected},
                   {"state", station.mqttState},
                   {"queued", count(station.mqttQueued)},
                   {"dropped", count(station.mqttDropped)}};
  QJsonObject root{
      {"station", station.station},
      {"run", double(station.run)},
      {"started", station.startMs > 0 ? QJsonValue(isoUtc(station.startMs)) : QJsonValue()},
      {"now", isoUtc(snapshot.nowMs)},
      {"record", record},
      {"mqtt", mqtt},
      {"lines", lines},
      {"sensors", sensors},
  };
  if (recent) root.insert("recent", recentAllObject(*recent));
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

namespace {

// One curve's columns, thinned or as they are.
void insertCurve(QJsonObject& into, const RecentRequest& request,
                 const std::vector<RecentPoint>& points) {
  CurveColumns curve;
  if (request.thinned) {
    const qint64 from = request.nowMs - kCurveSpanMs;
    const auto first = std::find_if(points.begin(), points.end(),
                                    [&](const RecentPoint& p) { return p.ms > from; });
    curve = thinCurve(std::vector<RecentPoint>(first, points.end()), kCurvePoints);
  } else {
    for (const RecentPoint& p : points) {
      curve.ms.push_back(p.ms);
      curve.x.push_back(p.x);
      curve.y.push_back(p.y);
      curve.n.push_back(p.n);
    }
  }
  QJsonArray ms, x, y, n;
  for (std::size_t i = 0; i < curve.ms.size(); ++i) {
    ms.append(double(curve.ms[i]));
    x.append(curve.x[i]);
    y.append(curve.y[i]);
  }
  for (const quint64 each : curve.n) n.append(count(each));
  into.insert("t", ms);
  into.insert("x", x);
  into.insert("y", y);
  into.insert("thinned", curve.thinned);
  if (!curve.thinned) into.insert("n", n);
}

}  // namespace

QByteArray recentJson(const RecentRequest& request, const std::vector<RecentPoint>& points) {
  QJsonObject root{{"index", request.index},
                   {"run", double(request.run)},
                   {"now_ms", double(request.nowMs)},
                   {"last_n", count(points.empty() ? request.afterN : points.back().n)}};
  if (request.sensor) root.insert("sensor", request.sensor->name);
  insertCurve(root, request, points);
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

namespace {

QJsonObject recentAllObject(const RecentAll& recent) {
  QJsonArray curves;
  for (const SensorPoints& s : recent.sensors) {
    QJsonObject curve{{"index", s.index}};
    if (s.sensor) curve.insert("sensor", s.sensor->name);
    insertCurve(curve, recent.request, s.points);
    curves.append(curve);
  }
  return QJsonObject{{"run", double(recent.request.run)},
                     {"now_ms", double(recent.request.nowMs)},
                     {"last_n", count(recent.lastN)},
                     {"sensors", curves}};
}

}  // namespace

QByteArray recentAllJson(const RecentAll& recent) {
  return QJsonDocument(recentAllObject(recent)).toJson(QJsonDocument::Compact);
}

}  // namespace varendal
