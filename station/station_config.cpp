#include "station_config.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "address_list.h"
#include "credentials.h"
#include "station_names.h"
#include "station_timing.h"

namespace varendal {

namespace {

const int kBauds[] = {1200, 2400, 4800, 9600, 19200, 38400};

// Reads one group's keys, each error naming the file, the group and the key.
class GroupReader {
 public:
  GroupReader(QSettings& settings, QString file, QString group)
      : m_settings(settings), m_file(std::move(file)), m_group(std::move(group)) {}

  bool has(const QString& key) const { return m_settings.contains(m_group + '/' + key); }
  QString text(const QString& key) const {
    const QVariant value = m_settings.value(m_group + '/' + key);
    // QSettings reads "a,b" as a list; the file meant the text.
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(',').trimmed();
    return value.toString().trimmed();
  }
  std::optional<long long> number(const QString& key, long long low, long long high) {
    bool ok = false;
    const long long value = text(key).toLongLong(&ok);
    if (!ok || value < low || value > high) {
      fail(key, QStringLiteral("expects a whole number from %1 to %2, got '%3'")
                    .arg(low)
                    .arg(high)
                    .arg(text(key)));
      return std::nullopt;
    }
    return value;
  }
  QString path(const QString& key) const {
    const QString value = text(key);
    if (value.isEmpty()) return value;
    // Relative to the file, so a station file and its neighbours move together.
    return QFileInfo(QFileInfo(m_file).absoluteDir(), value).absoluteFilePath();
  }
  void fail(const QString& key, const QString& why) {
    if (m_error.isEmpty())
      m_error = QStringLiteral("%1: [%2] %3: %4").arg(m_file, m_group, key, why);
  }
  const QString& error() const { return m_error; }
  const QString& group() const { return m_group; }

