/*
 * Supplies a measured program with frames from one of two places behind one interface: a virtual
 * sensor in a child process, or a feeder inside this process. The start functions build the source
 * and start it, and hand it out only once it runs; on failure they return null with the reason in
 * the error text. After that the caller reads the device path, lets the stream run, ends it with
 * stopStream() and takes the final count from framesSent().
 */
#include "stream_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include "command_frames.h"
#include "frame_feeder.h"
#include "line_rates.h"
#include "sensor_process.h"
#include "system_text.h"

namespace varendal {

namespace {

class SensorSource : public StreamSource {
 public:
  // m_held stays -1 until the open succeeds, so a source that failed to start closes nothing.
  ~SensorSource() override {
    if (m_held >= 0) ::close(m_held);
  }
  bool start(const QString& selfProgram, std::uint32_t baud, QString& error) {
    if (!m_sensor.start(selfProgram, baud, error)) return false;
    // Opened after the sensor, whose start provides the path. O_NONBLOCK keeps the open from
    // waiting for a carrier, O_NOCTTY keeps the device from becoming the controlling terminal, and
    // O_CLOEXEC keeps later child programs from inheriting it.
    m_held = ::open(QFile::encodeName(m_sensor.devicePath()).constData(),
                    O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_held < 0) {
      error = QStringLiteral("cannot open %1: %2").arg(m_sensor.devicePath(), systemMessage(errno));
      return false;
    }
    return true;
  }
  QString devicePath() const override { return m_sensor.devicePath(); }
  std::optional<std::uint64_t> framesSent() override { return m_sensor.framesSent(); }
  void stopStream() override {
    const ByteBlock single = buildCommandFrame(kBenchAddress, code::kSingleOutput);
    if (::write(m_held, single.data(), single.size()) != ssize_t(single.size())) {
      std::perror("station_bench: single output");
    }
  }

 private:
  SensorProcess m_sensor;
  int m_held = -1;
};

class FeederSource : public StreamSource {
 public:
  FeederSource(std::uint32_t baud, int framesPerSecond, int addresses)
      : m_feeder(baud, framesPerSecond, addresses) {}
  bool start(QString& error) {
    if (m_feeder.start()) return true;
    error = QString::fromStdString(m_feeder.error());
    return false;
  }
  QString devicePath() const override { return QString::fromStdString(m_feeder.devicePath()); }
  std::optional<std::uint64_t> framesSent() override { return m_feeder.framesSent(); }
  void stopStream() override { m_feeder.stopStream(); }

 private:
  FrameFeeder m_feeder;
};

}  // namespace

std::unique_ptr<StreamSource> startSensorSource(const QString& selfProgram, std::uint32_t baud,
                                                QString& error) {
  auto source = std::make_unique<SensorSource>();
  if (!source->start(selfProgram, baud, error)) return nullptr;
  return source;
}

std::unique_ptr<StreamSource> startFeederSource(std::uint32_t baud, int framesPerSecond,
                                                int addresses, QString& error) {
  auto source = std::make_unique<FeederSource>(baud, framesPerSecond, addresses);
  if (!source->start(error)) return nullptr;
  return source;
}

}  // namespace varendal
