#include "app_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>

#include <algorithm>

#include "address_list.h"
#include "line_settings.h"
#include "listen_address.h"
#include "option_values.h"
#include "station_names.h"

namespace varendal {

namespace {

const QString kPort = QStringLiteral("port");
const QString kLogDir = QStringLiteral("log-dir");
const QString kCaptionFile = QStringLiteral("caption-file");
const QString kSimulate = QStringLiteral("simulate");
const QString kRecord = QStringLiteral("record");
const QString kRecordMaxMb = QStringLiteral("record-max-mb");
const QString kRecordKeepDays = QStringLiteral("record-keep-days");
const QString kRecordKeepGb = QStringLiteral("record-keep-gb");
const QString kStation = QStringLiteral("station");
const QString kHeadless = QStringLiteral("headless");
const QString kBaud = QStringLiteral("baud");
const QString kSpeed = QStringLiteral("speed");
const QString kAddress = QStringLiteral("address");
const QString kReplay = QStringLiteral("replay");
const QString kDiagnose = QStringLiteral("diagnose");
const QString kBus = QStringLiteral("bus");
const QString kBusWaitMs = QStringLiteral("bus-wait-ms");
const QString kConfig = QStringLiteral("config");
const QString kHttp = QStringLiteral("http");

// Bounds the record's file size so that the byte count cannot overflow: 1 TiB.
constexpr qint64 kRecordMaxMbLimit = qint64(1) << 20;

// Makes the answer for a bad option: no options to run with, and exit code 2. The reason is set
// between the program name and the hint, so write it as a whole sentence with its own full stop.
CommandLine failure(const QString& why) {
  return {std::nullopt, 2,
          QStringLiteral("varendal: %1\nTry 'varendal --help' for the options.\n").arg(why)};
}

QString baudList() {
  QStringList rates;
  for (const int baud : kBaudRates) rates << QString::number(baud);
  return rates.join(u' ');
}

// QStandardPaths gives an empty string when it cannot determine the location; the home directory
// then stands in.
QString defaultLogDirectory() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return documents.isEmpty() ? QDir::homePath() : documents;
}

void describe(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      QStringLiteral("Drives a two-axis tilt sensor on a serial line, shows its angles and "
                     "logs them."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption({kPort,
                    QStringLiteral("Use DEVICE for port number N (repeatable), e.g. "
                                   "3=/dev/ttyUSB0. Unmapped numbers n use /dev/ttyS<n-1>."),
                    QStringLiteral("N=DEVICE")});
  parser.addOption({kLogDir,
                    QStringLiteral("Directory of the measurement log (default: Documents, "
                                   "else home); made if missing."),
                    QStringLiteral("DIR")});
  parser.addOption({kCaptionFile,
                    QStringLiteral("File whose lines make the window caption (default: "
                                   "../share/varendal/compass.txt beside the program)."),
                    QStringLiteral("FILE")});
  parser.addOption({kSimulate, QStringLiteral("Start a virtual sensor on a fresh pseudo-terminal "
                                              "and map port 1 to it.")});
  parser.addOption({kRecord,
                    QStringLiteral("Also keep a measurement record in DIR: one CSV row per "
                                   "frame, a file per local day, and an events file beside it."),
                    QStringLiteral("DIR")});
  parser.addOption({kRecordMaxMb,
                    QStringLiteral("Begin a new record file when one reaches N MiB (default "
                                   "256)."),
                    QStringLiteral("N")});
  parser.addOption({kRecordKeepDays,
                    QStringLiteral("Keep the record of the last N days, today's included: "
                                   "older whole files are removed, never the open one."),
                    QStringLiteral("N")});
  parser.addOption({kRecordKeepGb,
                    QStringLiteral("Keep at most N GiB of record (a decimal, such as 0.5): the "
                                   "oldest whole files are removed, never the open one."),
                    QStringLiteral("N")});
  parser.addOption({kStation,
                    QStringLiteral("Station name in the record's file names and the broker's "
                                   "topics (default: the host name): ASCII letters, digits, - "
                                   "and _, 1 to 64 characters."),
                    QStringLiteral("NAME")});
  parser.addOption(
      {kHeadless, QStringLiteral("Run as a station without the window: open port 1 (its --port "
                                 "device, the virtual sensor with --simulate, else /dev/ttyS0), "
                                 "start continuous output (or poll --bus) and record (--record), "
                                 "publish (--mqtt), or both; or run the lines of --config.")});
  parser.addOption({kConfig,
                    QStringLiteral("With --headless: the station file (INI) that names the "
                                   "station, its record, broker, page and lines."),
                    QStringLiteral("FILE")});
  parser.addOption(
      {kBaud,
       QStringLiteral(
           "Line speed of port 1 with --headless, and of the bus with --bus (default 9600): %1.")
           .arg(baudList()),
       QStringLiteral("B")});
  parser.addOption({kSpeed,
                    QStringLiteral("Output speed 1 to 5 (1, 5, 10, 25, 50 frames a second) to ask "
                                   "of the sensor before continuous output, with --headless."),
                    QStringLiteral("S")});
  parser.addOption({kAddress,
                    QStringLiteral("Device address 0 to 255 the commands start with, with "
                                   "--headless (default 2)."),
                    QStringLiteral("A")});
  parser.addOption({kReplay,
                    QStringLiteral("Show the measurements of a record file instead of a port."),
                    QStringLiteral("FILE")});
  parser.addOption(
      {kDiagnose,
       QStringLiteral("Tell for every serial port (or PORT alone) its names, driver, owner, "
                      "group and mode, whether this user may open it, low latency and who "
                      "holds it, then exit: 0 when it (with no PORT: any) opens, else 1.")});
  parser.addPositionalArgument(
      QStringLiteral("PORT"),
      QStringLiteral("With --diagnose: the port to look at, a number (as in --port) or a "
                     "device path."),
      QStringLiteral("[PORT]"));
  parser.addOption({kBus,
                    QStringLiteral("Poll the sensors at these addresses on port 1 at --baud "
                                   "(default 9600), e.g. 1,2,5-8: in the bus window opened at "
                                   "the start, or with --headless instead of continuous "
                                   "output."),
                    QStringLiteral("LIST")});
  parser.addOption({kBusWaitMs,
                    QStringLiteral("How long a bus waits for an answer past its time on the line, "
                                   "in ms (1 to 1000; default 70): slow sensors need more."),
                    QStringLiteral("N")});
  parser.addOption({kHttp,
                    QStringLiteral("Serve a read-only status page, /api/status and /metrics at "
                                   "ADDRESS:PORT (or PORT on 127.0.0.1)."),
                    QStringLiteral("ADDRESS:PORT")});
  describePublishOptions(parser);
}

// The record, line and replay options; nullopt when all is well, else why not.
std::optional<QString> readRecordOptions(const QCommandLineParser& parser, AppOptions& options) {
  if (parser.isSet(kRecord)) {
    const QString directory = parser.value(kRecord);
    if (directory.isEmpty()) return QStringLiteral("--record expects a directory.");
    options.recordDirectory = absolutePath(directory);
  }
  if (parser.isSet(kRecordMaxMb)) {
    const QString value = parser.value(kRecordMaxMb);
    const auto mb = wholeNumber(value, 1, kRecordMaxMbLimit);
    if (!mb) {
      return QStringLiteral(
                 "--record-max-mb expects a whole number of MiB from 1 to %1; "
                 "got '%2'.")
          .arg(kRecordMaxMbLimit)
          .arg(value);
    }
    options.recordMaxBytes = *mb << 20;
  }
  if (parser.isSet(kRecordKeepDays)) {
    const auto days = retentionDays(parser.value(kRecordKeepDays));
    if (!days) {
      return QStringLiteral(
                 "--record-keep-days expects a whole number of days from 1 to 36500; "
                 "got '%1'.")
          .arg(parser.value(kRecordKeepDays));
    }
    options.recordRetention.keepDays = *days;
  }
  if (parser.isSet(kRecordKeepGb)) {
    const auto bytes = retentionBytes(parser.value(kRecordKeepGb));
    if (!bytes) {
      return QStringLiteral(
                 "--record-keep-gb expects a number of GiB above 0, such as 0.5; "
                 "got '%1'.")
          .arg(parser.value(kRecordKeepGb));
    }
    options.recordRetention.keepBytes = *bytes;
  }
  options.station = parser.value(kStation);
  options.headless = parser.isSet(kHeadless);
  if (parser.isSet(kBaud)) {
    const QString value = parser.value(kBaud);
    const auto baud = wholeNumber(value, 1, 1000000);
    if (!baud || std::find(kBaudRates.begin(), kBaudRates.end(), *baud) == kBaudRates.end()) {
      return QStringLiteral("--baud expects one of %1; got '%2'.").arg(baudList(), value);
    }
    options.baud = int(*baud);
  }
  if (parser.isSet(kSpeed)) {
    const QString value = parser.value(kSpeed);
    const auto speed = wholeNumber(value, 1, 5);
    if (!speed) return QStringLiteral("--speed expects 1, 2, 3, 4 or 5; got '%1'.").arg(value);
    options.speed = int(*speed);
  }
  if (parser.isSet(kAddress)) {
    const QString value = parser.value(kAddress);
    const auto address = wholeNumber(value, 0, 255);
    if (!address) {
      return QStringLiteral("--address expects a number from 0 to 255; got '%1'.").arg(value);
    }
    options.address = std::uint8_t(*address);
  }
  if (parser.isSet(kReplay)) {
    const QString file = parser.value(kReplay);
    if (file.isEmpty()) return QStringLiteral("--replay expects a record file.");
    options.replayFile = absolutePath(file);
  }
  if (parser.isSet(kBus)) {
    const AddressList list = AddressList::parse(parser.value(kBus).toStdString());
    if (!list.ok()) {
      return QStringLiteral("--bus expects addresses 0 to 255 such as 1,2,5-8: %1")
          .arg(QString::fromStdString(list.error));
    }
    options.busAddresses = list.addresses;
  }
  if (parser.isSet(kBusWaitMs)) {
    const QString value = parser.value(kBusWaitMs);
    const auto ms = wholeNumber(value, 1, 1000);
    if (!ms)
      return QStringLiteral("--bus-wait-ms expects a whole number of ms from 1 to 1000; got '%1'.")
          .arg(value);
    options.busWaitMs = int(*ms);
  }
  if (parser.isSet(kHttp)) {
    options.httpListen = parser.value(kHttp).trimmed();
    if (const ListenAddressParse listen = parseListenAddress(options.httpListen); !listen.address)
      return QStringLiteral("--http: %1").arg(listen.error);
  }
  if (parser.isSet(kConfig)) {
    const QString file = parser.value(kConfig);
    if (file.isEmpty()) return QStringLiteral("--config expects a station file.");
    if (!options.headless)
      return QStringLiteral("--config runs a station and goes with --headless.");
    options.configFile = absolutePath(file);
    // The file holds the station; a second source of the same settings would be ignored.
    for (const QString& name : {kRecord, kRecordMaxMb, kRecordKeepDays, kRecordKeepGb, kStation,
                                kBaud, kSpeed, kAddress, kBus, kBusWaitMs}) {
      if (parser.isSet(name))
        return QStringLiteral("--%1 cannot go with --config: the station file says it.").arg(name);
    }
  }
  if (!options.station.isEmpty() && !isValidName(options.station)) {
    return QStringLiteral("--station '%1' is not a name: %2.").arg(options.station, nameRuleText());
  }
  if (options.headless && !options.replayFile.isEmpty()) {
    return QStringLiteral(
        "--replay shows a record in the window and cannot go with "
        "--headless.");
  }
  return std::nullopt;
}

}  // namespace

// An unknown option or a missing value fails at once, even beside --help. Past that, help and
// version win over bad values: "--help --baud x" prints the help with exit code 0, while "--help
// --nosuch" ends with 2.
CommandLine parseCommandLine(const QStringList& arguments, const QString& executableDirectory) {
  QCommandLineParser parser;
  describe(parser);
  if (!parser.parse(arguments)) return failure(parser.errorText());
  if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
    return {std::nullopt, 0, parser.helpText()};
  if (parser.isSet(QStringLiteral("version"))) {
    return {std::nullopt, 0, QStringLiteral("varendal %1\n").arg(QStringLiteral(VARENDAL_VERSION))};
  }
  AppOptions options;
  // Only --diagnose takes an argument: the one port to look at.
  const QStringList positional = parser.positionalArguments();
  options.diagnose = parser.isSet(kDiagnose);
  // Also the index of the first argument too many, which the message quotes: 0 without --diagnose,
  // 1 with it.
  const qsizetype allowed = options.diagnose ? 1 : 0;
  if (positional.size() > allowed) {
    return failure(QStringLiteral("unexpected argument '%1'.").arg(positional[allowed]));
  }
  if (!positional.isEmpty()) {
    const QString port = positional[0];
    // The first character decides how PORT is read. A leading digit makes it a port number, so "3"
    // passes while "0" and "40000" are refused; anything else, such as "/dev/ttyUSB0", is taken as
    // a path and not looked at further here. The isEmpty() test comes first because port[0] must
    // not be read from an empty string.
    const bool number = !port.isEmpty() && port[0].isDigit();
    if (port.isEmpty() || (number && !wholeNumber(port, 1, 32767))) {
      return failure(QStringLiteral("--diagnose expects PORT as a port number from 1 to 32767 "
                                    "or a device path; got '%1'.")
                         .arg(port));
    }
    options.diagnosePort = port;
  }
  // values() gives every --port in the order typed, and insert() replaces, so the last mapping of
  // a number wins: 3=/dev/a followed by 3=/dev/b leaves /dev/b.
  for (const QString& value : parser.values(kPort)) {
    const auto mapping = portMapping(value);
    if (!mapping) {
      return failure(QStringLiteral("--port expects N=DEVICE with N a positive port number, "
                                    "e.g. --port 3=/dev/ttyUSB0; got '%1'.")
                         .arg(value));
    }
    options.portMap.insert(mapping->first, mapping->second);
  }
  const QString logDir = parser.value(kLogDir);
  options.logDirectory = logDir.isEmpty() ? defaultLogDirectory() : absolutePath(logDir);
  const QString caption = parser.value(kCaptionFile);
  // cleanPath resolves the ".." in the text alone: a program in /opt/v/bin gets
  // /opt/v/share/varendal/compass.txt. A path given by the user is kept as typed.
  options.captionFile =
      caption.isEmpty()
          ? QDir::cleanPath(executableDirectory + QStringLiteral("/../share/varendal/compass.txt"))
          : caption;
  options.simulate = parser.isSet(kSimulate);
  if (const auto why = readRecordOptions(parser, options)) return failure(*why);
  if (const auto why =
          readPublishOptions(parser, options.recordDirectory, options.station, options.publish))
    return failure(*why);
  // A headless run needs somewhere to put its frames: a record, a broker, or a station file that
  // names its own. --http alone does not count.
  if (options.headless && options.configFile.isEmpty() && options.recordDirectory.isEmpty() &&
      !options.publish.enabled) {
    return failure(QStringLiteral(
        "--headless has nothing to do: give --record DIR, --mqtt HOST[:PORT], both, or "
        "--config FILE."));
  }
  // Checked this late because publish.enabled is known only after readPublishOptions.
  if (!options.configFile.isEmpty() && options.publish.enabled)
    return failure(QStringLiteral("--mqtt cannot go with --config: the station file says it."));
  return {options, 0, QString()};
}

std::optional<QString> missingDisplayMessage(const QProcessEnvironment& environment) {
  const auto has = [&](const char* name) {
    // An unset variable reads as an empty string, so "DISPLAY=" counts as no display, just like no
    // DISPLAY at all.
    return !environment.value(QString::fromLatin1(name)).isEmpty();
  };
  // One of the three is enough, as a platform such as offscreen needs no display. The values are
  // not tried, so a DISPLAY naming a dead server still gives nullopt.
  if (has("QT_QPA_PLATFORM") || has("DISPLAY") || has("WAYLAND_DISPLAY")) return std::nullopt;
  return QStringLiteral(
      "varendal: no display found (DISPLAY and WAYLAND_DISPLAY are unset); run it under "
      "xvfb-run, or set QT_QPA_PLATFORM=offscreen for a window nobody sees.\n");
}

}  // namespace varendal
