#include "station_command_line.h"

#include <QCommandLineParser>
#include <QDir>

#include "option_values.h"

namespace varendal {

namespace {

// The one line of a station described by the command line alone.
const QString kLineGroup = QStringLiteral("line.line");
const QString kCommandLine = QStringLiteral("the command line");

struct Option {
  const char* name;
  const char* value;  // nullptr: a flag
  const char* help;
};

// Every option the station takes, and nothing of the window's.
const Option kOptions[] = {
    {"config", "FILE",
     "The station file (INI) that names the station, its record, broker, page and lines. "
     "Options of [station], [record], [mqtt] and [http] given beside it win over the file's."},
    {"check-config", nullptr,
     "Print the station as it would run (the file given after it or by --config, with the "
     "options beside it) in the station file's format with every default filled in, and exit: "
     "0 when it passes the checks, else 2 with the reasons."},
    {"port", "N=DEVICE",
     "Use DEVICE for port number N (repeatable), e.g. 1=/dev/ttyUSB0. Unmapped numbers n use "
     "/dev/ttyS<n-1>."},
    {"simulate", nullptr,
     "Start a virtual sensor (with --bus a virtual bus) on a fresh pseudo-terminal and map "
     "port 1 to it."},
    {"station", "NAME",
     "Station name in the record's file names and the broker's topics (default: the host "
     "name): ASCII letters, digits, - and _, 1 to 64 characters."},
    {"record", "DIR",
     "Keep the measurement record in DIR: one CSV row per frame, a file per local day, and an "
     "events file beside it."},
    {"record-max-mb", "N", "Begin a new record file when one reaches N MiB (default 256)."},
    {"record-keep-days", "N",
     "Keep the record of the last N days, today's included: older whole files are removed, "
     "never the open one ([record] keep_days)."},
    {"record-keep-gb", "N",
     "Keep at most N GiB of record (a decimal, such as 0.5): the oldest whole files are "
     "removed, never the open one ([record] keep_gb)."},
    {"state", "DIR",
     "The station's lock (NAME.lock) and its queue (default: DIR/state of --record, else the "
     "program's data directory)."},
    {"baud", "B", "Line speed of port 1 (default 9600): 1200 2400 4800 9600 19200 38400."},
    {"speed", "S",
     "Output speed 1 to 5 (1, 5, 10, 25, 50 frames a second) to ask of the sensor before "
     "continuous output."},
    {"address", "A", "Device address 0 to 255 the commands start with (default 2)."},
    {"bus", "LIST",
     "Poll the sensors at these addresses on port 1 instead of continuous output, e.g. "
     "1,2,5-8."},
    {"bus-wait-ms", "N",
     "How long a bus waits for an answer past its time on the line, in ms (1 to 1000; "
     "default 70)."},
    {"alarm", "LIMITS",
     "Alarm limits of port 1's sensors in degrees and their hysteresis, e.g. "
     "x=0.50,y=0.50,tilt=0.60,hyst=0.05; any of them. With or without a broker."},
    {"stale-s", "N",
     "Alarm when output is asked and no frame came for N seconds (default 5). With or "
     "without a broker."},
    {"mqtt", "HOST[:PORT]",
     "Publish every frame, the alarms, health and status to the MQTT broker at HOST (port "
     "1883 unless given)."},
    {"mqtt-auth", "FILE",
     "Log in to the broker with the user name on line 1 and the password on line 2 of FILE, "
     "readable by its owner only."},
    {"mqtt-ca", "FILE", "Reach the broker over TLS, checked against this CA."},
    {"mqtt-queue", "DIR",
     "Directory where messages wait for the broker (default: mqtt-queue-NAME in the state "
     "directory)."},
    {"mqtt-queue-mb", "N", "Drop the oldest waiting messages past N MiB (default 512)."},
    {"http", "ADDRESS:PORT",
     "Serve a read-only status page, /api/status and /metrics at ADDRESS:PORT (or PORT on "
     "127.0.0.1); ADDRESS a dotted quad, a bracketed IPv6 address or a host name."},
};

// Where each option goes in the description: group and key. The line's options name the
// command line's one line, and cannot go with --config, whose file holds the lines.
struct Place {
  const char* option;
  const char* group;
  const char* key;
  bool line;
};

const Place kPlaces[] = {
    {"station", "station", "name", false},
    {"record", "station", "record", false},
    {"record-max-mb", "station", "record_max_mb", false},
    {"record-keep-days", "record", "keep_days", false},
    {"record-keep-gb", "record", "keep_gb", false},
    {"state", "station", "state", false},
    {"stale-s", "station", "stale_s", false},
    {"mqtt-auth", "mqtt", "auth", false},
    {"mqtt-ca", "mqtt", "ca", false},
    {"mqtt-queue", "mqtt", "queue", false},
    {"mqtt-queue-mb", "mqtt", "queue_mb", false},
    {"http", "http", "listen", false},
    {"baud", nullptr, "baud", true},
    {"speed", nullptr, "speed", true},
    {"address", nullptr, "address", true},
    {"bus", nullptr, "bus", true},
    {"bus-wait-ms", nullptr, "bus_wait_ms", true},
    {"alarm", nullptr, "alarm", true},
};

StationCommandLine failure(const QString& why) {
  return {
      std::nullopt, 2,
      QStringLiteral("varendal: %1\nTry 'varendal-station --help' for the options.\n").arg(why)};
}

ConfigEntry entry(const QString& key, const QString& value, const QString& option) {
  return ConfigEntry{key, value, QStringLiteral("--") + option, QDir::currentPath()};
}

}  // namespace

QString portDevice(const QMap<int, QString>& portMap, const QString& portText) {
  bool number = false;
  const int n = portText.toInt(&number);
  if (!number) return portText;
  return portMap.value(n, QStringLiteral("/dev/ttyS%1").arg(n - 1));
}

StationConfigLoad describeStation(const StationRun& run) {
  ConfigSource source;
  source.origin = kCommandLine;
  if (!run.configFile.isEmpty()) {
    ConfigSourceRead read = readConfigFile(run.configFile);
    if (!read.source) return {std::nullopt, read.error};
    source = std::move(*read.source);
  }
  for (const ConfigGroup& group : run.overrides.groups)
    for (const ConfigEntry& e : group.entries) source.set(group.name, e);
  StationConfigLoad load = stationOfSource(source);
  if (!load.config) return load;
  resolveStationConfig(*load.config);
  const auto deviceOf = [&](const QString& port) { return portDevice(run.portMap, port); };
  if (const auto why = checkStationConfig(*load.config, deviceOf)) {
    const QString origin = run.configFile.isEmpty() ? kCommandLine : run.configFile;
    // A reason about one key names its place already.
    if (why->startsWith(origin + u':')) return {std::nullopt, *why};
    return {std::nullopt, QStringLiteral("%1: %2").arg(origin, *why)};
  }
  return load;
}

StationCommandLine parseStationCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Runs a tilt sensor station without a window: reads its serial lines, numbers every "
      "measurement once, records it, publishes it to a broker, serves a status page, and "
      "watches the alarms. SIGHUP reads the station file again."));
  parser.addHelpOption();
  parser.addVersionOption();
  for (const Option& o : kOptions) {
    if (o.value)
      parser.addOption(
          {QString::fromLatin1(o.name), QString::fromUtf8(o.help), QString::fromLatin1(o.value)});
    else
      parser.addOption({QString::fromLatin1(o.name), QString::fromUtf8(o.help)});
  }
  parser.addPositionalArgument(QStringLiteral("FILE"),
                               QStringLiteral("With --check-config: the station file to check."),
                               QStringLiteral("[FILE]"));
  if (!parser.parse(arguments)) return failure(parser.errorText());
  if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
    return {std::nullopt, 0, parser.helpText()};
  if (parser.isSet(QStringLiteral("version")))
    return {std::nullopt, 0,
            QStringLiteral("varendal-station %1\n").arg(QStringLiteral(VARENDAL_VERSION))};

  StationRun run;
  run.check = parser.isSet(QStringLiteral("check-config"));
  run.simulate = parser.isSet(QStringLiteral("simulate"));
  const QStringList positional = parser.positionalArguments();
  if (positional.size() > (run.check ? 1 : 0)) {
    return failure(QStringLiteral("unexpected argument '%1'.").arg(positional[run.check ? 1 : 0]));
  }
  if (parser.isSet(QStringLiteral("config"))) {
    if (!positional.isEmpty())
      return failure(QStringLiteral("--check-config FILE and --config FILE: give one file."));
    if (parser.value(QStringLiteral("config")).isEmpty())
      return failure(QStringLiteral("--config expects a station file."));
    run.configFile = absolutePath(parser.value(QStringLiteral("config")));
  } else if (!positional.isEmpty()) {
    run.configFile = absolutePath(positional[0]);
  }
  for (const QString& value : parser.values(QStringLiteral("port"))) {
    const auto mapping = portMapping(value);
    if (!mapping) {
      return failure(QStringLiteral("--port expects N=DEVICE with N a positive port number, "
                                    "e.g. --port 1=/dev/ttyUSB0; got '%1'.")
                         .arg(value));
    }
    run.portMap.insert(mapping->first, mapping->second);
  }

  ConfigSource& over = run.overrides;
  over.origin = kCommandLine;
  const bool file = !run.configFile.isEmpty();
  for (const Place& p : kPlaces) {
    const QString option = QString::fromLatin1(p.option);
    if (!parser.isSet(option)) continue;
    if (p.line && file) {
      return failure(
          QStringLiteral("--%1 cannot go with a station file: its [line.NAME] groups say it.")
              .arg(option));
    }
    over.set(p.line ? kLineGroup : QString::fromLatin1(p.group),
             entry(QString::fromLatin1(p.key), parser.value(option), option));
  }
  if (parser.isSet(QStringLiteral("mqtt"))) {
    const auto broker = brokerAddress(parser.value(QStringLiteral("mqtt")));
    if (!broker) {
      return failure(QStringLiteral("--mqtt expects HOST or HOST:PORT with a port from 1 to "
                                    "65535; got '%1'.")
                         .arg(parser.value(QStringLiteral("mqtt"))));
    }
    over.set(QStringLiteral("mqtt"),
             entry(QStringLiteral("host"), broker->first, QStringLiteral("mqtt")));
    over.set(QStringLiteral("mqtt"), entry(QStringLiteral("port"), QString::number(broker->second),
                                           QStringLiteral("mqtt")));
  } else if (over.find(QStringLiteral("mqtt"))) {
    // Without a broker of the file's, the companions have none to go to.
    ConfigSourceRead read = file ? readConfigFile(run.configFile) : ConfigSourceRead{};
    if (!read.source || !read.source->find(QStringLiteral("mqtt"))) {
      const QString first = over.find(QStringLiteral("mqtt"))->entries.front().where;
      return failure(QStringLiteral("%1 needs --mqtt HOST[:PORT] (or [mqtt] in the station file).")
                         .arg(first));
    }
  }
  if (!file) {
    // The command line's one line: port 1 through the port map.
    over.set(kLineGroup,
             entry(QStringLiteral("port"), QStringLiteral("1"), QStringLiteral("port")));
  }
  StationConfigLoad load = describeStation(run);
  if (!load.config) return failure(load.error);
  run.config = std::move(*load.config);
  if (run.check) return {std::nullopt, 0, stationFileText(run.config)};
  return {std::move(run), 0, QString()};
}

}  // namespace varendal
