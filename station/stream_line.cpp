#include "stream_line.h"

#include <QDateTime>

#include "command_frames.h"
#include "line_settings.h"
#include "measurement_pipeline.h"
#include "port_text.h"
#include "stderr_text.h"

namespace varendal {

StreamLine::StreamLine(int index, QString name, LinePort port, StreamLineSettings settings,
                       MeasurementPipeline& pipeline)
    : StationLine(index, std::move(name), port.text, pipeline),
      m_settings(settings),
      m_driver(std::move(port.make), std::move(port.nameDevice)) {
  m_driver.setLine(m_portText, m_settings.baud);
  m_driver.setRetry(port.timing.openRetryMs, port.timing.reconnectLookMs);
  follow(m_driver, [this] {
    return QStringLiteral("reading %1 at %2 baud").arg(m_driver.device()).arg(m_settings.baud);
  });
  connect(&m_driver, &PortDriver::opened, this, &StreamLine::onOpened);
  connect(&m_driver, &PortDriver::readyRead, this, &StreamLine::onReadyRead);
}

StreamLine::~StreamLine() { stop(); }

void StreamLine::onOpened() {
  // Bytes of a frame cut by the loss are not the start of the next one.
  m_assembler = FrameAssembler();
  m_counters.bytesHeld = 0;
  askForStream();
  emit askingChanged(true);
  // Bytes that came before the notifier was connected are still in the driver.
  if (m_driver.port()->bytesWaiting() > 0) take(m_driver.port()->readAll());
}

void StreamLine::askForStream() {
  // The speed goes first, as a replugged sensor may have forgotten it.
  if (m_settings.speed) send(std::uint8_t(code::kSpeed1 + *m_settings.speed - 1));
  send(code::kContinuousOutput);
}

void StreamLine::send(std::uint8_t commandCode) {
  if (!isOpen()) return;
  if (m_driver.port()->write(buildCommandFrame(m_settings.address, commandCode)).ok())
    emit event(RecordEvent::Command, QString::fromStdString(commandDetail(commandCode)));
}

void StreamLine::onReadyRead() {
  if (!isOpen()) return;
  SerialPort& port = *m_driver.port();
  if (port.isDeviceLost()) {
    m_driver.noticeLoss();
    return;
  }
  take(port.readArrived());
}

void StreamLine::take(const ByteBlock& block) {
  if (block.empty()) return;
  ++m_counters.blocksRead;
  // Read as a block cut anywhere: the line never says where a frame ends.
  const AssembledBlock taken = m_assembler.take(block, true);
  m_counters.bytesDropped += taken.bytesDropped;
  m_counters.blocksDropped += taken.blocksDropped;
  if (taken.tailHeld) ++m_counters.tailsHeld;
  m_counters.bytesHeld = m_assembler.heldBytes();
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  for (const FrameBytes& bytes : taken.frames) {
    AcceptedFrame frame{decodeMeasurement(bytes), ByteBlock(bytes.begin(), bytes.end()), now};
    ++m_counters.framesAccepted;
    ++m_counters.framesFound;
    if (!frame.measurement.checkOk) ++m_counters.checkFailures;
    m_pipeline.take(m_index, m_driver.device(), frame);
  }
}

LineFigures StreamLine::figures() const {
  LineFigures f = driverFigures(m_driver);
  f.blocksDropped = m_counters.blocksDropped;
  f.bytesDropped = m_counters.bytesDropped;
  return f;
}

SensorFigures StreamLine::sensorFigures(std::uint8_t address) const {
  SensorFigures f;
  if (address != m_settings.address) return f;
  f.framesAccepted = m_counters.framesAccepted;
  f.checkFailures = m_counters.checkFailures;
  return f;
}

QString StreamLine::statusText() const {
  return QStringLiteral("%1 blocks dropped (%2 bytes), %3 reconnects")
      .arg(m_counters.blocksDropped)
      .arg(m_counters.bytesDropped)
      .arg(m_driver.reconnects());
}

}  // namespace varendal