 private:
  QSettings& m_settings;
  QString m_file;
  QString m_group;
  QString m_error;
};

bool readLine(GroupReader& r, LineConfig& line, const AlarmThresholds& stationAlarm) {
  line.port = r.text(QStringLiteral("port"));
  if (line.port.isEmpty())
    r.fail(QStringLiteral("port"), QStringLiteral("a device path is needed"));
  if (r.has(QStringLiteral("baud"))) {
    const auto baud = r.number(QStringLiteral("baud"), 1200, 38400);
    if (baud && std::find(std::begin(kBauds), std::end(kBauds), *baud) == std::end(kBauds))
      r.fail(QStringLiteral("baud"),
             QStringLiteral("expects 1200, 2400, 4800, 9600, 19200 or 38400"));
    if (baud) line.baud = int(*baud);
  }
  const bool isBus = r.has(QStringLiteral("bus"));
  if (isBus && (r.has(QStringLiteral("speed")) || r.has(QStringLiteral("address")))) {
    r.fail(QStringLiteral("bus"),
           QStringLiteral("a line is either a bus or a streaming sensor (speed, address)"));
  }
  if (isBus) {
    line.kind = LineConfig::Kind::Bus;
    const AddressList list = AddressList::parse(r.text(QStringLiteral("bus")).toStdString());
    if (!list.ok()) r.fail(QStringLiteral("bus"), QString::fromStdString(list.error));
    line.bus = list.addresses;
    if (r.has(QStringLiteral("bus_wait_ms"))) {
      if (const auto ms = r.number(QStringLiteral("bus_wait_ms"), 1, 1000))
        line.busWaitMs = int(*ms);
    }
  } else {
    line.kind = LineConfig::Kind::Stream;
    if (r.has(QStringLiteral("speed"))) {
      if (const auto speed = r.number(QStringLiteral("speed"), 1, 5)) line.speed = int(*speed);
    }
    if (r.has(QStringLiteral("address"))) {
      if (const auto address = r.number(QStringLiteral("address"), 0, 255))
        line.address = std::uint8_t(*address);
    }
    if (r.has(QStringLiteral("bus_wait_ms")))
      r.fail(QStringLiteral("bus_wait_ms"), QStringLiteral("only a bus line waits for answers"));
  }
  const auto nameOf = [&](std::uint8_t address, const QString& key) {
    const QString name = r.text(key);
    if (!isValidName(name))
      r.fail(key, QStringLiteral("'%1' is not a name: %2").arg(name, nameRuleText()));
    line.names[address] = name;
  };
  if (r.has(QStringLiteral("name"))) {
    if (isBus)
      r.fail(QStringLiteral("name"), QStringLiteral("a bus names its sensors by name.ADDRESS"));
    else
      nameOf(line.address, QStringLiteral("name"));
  }
  line.alarm = stationAlarm;
  if (r.has(QStringLiteral("alarm"))) {
    const AlarmThresholdsParse parse =
        parseAlarmThresholds(r.text(QStringLiteral("alarm")).toStdString());
    if (!parse.ok()) r.fail(QStringLiteral("alarm"), QString::fromStdString(parse.error));
    line.alarm = parse.thresholds;
    line.alarm.staleMs = stationAlarm.staleMs;
  }
  return r.error().isEmpty();
}

}  // namespace

StationConfigLoad loadStationFile(const QString& path) {
  StationConfigLoad load;
  const QFileInfo info(path);
  if (!info.isFile() || !info.isReadable()) {
    load.error = QStringLiteral("%1: cannot read the station file").arg(path);
    return load;
  }
  QSettings settings(path, QSettings::IniFormat);
  if (settings.status() != QSettings::NoError) {
    load.error = QStringLiteral("%1: not an INI file").arg(path);
    return load;
  }
  StationConfig config;
  const QStringList groups = settings.childGroups();
  for (const QString& group : groups) {
    const bool known = group == QLatin1String("station") || group == QLatin1String("record") ||
                       group == QLatin1String("mqtt") || group == QLatin1String("http") ||
                       group.startsWith(QLatin1String("line."));
    if (!known) {
      load.error = QStringLiteral(
                       "%1: [%2]: unknown group; expected [station], [record], [mqtt], "
                       "[http] or [line.NAME]")
                       .arg(path, group);
      return load;
    }
  }
  // Keys outside every group would be silently ignored; say so instead.
  if (const QStringList loose = settings.childKeys(); !loose.isEmpty()) {
    load.error = QStringLiteral("%1: %2: a key outside every group").arg(path, loose.first());
    return load;
  }
  const auto unknownKey = [&](const QString& group, const QStringList& keys) -> bool {
    settings.beginGroup(group);
    const QStringList present = settings.childKeys();
    settings.endGroup();
    for (const QString& key : present) {
      const bool named = group.startsWith(QLatin1String("line.")) && key.startsWith("name.");
      if (!keys.contains(key) && !named) {
        load.error = QStringLiteral("%1: [%2] %3: unknown key").arg(path, group, key);
        return true;
      }
    }
    return false;
  };

  GroupReader station(settings, path, QStringLiteral("station"));
  if (unknownKey(QStringLiteral("station"),
                 {"name", "record", "record_max_mb", "state", "status_interval_s"}))
    return load;
  config.name = station.text(QStringLiteral("name"));
  if (station.has(QStringLiteral("name")) && !isValidName(config.name)) {
    station.fail(QStringLiteral("name"),
                 QStringLiteral("'%1' is not a name: %2").arg(config.name, nameRuleText()));
  }
  config.recordDirectory = station.path(QStringLiteral("record"));
  if (station.has(QStringLiteral("record_max_mb"))) {
    if (const auto mb = station.number(QStringLiteral("record_max_mb"), 1, 1 << 20))
      config.recordMaxBytes = qint64(*mb) << 20;
  }
  config.stateDirectory = station.path(QStringLiteral("state"));
  if (station.has(QStringLiteral("status_interval_s"))) {
    if (const auto s = station.number(QStringLiteral("status_interval_s"), 1, 86400))
      config.statusIntervalMs = int(*s * 1000);
  }
  if (!station.error().isEmpty()) return {std::nullopt, station.error()};

  if (groups.contains(QStringLiteral("record"))) {
    GroupReader record(settings, path, QStringLiteral("record"));
    if (unknownKey(QStringLiteral("record"), {"keep_days", "keep_gb"})) return load;
    if (record.has(QStringLiteral("keep_days"))) {
      if (const auto days = retentionDays(record.text(QStringLiteral("keep_days"))))
        config.recordRetention.keepDays = *days;
      else
        record.fail(QStringLiteral("keep_days"),
                    QStringLiteral("expects a whole number of days from 1 to 36500, got '%1'")
                        .arg(record.text(QStringLiteral("keep_days"))));
    }
    if (record.has(QStringLiteral("keep_gb"))) {
      if (const auto bytes = retentionBytes(record.text(QStringLiteral("keep_gb"))))
        config.recordRetention.keepBytes = *bytes;
      else
        record.fail(QStringLiteral("keep_gb"),
                    QStringLiteral("expects a number of GiB above 0, such as 0.5 or 20, got '%1'")
                        .arg(record.text(QStringLiteral("keep_gb"))));
    }
    if (!record.error().isEmpty()) return {std::nullopt, record.error()};
  }

  AlarmThresholds stationAlarm;
  if (groups.contains(QStringLiteral("mqtt"))) {
    GroupReader mqtt(settings, path, QStringLiteral("mqtt"));
    if (unknownKey(QStringLiteral("mqtt"), {"host", "port", "auth", "ca", "queue", "queue_mb",
                                            "stale_s", "home_assistant", "state_interval_s"}))
      return load;
    config.publish = true;
    PublisherOptions& options = config.publisher;
    options.host = mqtt.text(QStringLiteral("host"));
    if (options.host.isEmpty() || options.host.contains(' ') || options.host.contains('/'))
      mqtt.fail(QStringLiteral("host"),
                QStringLiteral("a broker's host name or address is needed"));
    if (mqtt.has(QStringLiteral("port"))) {
      if (const auto port = mqtt.number(QStringLiteral("port"), 1, 65535))
        options.port = int(*port);
    }
    if (mqtt.has(QStringLiteral("auth"))) {
      const CredentialsLoad credentials = loadCredentials(mqtt.path(QStringLiteral("auth")));
      if (!credentials.credentials) mqtt.fail(QStringLiteral("auth"), credentials.error);
      options.credentials = credentials.credentials;
    }
    options.caFile = mqtt.path(QStringLiteral("ca"));
    options.queueDirectory = mqtt.path(QStringLiteral("queue"));
    if (mqtt.has(QStringLiteral("queue_mb"))) {
      if (const auto mb = mqtt.number(QStringLiteral("queue_mb"), 1, 1 << 20))
        options.queueLimitMiB = int(*mb);
    }
    if (mqtt.has(QStringLiteral("stale_s"))) {
      if (const auto s = mqtt.number(QStringLiteral("stale_s"), 1, 86400))
        stationAlarm.staleMs = *s * 1000;
    }
    // Home Assistant's discovery, and how often a sensor's state goes to it.
    if (mqtt.has(QStringLiteral("home_assistant"))) {
      const QString value = mqtt.text(QStringLiteral("home_assistant")).toLower();
      if (value == QLatin1String("true") || value == QLatin1String("false"))
        options.homeAssistant = value == QLatin1String("true");
      else
        mqtt.fail(QStringLiteral("home_assistant"),
                  QStringLiteral("expects true or false, got '%1'").arg(value));
    }
    if (mqtt.has(QStringLiteral("state_interval_s"))) {
      if (const auto s = mqtt.number(QStringLiteral("state_interval_s"), 1, 3600))
        options.stateIntervalMs = int(*s * 1000);
    }
    if (!mqtt.error().isEmpty()) return {std::nullopt, mqtt.error()};
  }
  if (groups.contains(QStringLiteral("http"))) {
    GroupReader http(settings, path, QStringLiteral("http"));
    if (unknownKey(QStringLiteral("http"), {"listen"})) return load;
    config.httpListen = http.text(QStringLiteral("listen"));
    if (config.httpListen.isEmpty())
      http.fail(QStringLiteral("listen"), QStringLiteral("expects ADDRESS:PORT or PORT"));
    if (!http.error().isEmpty()) return {std::nullopt, http.error()};
  }
  for (const QString& group : groups) {
    if (!group.startsWith(QLatin1String("line."))) continue;
    if (unknownKey(group,
                   {"port", "baud", "speed", "address", "bus", "bus_wait_ms", "name", "alarm"}))
      return load;
    GroupReader reader(settings, path, group);
    LineConfig line;
    line.name = group.mid(5);
    if (!isValidName(line.name)) {
      return {std::nullopt, QStringLiteral("%1: [%2]: '%3' is not a line name: %4")
                                .arg(path, group, line.name, nameRuleText())};
    }
    readLine(reader, line, stationAlarm);
    settings.beginGroup(group);
    const QStringList keys = settings.childKeys();
    settings.endGroup();
    for (const QString& key : keys) {
      if (!key.startsWith(QLatin1String("name."))) continue;
      bool ok = false;
      const int address = key.mid(5).toInt(&ok);
      if (!ok || address < 0 || address > 255 || line.kind != LineConfig::Kind::Bus ||
          std::find(line.bus.begin(), line.bus.end(), std::uint8_t(address)) == line.bus.end()) {
        reader.fail(key, QStringLiteral("names an address the bus does not poll"));
        continue;
      }
      const QString name = reader.text(key);
      if (!isValidName(name))
        reader.fail(key, QStringLiteral("'%1' is not a name: %2").arg(name, nameRuleText()));
      line.names[std::uint8_t(address)] = name;
    }
    if (!reader.error().isEmpty()) return {std::nullopt, reader.error()};
    config.lines.push_back(std::move(line));
  }
  if (config.lines.empty()) {
    return {
        std::nullopt,
        QStringLiteral("%1: no [line.NAME] group: a station needs at least one line").arg(path)};
  }
  return {std::move(config), QString()};
}

std::optional<QString> checkStationConfig(const StationConfig& config) {
  if (!config.name.isEmpty() && !isValidName(config.name))
    return QStringLiteral("station name '%1' is not a name: %2").arg(config.name, nameRuleText());
  if (config.lines.empty()) return QStringLiteral("a station needs at least one line");
  if (config.recordDirectory.isEmpty() && !config.publish) {
    return QStringLiteral(
        "nothing to do: give a record directory (--record DIR), a broker (--mqtt HOST), or "
        "both");
  }
  if (config.recordDirectory.isEmpty() && config.recordRetention.limits()) {
    return QStringLiteral(
        "the record's keep limits need a record: give its directory (--record DIR or "
        "[station] record)");
  }
  // Every sensor's name as the station gives it (Station::makeLines): a given one, else the
  // address, after "LINE-" on a station of several lines. Two alike would share a topic.
  std::map<QString, int> names;
  const bool several = config.lines.size() > 1;
  for (const LineConfig& line : config.lines) {
    const std::vector<std::uint8_t> addresses =
        line.kind == LineConfig::Kind::Bus ? line.bus : std::vector<std::uint8_t>{line.address};
    for (const std::uint8_t address : addresses) {
      const auto given = line.names.find(address);
      const QString name =
          given != line.names.end()
              ? given->second
              : (several ? line.name + QStringLiteral("-") : QString()) + QString::number(address);
      if (++names[name] > 1) return QStringLiteral("sensor name '%1' is given twice").arg(name);
    }
  }
  return std::nullopt;
}

}  // namespace varendal
