/*
 * Runs a virtual sensor in a child process and talks to it in lines over its stdin and stdout. The
 * child prints its device path first, then answers each line it reads with its count of frames.
 * The parent's start takes the path line, so it must succeed before framesSent is called.
 */
#include "sensor_process.h"

#include <iostream>
#include <string>

#include "line_rates.h"
#include "pty_sensor.h"

namespace varendal {

namespace {
constexpr int kAnswerTimeoutMs = 5000;
}  // namespace

int serveSensorChild(std::uint32_t baud) {
  PtySensor sensor(SensorSettings{.address = kBenchAddress, .baud = baud});
  if (const PtyStatus status = sensor.start(); !status.ok()) {
    std::cerr << "sensor: " << status.message << '\n';
    return 1;
  }
  // endl flushes; left in the buffer of a pipe, the path would not reach the waiting parent.
  std::cout << sensor.devicePath() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) std::cout << sensor.framesSent() << std::endl;
  sensor.stop();
  return 0;
}

SensorProcess::~SensorProcess() {
  if (m_process.state() == QProcess::NotRunning) return;
  // Closing its stdin ends the child's getline loop, so it can stop the sensor itself; kill is for
  // one still running after the timeout.
  m_process.closeWriteChannel();
  if (!m_process.waitForFinished(kAnswerTimeoutMs)) m_process.kill();
  m_process.waitForFinished(kAnswerTimeoutMs);
}

bool SensorProcess::start(const QString& program, std::uint32_t baud, QString& error) {
  m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_process.start(program, {QStringLiteral("--serve-sensor"), QString::number(baud)});
  if (!m_process.waitForStarted(kAnswerTimeoutMs)) {
    error = m_process.errorString();
    return false;
  }
  const std::optional<QString> path = readLine(kAnswerTimeoutMs);
  if (!path || !path->startsWith(u'/')) {
    error = QStringLiteral("the sensor child printed no device path");
    return false;
  }
  m_devicePath = *path;
  return true;
}

std::optional<std::uint64_t> SensorProcess::framesSent() {
  m_process.write("?\n");
  const std::optional<QString> line = readLine(kAnswerTimeoutMs);
  if (!line) return std::nullopt;
  bool ok = false;
  const qulonglong frames = line->toULongLong(&ok);
  return ok ? std::optional<std::uint64_t>(frames) : std::nullopt;
}

std::optional<QString> SensorProcess::readLine(int timeoutMs) {
  // The timeout bounds each wait for more bytes, not the whole line.
  while (!m_process.canReadLine()) {
    if (!m_process.waitForReadyRead(timeoutMs)) return std::nullopt;
  }
  return QString::fromUtf8(m_process.readLine()).trimmed();
}

}  // namespace varendal
