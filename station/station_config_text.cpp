// The description written back in the station file's format, for --check-config.
#include <QLocale>
#include <QStringList>
#include <cstdlib>

#include "station_config.h"

namespace varendal {

namespace {

QString degrees(std::int32_t centi) {
  return QStringLiteral("%1%2.%3")
      .arg(centi < 0 ? QStringLiteral("-") : QString())
      .arg(std::abs(centi) / 100)
      .arg(std::abs(centi) % 100, 2, 10, QChar(u'0'));
}

// "x=0.50,tilt=0.60,hyst=0.05"; empty when no limit is watched.
QString alarmText(const AlarmThresholds& alarm) {
  QStringList parts;
  if (alarm.xCenti) parts << QStringLiteral("x=") + degrees(*alarm.xCenti);
  if (alarm.yCenti) parts << QStringLiteral("y=") + degrees(*alarm.yCenti);
  if (alarm.tiltCenti) parts << QStringLiteral("tilt=") + degrees(*alarm.tiltCenti);
  if (!parts.isEmpty() && alarm.hysteresisCenti > 0)
    parts << QStringLiteral("hyst=") + degrees(alarm.hysteresisCenti);
  return parts.join(u',');
}

QString addressList(const std::vector<std::uint8_t>& addresses) {
  QStringList parts;
  for (std::size_t i = 0; i < addresses.size();) {
    std::size_t end = i;
    while (end + 1 < addresses.size() && addresses[end + 1] == addresses[end] + 1) ++end;
    parts << (end > i ? QStringLiteral("%1-%2").arg(addresses[i]).arg(addresses[end])
                      : QString::number(addresses[i]));
    i = end + 1;
  }
  return parts.join(u',');
}

class Writer {
 public:
  void group(const QString& name) {
    if (!m_text.isEmpty()) m_text += u'\n';
    m_text += QStringLiteral("[%1]\n").arg(name);
  }
  void key(const QString& key, const QString& value) {
    m_text += QStringLiteral("%1 = %2\n").arg(key, value);
  }
  void key(const QString& key, qint64 value) { this->key(key, QString::number(value)); }
  void comment(const QString& text) { m_text += QStringLiteral("; %1\n").arg(text); }
  QString text() const { return m_text; }

 private:
  QString m_text;
};

}  // namespace

QString stationFileText(const StationConfig& config) {
  Writer w;
  w.group(QStringLiteral("station"));
  w.key(QStringLiteral("name"), config.name);
  if (config.recordDirectory.isEmpty())
    w.comment(QStringLiteral("no record"));
  else
    w.key(QStringLiteral("record"), config.recordDirectory);
  w.key(QStringLiteral("record_max_mb"), config.recordMaxBytes >> 20);
  w.key(QStringLiteral("state"), config.stateDirectory);
  w.comment(QStringLiteral("the lock: %1").arg(stationLockPath(config)));
  w.key(QStringLiteral("status_interval_s"), config.statusIntervalMs / 1000);
  w.key(QStringLiteral("stale_s"), config.staleMs / 1000);
  const RecordRetention& kept = config.recordRetention;
  w.group(QStringLiteral("record"));
  if (kept.keepDays > 0)
    w.key(QStringLiteral("keep_days"), kept.keepDays);
  else
    w.comment(QStringLiteral("keep_days: no limit"));
  // The shortest decimal that reads back as the same bytes.
  if (kept.keepBytes > 0) {
    w.key(QStringLiteral("keep_gb"),
          QString::number(double(kept.keepBytes) / double(qint64(1) << 30), 'g',
                          QLocale::FloatingPointShortest));
  } else {
    w.comment(QStringLiteral("keep_gb: no limit"));
  }
  if (config.publish) {
    const PublisherOptions& p = config.publisher;
    w.group(QStringLiteral("mqtt"));
    w.key(QStringLiteral("host"), p.host);
    w.key(QStringLiteral("port"), p.port);
    if (!config.authFile.isEmpty()) w.key(QStringLiteral("auth"), config.authFile);
    if (!p.caFile.isEmpty()) w.key(QStringLiteral("ca"), p.caFile);
    w.key(QStringLiteral("queue"), p.queueDirectory);
    w.key(QStringLiteral("queue_mb"), p.queueLimitMiB);
    w.key(QStringLiteral("home_assistant"),
          p.homeAssistant ? QStringLiteral("true") : QStringLiteral("false"));
    w.key(QStringLiteral("state_interval_s"), p.stateIntervalMs / 1000);
  }
  if (!config.httpListen.isEmpty()) {
    w.group(QStringLiteral("http"));
    w.key(QStringLiteral("listen"), config.httpListen);
  }
  for (const LineConfig& line : config.lines) {
    w.group(QStringLiteral("line.") + line.name);
    w.key(QStringLiteral("port"), line.port);
    w.key(QStringLiteral("baud"), line.baud);
    if (line.kind == LineConfig::Kind::Bus) {
      w.key(QStringLiteral("bus"), addressList(line.bus));
      if (line.busWaitMs) w.key(QStringLiteral("bus_wait_ms"), *line.busWaitMs);
      for (const auto& [address, name] : line.names)
        w.key(QStringLiteral("name.%1").arg(address), name);
    } else {
      if (line.speed) w.key(QStringLiteral("speed"), *line.speed);
      w.key(QStringLiteral("address"), line.address);
      if (const auto name = line.names.find(line.address); name != line.names.end())
        w.key(QStringLiteral("name"), name->second);
    }
    if (const QString alarm = alarmText(line.alarm); !alarm.isEmpty())
      w.key(QStringLiteral("alarm"), alarm);
  }
  return w.text();
}

}  // namespace varendal
