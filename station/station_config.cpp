#include "station_config.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <algorithm>
#include <set>

#include "address_list.h"
#include "credentials.h"
#include "listen_address.h"
#include "station_names.h"

namespace varendal {

namespace {

const int kBauds[] = {1200, 2400, 4800, 9600, 19200, 38400};

const QStringList kStationKeys = {"name",   "record", "record_max_mb", "state", "status_interval_s",
                                  "stale_s"};
const QStringList kRecordKeys = {"keep_days", "keep_gb"};
const QStringList kMqttKeys = {"host",    "port",           "auth",
                               "ca",      "queue",          "queue_mb",
                               "stale_s", "home_assistant", "state_interval_s"};
const QStringList kHttpKeys = {"listen"};
const QStringList kLineKeys = {"port", "baud",        "speed", "address",
                               "bus",  "bus_wait_ms", "name",  "alarm"};

// Reads one group's keys; the first error names where it was given, the group and the key.
class GroupReader {
 public:
  GroupReader(const ConfigGroup& group, QString& error) : m_group(group), m_error(error) {}

  bool has(const QString& key) const { return m_group.find(key) != nullptr; }
  QString text(const QString& key) const {
    const ConfigEntry* entry = m_group.find(key);
    return entry ? entry->value : QString();
  }
  std::optional<long long> number(const QString& key, long long low, long long high) {
    const QString value = text(key);
    bool digits = !value.isEmpty() && value.size() <= 12;
    for (const QChar c : value) digits = digits && c >= u'0' && c <= u'9';
    const long long number = digits ? value.toLongLong() : -1;
    if (!digits || number < low || number > high) {
      fail(key, QStringLiteral("expects a whole number from %1 to %2, got '%3'")
                    .arg(low)
                    .arg(high)
                    .arg(value));
      return std::nullopt;
    }
    return number;
  }
  QString path(const QString& key) const {
    const ConfigEntry* entry = m_group.find(key);
    if (!entry || entry->value.isEmpty()) return QString();
    // Relative to the file, so a station file and its neighbours move together.
    return QDir::cleanPath(QDir(entry->baseDirectory).absoluteFilePath(entry->value));
  }
  QString where(const QString& key) const {
    const ConfigEntry* entry = m_group.find(key);
    return entry ? entry->where : m_group.where;
  }
  void fail(const QString& key, const QString& why) {
    if (!m_error.isEmpty()) return;
    // An option names itself; a file's line needs its group and key.
    const QString at = where(key);
    m_error = at.startsWith(QLatin1String("--"))
                  ? QStringLiteral("%1: %2").arg(at, why)
                  : QStringLiteral("%1: [%2] %3: %4").arg(at, m_group.name, key, why);
  }
  // Every key known, name.N too where a line allows them.
  void refuseUnknown(const QStringList& known, bool namesByAddress = false) {
    for (const ConfigEntry& entry : m_group.entries) {
      const bool named = namesByAddress && entry.key.startsWith(QLatin1String("name."));
      if (!known.contains(entry.key) && !named) {
        fail(entry.key, QStringLiteral("unknown key; [%1] takes %2")
                            .arg(m_group.name, known.join(QStringLiteral(", "))));
      }
    }
  }
  bool ok() const { return m_error.isEmpty(); }
  const ConfigGroup& group() const { return m_group; }

