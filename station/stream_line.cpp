#include "stream_line.h"

#include <QDateTime>

#include "command_frames.h"
#include "line_settings.h"
#include "measurement_pipeline.h"
#include "port_text.h"
#include "stderr_text.h"

namespace varendal {

StreamLine::StreamLine(int index, QString name, QString portText, StreamLineSettings settings,
                       PortFactory makePort, DeviceNamer nameDevice, MeasurementPipeline& pipeline,
                       StationTiming timing)
    : StationLine(index, std::move(name), std::move(portText), pipeline),
      m_settings(settings),
      m_makePort(std::move(makePort)),
      m_nameDevice(std::move(nameDevice)),
      m_timing(timing),
      m_retryTimer(this) {
  m_retryTimer.setSingleShot(true);
  connect(&m_retryTimer, &QTimer::timeout, this, &StreamLine::tryOpen);
}

StreamLine::~StreamLine() { stop(); }

void StreamLine::start() {
  if (m_running) return;
  m_running = true;
  tryOpen();
}

void StreamLine::stop() {
  if (!m_running) return;
  m_running = false;
  m_retryTimer.stop();
  const bool wasOpen = isOpen();
  if (m_port) {
    m_port->disconnect(this);
    m_port->close();
  }
  m_port.reset();
  if (wasOpen) {
    emit event(RecordEvent::Closed, m_device);
    emit askingChanged(false);
  }
  setState(QStringLiteral("stopped"));
}

void StreamLine::tryOpen() {
  if (!m_running) return;
  std::unique_ptr<SerialPort> port = m_makePort();
  SerialStatus result = SerialStatus::failure(SerialError::NoSuchPort);
  if (port && selectPortByText(*port, m_portText)) {
    // Set while closed, so the port opens at the line's speed.
    (void)port->setSettings(lineSettingsText(m_settings.baud));
    result = port->open();
  }
  if (!result.ok()) {
    // A lost device is looked for quietly, as often as the window's reconnect watch does.
    if (m_lost) {
      m_retryTimer.start(m_timing.reconnectLookMs);
      return;
    }
    setState(QStringLiteral("waiting"));
    const QString failure = openFailureLine(result);
    tellOpenFailure(failure, m_timing.openRetryMs);
    m_retryTimer.start(m_timing.openRetryMs);
    return;
  }
  tellOpened();
  m_port = std::move(port);
  // Queued: the port may tell its loss from inside a call of its own.
  connect(m_port.get(), &SerialPort::deviceLost, this, &StreamLine::onDeviceLost,
          Qt::QueuedConnection);
  connect(m_port.get(), &SerialPort::readyRead, this, &StreamLine::onReadyRead);
  m_device = m_nameDevice ? m_nameDevice(m_portText) : m_portText;
  // Bytes of a frame cut by the loss are not the start of the next one.
  m_assembler = FrameAssembler();
  m_counters.bytesHeld = 0;
  setState(QStringLiteral("open"));
  emit opened(m_device);
  if (m_lost) {
    m_lost = false;
    ++m_reconnects;
    emit event(RecordEvent::Reconnected, m_device);
    tellReconnected(m_device);
  } else {
    emit event(RecordEvent::Opened, m_device);
    emit said(QStringLiteral("reading %1 at %2 baud").arg(m_device).arg(m_settings.baud));
  }
  askForStream();
  emit askingChanged(true);
  // Bytes that came before the notifier was connected.
  if (m_port->bytesWaiting() > 0) onReadyRead();
}

void StreamLine::askForStream() {
  // The speed goes first, as a replugged sensor may have forgotten it.
  if (m_settings.speed) send(std::uint8_t(code::kSpeed1 + *m_settings.speed - 1));
  send(code::kContinuousOutput);
}

void StreamLine::send(std::uint8_t commandCode) {
  if (!isOpen()) return;
  if (m_port->write(buildCommandFrame(m_settings.address, commandCode)).ok())
    emit event(RecordEvent::Command, QString::fromStdString(commandDetail(commandCode)));
}

void StreamLine::onReadyRead() {
  if (!isOpen()) return;
  if (m_port->isDeviceLost()) {
    onDeviceLost();
    return;
  }
  const ByteBlock block = m_port->readAll();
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
    m_pipeline.take(m_index, m_device, frame);
  }
}

void StreamLine::onDeviceLost() {
  if (!m_port || !m_port->isDeviceLost()) return;  // a port since let go of
  m_port->disconnect(this);
  m_port->close();
  m_port.reset();
  m_lost = true;
  setState(QStringLiteral("lost"));
  emit event(RecordEvent::Lost, m_device);
  tellLost(m_device);
  m_retryTimer.start(m_timing.reconnectLookMs);
}

void StreamLine::setState(const QString& state) { m_state = state; }

LineReport StreamLine::figures() const {
  LineReport f;
  f.name = m_name;
  f.port = m_portText;
  f.device = m_device;
  f.state = m_state;
  f.counters = m_counters;
  f.reconnects = m_reconnects;
  return f;
}

QString StreamLine::statusText() const {
  return QStringLiteral("%1 blocks dropped (%2 bytes), %3 reconnects")
      .arg(m_counters.blocksDropped)
      .arg(m_counters.bytesDropped)
      .arg(m_reconnects);
}

}  // namespace varendal
