#pragma once

#include <QProcess>
#include <QString>
#include <cstdint>
#include <optional>

namespace varendal {

// The child side: serves a virtual sensor, prints its device path, and answers every line
// on stdin with the count of frames sent; ends when stdin closes.
int serveSensorChild(std::uint32_t baud);

// The parent side: the bench itself run as a sensor child, so that the sensor's thread
// is not counted in this process's CPU time.
class SensorProcess {
 public:
  SensorProcess() = default;
  ~SensorProcess();
  SensorProcess(const SensorProcess&) = delete;
  SensorProcess& operator=(const SensorProcess&) = delete;

  // Starts the child and waits for its device path; false with a reason on failure.
  bool start(const QString& program, std::uint32_t baud, QString& error);
  const QString& devicePath() const { return m_devicePath; }
  // Asks the child; blocks for its answer, so call it outside a measurement.
  std::optional<std::uint64_t> framesSent();

 private:
  std::optional<QString> readLine(int timeoutMs);

  QProcess m_process;
  QString m_devicePath;
};

}  // namespace varendal
