#pragma once

#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <vector>

#include "measurement_frame.h"
#include "pty_sensor.h"
#include "wait_for.h"

namespace varendal {

// The frames the sensor put on the line while kept, decoded as the program decodes them.
inline std::vector<Measurement> sentMeasurements(const PtySensor& sensor) {
  const ByteBlock bytes = sensor.sentBytes();
  std::vector<Measurement> frames;
  for (std::size_t at = 0; at + kMeasurementFrameSize <= bytes.size();
       at += kMeasurementFrameSize) {
    frames.push_back(decodeMeasurement(std::span<const std::uint8_t, kMeasurementFrameSize>(
        bytes.data() + at, kMeasurementFrameSize)));
  }
  return frames;
}

// The built program with no display at all, killed if a test leaves it running.
class ProgramProcess {
 public:
  explicit ProgramProcess(const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      environment.remove(QString::fromLatin1(name));
    }
    // One charset on both sides of the pipe, whatever the suite runs under.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral(VARENDAL_PROGRAM), arguments);
  }
  ~ProgramProcess() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished();
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  QProcess& process() { return m_process; }
  bool running() const { return m_process.state() != QProcess::NotRunning; }
  void signal(int number) { ::kill(pid_t(m_process.processId()), number); }

  // Runs the event loop until the condition holds or the program has ended.
  template <typename Condition>
  bool waitUntil(Condition condition) {
    return waitFor([&] {
             readError();
             return condition() || !running();
           }) &&
           condition();
  }
  bool waitForError(const QString& text) {
    return waitUntil([&] { return errorText().contains(text); });
  }
  QString errorText() {
    readError();
    return QString::fromUtf8(m_err);
  }
  // True when the program ended on its own with status 0.
  bool endsWithZero() {
    const bool ended = m_process.waitForFinished(kWaitMs);
    readError();
    return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
  }

 private:
  void readError() { m_err += m_process.readAllStandardError(); }

  QProcess m_process;
  QByteArray m_err;
};

}  // namespace varendal
