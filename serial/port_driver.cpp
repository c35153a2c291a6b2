#include "port_driver.h"

#include "line_settings.h"
#include "port_text.h"

namespace varendal {

const char* portStateName(PortState state) {
  switch (state) {
    case PortState::Closed:
      return "closed";
    case PortState::Waiting:
      return "waiting";
    case PortState::Open:
      return "open";
    case PortState::Lost:
      return "lost";
  }
  return "";
}

PortDriver::PortDriver(PortFactory makePort, DeviceNamer nameDevice, QObject* parent)
    : QObject(parent),
      m_makePort(std::move(makePort)),
      m_nameDevice(std::move(nameDevice)),
      m_borrowed(false),
      m_retryTimer(this),
      m_lookTimer(this) {
  m_retryTimer.setSingleShot(true);
  connect(&m_retryTimer, &QTimer::timeout, this, &PortDriver::onRetry);
  connect(&m_lookTimer, &QTimer::timeout, this, &PortDriver::lookForDevice);
}

PortDriver::PortDriver(SerialPort& port, QObject* parent)
    : QObject(parent), m_port(&port), m_borrowed(true), m_retryTimer(this), m_lookTimer(this) {
  m_retryTimer.setSingleShot(true);
  connect(&m_retryTimer, &QTimer::timeout, this, &PortDriver::onRetry);
  connect(&m_lookTimer, &QTimer::timeout, this, &PortDriver::lookForDevice);
  // Direct: the owner's port tells its loss from the event loop, never from inside a call.
  connect(m_port, &SerialPort::deviceLost, this, &PortDriver::noticeLoss);
  connect(m_port, &SerialPort::readyRead, this, &PortDriver::readyRead);
}

PortDriver::~PortDriver() {
  if (!m_borrowed) release();
}

void PortDriver::setLine(const QString& portText, int baud) {
  m_portText = portText;
  m_baud = baud;
}

void PortDriver::setRetry(int openRetryMs, int reconnectLookMs) {
  m_openRetryMs = openRetryMs;
  m_lookTimer.setInterval(reconnectLookMs);
}

bool PortDriver::open() {
  m_retryTimer.stop();
  m_lookTimer.stop();
  // Opened on purpose after a loss is a new start, not a reconnect.
  if (m_state == PortState::Lost) m_state = PortState::Closed;
  const SerialStatus result = tryOpen();
  if (result.ok()) return true;
  fail(result, true);
  return false;
}

void PortDriver::close() {
  m_retryTimer.stop();
  m_lookTimer.stop();
  if (m_borrowed) m_port->close();
  // Told while the port is still there, so a reader on it can let go first.
  setState(PortState::Closed);
  if (!m_borrowed) release();
}

void PortDriver::noteOpened() {
  m_lookTimer.stop();
  m_error = SerialStatus::success();
  setState(PortState::Open);
}

void PortDriver::noteClosed() {
  m_lookTimer.stop();
  setState(PortState::Closed);
}

SerialStatus PortDriver::tryOpen() {
  if (m_borrowed) {
    const SerialStatus result = m_port->open();
    if (result.ok()) becameOpen();
    return result;
  }
  std::unique_ptr<SerialPort> port = m_makePort ? m_makePort() : nullptr;
  if (!port) return SerialStatus::failure(SerialError::Other);
  if (!selectPortByText(*port, m_portText)) {
    return SerialStatus::failure(
        SerialError::Other,
        QStringLiteral("Port number \"%1\" is out of range").arg(m_portText.trimmed()));
  }
  // Set while closed, so the port opens at the line's speed.
  (void)port->setSettings(lineSettingsText(m_baud));
  if (SerialStatus result = port->open(); !result.ok()) return result;
  take(std::move(port));
  return SerialStatus::success();
}

void PortDriver::take(std::unique_ptr<SerialPort> port) {
  release();
  m_owned = std::move(port);
  m_port = m_owned.get();
  // Queued: the port may tell its loss from inside a call of its own.
  connect(m_port, &SerialPort::deviceLost, this, &PortDriver::noticeLoss, Qt::QueuedConnection);
  connect(m_port, &SerialPort::readyRead, this, &PortDriver::readyRead);
  m_device = m_nameDevice ? m_nameDevice(m_portText) : m_portText.trimmed();
  becameOpen();
}

void PortDriver::becameOpen() {
  m_lookTimer.stop();
  m_error = SerialStatus::success();
  const bool afterLoss = m_state == PortState::Lost;
  if (afterLoss) ++m_reconnects;
  setState(PortState::Open);
  emit opened(afterLoss);
}

void PortDriver::release() {
  if (!m_owned) return;
  m_owned->disconnect(this);
  m_owned->close();
  m_owned.reset();
  m_port = nullptr;
}

void PortDriver::onRetry() {
  if (m_state != PortState::Waiting) return;
  const SerialStatus result = tryOpen();
  if (result.ok()) return;
  // A retry that fails alike is quiet: a service may well start before its adapter is in.
  fail(result, result.error != m_error.error || result.message != m_error.message);
}

void PortDriver::fail(const SerialStatus& failure, bool tell) {
  m_error = failure;
  setState(PortState::Waiting);
  if (tell) emit errorOccurred(failure);
  if (m_openRetryMs > 0 && m_state == PortState::Waiting) m_retryTimer.start(m_openRetryMs);
}

void PortDriver::noticeLoss() {
  // A borrowed port's owner closes it and decides what to show; each notice goes to it.
  if (!m_borrowed && (!m_port || !m_port->isDeviceLost())) return;  // a port since let go of
  m_retryTimer.stop();
  if (!m_borrowed) release();
  if (m_lookTimer.interval() > 0) m_lookTimer.start();
  m_state = PortState::Lost;
  emit stateChanged(m_state);
}

void PortDriver::lookForDevice() {
  if (m_state != PortState::Lost) {
    m_lookTimer.stop();
    return;
  }
  if (!m_look) {
    // Quiet while it is away, as often as the window's reconnect watch looks.
    (void)tryOpen();
    return;
  }
  switch (m_look()) {
    case PortState::Open:
      becameOpen();
      break;
    case PortState::Lost:
      break;
    case PortState::Closed:
    case PortState::Waiting:
      m_lookTimer.stop();
      break;
  }
}

void PortDriver::setState(PortState state) {
  if (state == m_state) return;
  m_state = state;
  emit stateChanged(state);
}

}  // namespace varendal
