#include "app_options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>

namespace varendal {

namespace {

const QString kPort = QStringLiteral("port");
const QString kLogDir = QStringLiteral("log-dir");
const QString kCaptionFile = QStringLiteral("caption-file");
const QString kSimulate = QStringLiteral("simulate");

CommandLine failure(const QString& why) {
  return {std::nullopt, 2,
          QStringLiteral("varendal: %1\nTry 'varendal --help' for the options.\n").arg(why)};
}

// "N=DEVICE" with N a positive number and a device that is not empty.
std::optional<std::pair<int, QString>> portMapping(const QString& value) {
  const qsizetype equals = value.indexOf(u'=');
  if (equals < 0) return std::nullopt;
  bool ok = false;
  const int number = value.left(equals).trimmed().toInt(&ok);
  const QString device = value.mid(equals + 1);
  if (!ok || number < 1 || device.isEmpty()) return std::nullopt;
  return std::pair{number, device};
}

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
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments, const QString& executableDirectory) {
  QCommandLineParser parser;
  describe(parser);
  if (!parser.parse(arguments)) return failure(parser.errorText());
  if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")))
    return {std::nullopt, 0, parser.helpText()};
  if (parser.isSet(QStringLiteral("version"))) {
    return {std::nullopt, 0, QStringLiteral("varendal %1\n").arg(QStringLiteral(VARENDAL_VERSION))};
  }
  if (!parser.positionalArguments().isEmpty()) {
    return failure(
        QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments()[0]));
  }

  AppOptions options;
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
  options.logDirectory = logDir.isEmpty()
                             ? defaultLogDirectory()
                             : QDir::cleanPath(QDir::current().absoluteFilePath(logDir));
  const QString caption = parser.value(kCaptionFile);
  options.captionFile =
      caption.isEmpty()
          ? QDir::cleanPath(executableDirectory + QStringLiteral("/../share/varendal/compass.txt"))
          : caption;
  options.simulate = parser.isSet(kSimulate);
  return {options, 0, QString()};
}

std::optional<QString> missingDisplayMessage(const QProcessEnvironment& environment) {
  const auto has = [&](const char* name) {
    return !environment.value(QString::fromLatin1(name)).isEmpty();
  };
  if (has("QT_QPA_PLATFORM") || has("DISPLAY") || has("WAYLAND_DISPLAY")) return std::nullopt;
  return QStringLiteral(
      "varendal: no display found (DISPLAY and WAYLAND_DISPLAY are unset); run it under "
      "xvfb-run, or set QT_QPA_PLATFORM=offscreen for a window nobody sees.\n");
}

}  // namespace varendal
