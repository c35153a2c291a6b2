#include "station_launch.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace varendal {

bool startStation(ChildProcess& process, const StationLaunch& launch, const QString& logPath,
                  const QStringList& environment) {
  if (!launch.configFile.isEmpty()) {
    return process.start(
        QStringLiteral(VARENDAL_PROGRAM),
        {QStringLiteral("--headless"), QStringLiteral("--config"), launch.configFile}, logPath,
        environment);
  }
  QStringList args = {QStringLiteral("--headless"),
                      QStringLiteral("--port"),
                      QStringLiteral("1=") + launch.device,
                      QStringLiteral("--record"),
                      launch.recordDirectory,
                      QStringLiteral("--station"),
                      launch.station};
  if (launch.baud) args << QStringLiteral("--baud") << QString::number(*launch.baud);
  if (launch.speed) args << QStringLiteral("--speed") << QString::number(*launch.speed);
  if (!launch.busAddresses.isEmpty()) args << QStringLiteral("--bus") << launch.busAddresses;
  if (!launch.mqtt.isEmpty()) args << QStringLiteral("--mqtt") << launch.mqtt;
  if (!launch.http.isEmpty()) args << QStringLiteral("--http") << launch.http;
  return process.start(QStringLiteral(VARENDAL_PROGRAM), args, logPath, environment);
}

QString anchorProgram(const char* name) {
  return QDir(QStringLiteral(VARENDAL_ANCHOR_DIR)).filePath(QString::fromUtf8(name));
}

QString pyReaderScript() { return QStringLiteral(VARENDAL_PY_READER); }

std::optional<QString> pythonWithSerial() {
  // The distribution's python first: python3-serial installs for it, and a python3 earlier
  // on PATH may well be another one.
  QStringList candidates = {QStringLiteral("/usr/bin/python3")};
  const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (!onPath.isEmpty()) candidates << onPath;
  for (const QString& python : candidates) {
    if (!QFile::exists(python)) continue;
    QProcess probe;
    // Run from the root, so that no folder of the working directory is taken for the module.
    probe.setWorkingDirectory(QDir::rootPath());
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import serial; serial.Serial")});
    if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
        probe.exitCode() == 0) {
      return python;
    }
  }
  return std::nullopt;
}

}  // namespace varendal