 private:
  const ConfigGroup& m_group;
  QString& m_error;
};

void readStation(GroupReader& r, StationConfig& config) {
  r.refuseUnknown(kStationKeys);
  config.name = r.text(QStringLiteral("name"));
  if (r.has(QStringLiteral("name")) && !isValidName(config.name)) {
    r.fail(QStringLiteral("name"),
           QStringLiteral("'%1' is not a name: %2").arg(config.name, nameRuleText()));
  }
  config.recordDirectory = r.path(QStringLiteral("record"));
  if (r.has(QStringLiteral("record_max_mb"))) {
    if (const auto mb = r.number(QStringLiteral("record_max_mb"), 1, 1 << 20))
      config.recordMaxBytes = qint64(*mb) << 20;
  }
  config.stateDirectory = r.path(QStringLiteral("state"));
  if (r.has(QStringLiteral("status_interval_s"))) {
    if (const auto s = r.number(QStringLiteral("status_interval_s"), 1, 86400))
      config.statusIntervalMs = int(*s * 1000);
  }
  if (r.has(QStringLiteral("stale_s"))) {
    if (const auto s = r.number(QStringLiteral("stale_s"), 1, 86400)) config.staleMs = *s * 1000;
  }
}

void readRecord(GroupReader& r, StationConfig& config) {
  r.refuseUnknown(kRecordKeys);
  if (r.has(QStringLiteral("keep_days"))) {
    if (const auto days = retentionDays(r.text(QStringLiteral("keep_days"))))
      config.recordRetention.keepDays = *days;
    else
      r.fail(QStringLiteral("keep_days"),
             QStringLiteral("expects a whole number of days from 1 to 36500, got '%1'")
                 .arg(r.text(QStringLiteral("keep_days"))));
  }
  if (r.has(QStringLiteral("keep_gb"))) {
    if (const auto bytes = retentionBytes(r.text(QStringLiteral("keep_gb"))))
      config.recordRetention.keepBytes = *bytes;
    else
      r.fail(QStringLiteral("keep_gb"),
             QStringLiteral("expects a number of GiB above 0, such as 0.5 or 20, got '%1'")
                 .arg(r.text(QStringLiteral("keep_gb"))));
  }
}

void readMqtt(GroupReader& r, StationConfig& config, bool staleGiven) {
  r.refuseUnknown(kMqttKeys);
  config.publish = true;
  PublisherOptions& options = config.publisher;
  options.host = r.text(QStringLiteral("host"));
  if (options.host.isEmpty() || options.host.contains(' ') || options.host.contains('/'))
    r.fail(QStringLiteral("host"), QStringLiteral("a broker's host name or address is needed"));
  if (r.has(QStringLiteral("port"))) {
    if (const auto port = r.number(QStringLiteral("port"), 1, 65535)) options.port = int(*port);
  }
  if (r.has(QStringLiteral("auth"))) {
    config.authFile = r.path(QStringLiteral("auth"));
    const CredentialsLoad credentials = loadCredentials(config.authFile);
    if (!credentials.credentials) r.fail(QStringLiteral("auth"), credentials.error);
    options.credentials = credentials.credentials;
  }
  options.caFile = r.path(QStringLiteral("ca"));
  options.queueDirectory = r.path(QStringLiteral("queue"));
  if (r.has(QStringLiteral("queue_mb"))) {
    if (const auto mb = r.number(QStringLiteral("queue_mb"), 1, 1 << 20))
      options.queueLimitMiB = int(*mb);
  }
  // The stale limit belongs to [station]; [mqtt] stale_s is still read, once.
  if (r.has(QStringLiteral("stale_s"))) {
    if (staleGiven) {
      r.fail(QStringLiteral("stale_s"),
             QStringLiteral("the stale limit is given in [station] too; keep one"));
    } else if (const auto s = r.number(QStringLiteral("stale_s"), 1, 86400)) {
      config.staleMs = *s * 1000;
    }
  }
  // Home Assistant's discovery, and how often a sensor's state goes to it.
  if (r.has(QStringLiteral("home_assistant"))) {
    const QString value = r.text(QStringLiteral("home_assistant")).toLower();
    if (value == QLatin1String("true") || value == QLatin1String("false"))
      options.homeAssistant = value == QLatin1String("true");
    else
      r.fail(QStringLiteral("home_assistant"),
             QStringLiteral("expects true or false, got '%1'").arg(value));
  }
  if (r.has(QStringLiteral("state_interval_s"))) {
    if (const auto s = r.number(QStringLiteral("state_interval_s"), 1, 3600))
      options.stateIntervalMs = int(*s * 1000);
  }
}

void readHttp(GroupReader& r, StationConfig& config) {
  r.refuseUnknown(kHttpKeys);
  config.httpListen = r.text(QStringLiteral("listen"));
  if (const ListenAddressParse listen = parseListenAddress(config.httpListen); !listen.address)
    r.fail(QStringLiteral("listen"), listen.error);
}

void readLine(GroupReader& r, LineConfig& line) {
  r.refuseUnknown(kLineKeys, true);
  line.port = r.text(QStringLiteral("port"));
  line.portWhere = r.where(QStringLiteral("port"));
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
  for (const ConfigEntry& entry : r.group().entries) {
    if (!entry.key.startsWith(QLatin1String("name."))) continue;
    bool ok = false;
    const int address = entry.key.mid(5).toInt(&ok);
    if (!ok || address < 0 || address > 255 || !isBus ||
        std::find(line.bus.begin(), line.bus.end(), std::uint8_t(address)) == line.bus.end()) {
      r.fail(entry.key, QStringLiteral("names an address the bus does not poll"));
      continue;
    }
    nameOf(std::uint8_t(address), entry.key);
  }
  if (r.has(QStringLiteral("alarm"))) {
    const AlarmThresholdsParse parse =
        parseAlarmThresholds(r.text(QStringLiteral("alarm")).toStdString());
    if (!parse.ok()) r.fail(QStringLiteral("alarm"), QString::fromStdString(parse.error));
    line.alarm = parse.thresholds;
  }
}

bool isKnownGroup(const QString& name) {
  return name == QLatin1String("station") || name == QLatin1String("record") ||
         name == QLatin1String("mqtt") || name == QLatin1String("http") ||
         name.startsWith(QLatin1String("line."));
}

}  // namespace

bool LineConfig::sameWiring(const LineConfig& other) const {
  return name == other.name && port == other.port && baud == other.baud && kind == other.kind &&
         speed == other.speed && address == other.address && bus == other.bus &&
         busWaitMs == other.busWaitMs && names == other.names;
}

StationConfigLoad stationOfSource(const ConfigSource& source) {
  StationConfig config;
  QString error;
  for (const ConfigGroup& group : source.groups) {
    if (!isKnownGroup(group.name)) {
      return {std::nullopt, QStringLiteral("%1: [%2]: unknown group; expected [station], [record], "
                                           "[mqtt], [http] or [line.NAME]")
                                .arg(group.where, group.name)};
    }
  }
  bool staleGiven = false;
  if (const ConfigGroup* group = source.find(QStringLiteral("station"))) {
    GroupReader reader(*group, error);
    readStation(reader, config);
    staleGiven = reader.has(QStringLiteral("stale_s"));
  }
  if (const ConfigGroup* group = source.find(QStringLiteral("record"))) {
    GroupReader reader(*group, error);
    readRecord(reader, config);
  }
  if (const ConfigGroup* group = source.find(QStringLiteral("mqtt"))) {
    GroupReader reader(*group, error);
    readMqtt(reader, config, staleGiven);
  }
  if (const ConfigGroup* group = source.find(QStringLiteral("http"))) {
    GroupReader reader(*group, error);
    readHttp(reader, config);
  }
  if (!error.isEmpty()) return {std::nullopt, error};
  for (const ConfigGroup& group : source.groups) {
    if (!group.name.startsWith(QLatin1String("line."))) continue;
    LineConfig line;
    line.name = group.name.mid(5);
    if (!isValidName(line.name)) {
      return {std::nullopt, QStringLiteral("%1: [%2]: '%3' is not a line name: %4")
                                .arg(group.where, group.name, line.name, nameRuleText())};
    }
    GroupReader reader(group, error);
    readLine(reader, line);
    if (!error.isEmpty()) return {std::nullopt, error};
    config.lines.push_back(std::move(line));
  }
  for (LineConfig& line : config.lines) line.alarm.staleMs = config.staleMs;
  if (config.lines.empty()) {
    return {std::nullopt,
            QStringLiteral("%1: no [line.NAME] group: a station needs at least one line")
                .arg(source.origin)};
  }
  return {std::move(config), QString()};
}

StationConfigLoad loadStationFile(const QString& path) {
  ConfigSourceRead read = readConfigFile(path);
  if (!read.source) return {std::nullopt, read.error};
  return stationOfSource(*read.source);
}

QString defaultStationName() { return QSysInfo::machineHostName().section(u'.', 0, 0); }

namespace {

// The queue of this station's name; where earlier versions kept a station's queue (in the
// state or record directory, or the data directory, under one name for all) is taken while
// that holds messages and the new place does not exist yet, so an upgrade sends them.
QString defaultQueueDirectory(const StationConfig& config) {
  const QString own = config.stateDirectory + QStringLiteral("/mqtt-queue-") + config.name;
  if (QFileInfo(own).exists()) return own;
  const QString earlier[] = {
      config.stateDirectory + QStringLiteral("/mqtt-queue"),
      config.recordDirectory.isEmpty() ? QString()
                                       : config.recordDirectory + QStringLiteral("/mqtt-queue"),
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
          QStringLiteral("/mqtt-queue"),
  };
  for (const QString& place : earlier) {
    if (!place.isEmpty() && QFileInfo(place).isDir()) return place;
  }
  return own;
}

}  // namespace

void resolveStationConfig(StationConfig& config) {
  if (config.name.isEmpty()) config.name = defaultStationName();
  if (config.stateDirectory.isEmpty()) {
    config.stateDirectory =
        config.recordDirectory.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                  QStringLiteral("/") + config.name
            : config.recordDirectory + QStringLiteral("/state");
  }
  if (config.publish && config.publisher.queueDirectory.isEmpty()) {
    config.publisher.queueDirectory = defaultQueueDirectory(config);
  }
  config.publisher.station = config.name;
  for (LineConfig& line : config.lines) line.alarm.staleMs = config.staleMs;
}

QString stationLockPath(const StationConfig& config) {
  return QDir(config.stateDirectory).filePath(config.name + QStringLiteral(".lock"));
}

std::optional<QString> checkStationConfig(const StationConfig& config, const PortDevice& deviceOf) {
  QStringList reasons;
  if (!config.name.isEmpty() && !isValidName(config.name))
    reasons << QStringLiteral(
                   "station name '%1' is not a name: %2; give one with --station or "
                   "[station] name")
                   .arg(config.name, nameRuleText());
  if (config.lines.empty()) reasons << QStringLiteral("a station needs at least one line");
  if (config.recordDirectory.isEmpty() && !config.publish && config.httpListen.isEmpty()) {
    reasons << QStringLiteral(
        "nothing to do: give a record directory (--record DIR), a broker (--mqtt HOST), a "
        "status page (--http ADDRESS:PORT), or more than one");
  }
  if (config.recordDirectory.isEmpty() && config.recordRetention.limits()) {
    reasons << QStringLiteral(
        "the record's keep limits need a record: give its directory (--record DIR or "
        "[station] record)");
  }
  if (!config.httpListen.isEmpty()) {
    if (const ListenAddressParse listen = parseListenAddress(config.httpListen); !listen.address)
      reasons << listen.error;
  }
  // Every sensor's name as the station gives it (Station::makeLines): a given one, else the
  // address, after "LINE-" on a station of several lines. Two alike would share a topic.
  std::map<QString, int> names;
  const bool several = config.lines.size() > 1;
  std::map<QString, const LineConfig*> devices;
  for (const LineConfig& line : config.lines) {
    const std::vector<std::uint8_t> addresses =
        line.kind == LineConfig::Kind::Bus ? line.bus : std::vector<std::uint8_t>{line.address};
    for (const std::uint8_t address : addresses) {
      const auto given = line.names.find(address);
      const QString name =
          given != line.names.end()
              ? given->second
              : (several ? line.name + QStringLiteral("-") : QString()) + QString::number(address);
      if (++names[name] == 2)
        reasons << QStringLiteral("sensor name '%1' is given twice").arg(name);
    }
    // One port, one line: two would take each other's bytes.
    if (line.port.isEmpty()) continue;
    QString device = deviceOf ? deviceOf(line.port) : line.port;
    if (const QString real = QFileInfo(device).canonicalFilePath(); !real.isEmpty()) device = real;
    const auto [at, fresh] = devices.emplace(device, &line);
    if (!fresh) {
      const QString where = line.portWhere.isEmpty() ? QString() : line.portWhere + ": ";
      reasons << QStringLiteral(
                     "%1[line.%2] port: %3 is the device of [line.%4] too (%5); a "
                     "device serves one line")
                     .arg(where, line.name, line.port, at->second->name, device);
    }
  }
  if (reasons.isEmpty()) return std::nullopt;
  return reasons.join(QStringLiteral("; "));
}

}  // namespace varendal
