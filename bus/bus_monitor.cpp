/*
 * Runs the polling of one bus over a port it owns, and passes on frames and status as signals.
 * start() checks the inputs and opens the port before it builds the poller; the caller then drives
 * poll() with the time. Stopping and losing the device both go through release(), which keeps the
 * last statistics readable.
 */
#include "bus_monitor.h"

#include <utility>

#include "address_list.h"
#include "bus_poller.h"
#include "line_settings.h"
#include "port_text.h"

namespace varendal {

namespace {

const QString kRunning = QStringLiteral("正在监测 %1 个地址");
const QString kStopped = QStringLiteral("已停止");
const QString kDeviceLost = QStringLiteral("串口已断开");
const QString kBadBaud = QStringLiteral("波特率有误：%1");

}  // namespace

BusMonitor::BusMonitor(PortFactory makePort, NowMs nowMs, DeviceNamer nameDevice, QObject* parent)
    : QObject(parent),
      m_makePort(std::move(makePort)),
      m_nowMs(std::move(nowMs)),
      m_nameDevice(std::move(nameDevice)) {}

BusMonitor::~BusMonitor() { release(); }

bool BusMonitor::start(const QString& portText, const QString& baudText,
                       const QString& addressText) {
  // The old run ends before the new inputs are checked, so a failed start leaves the monitor
  // stopped.
  if (isRunning()) stop();
  const AddressList list = AddressList::parse(addressText.toStdString());
  if (!list.ok()) {
    showStatus(QString::fromStdString(list.error));
    return false;
  }
  const std::optional<int> baud = baudOfLineSettings(lineSettingsText(baudText));
  if (!baud) {
    showStatus(kBadBaud.arg(baudText));
    return false;
  }
  std::unique_ptr<SerialPort> port = m_makePort ? m_makePort() : nullptr;
  if (!port) {
    showStatus(openFailureText(SerialStatus::failure(SerialError::Other)));
    return false;
  }
  if (!selectPortByText(*port, portText)) {
    showStatus(openFailureText(SerialStatus::failure(SerialError::Other)),
               QStringLiteral("Port number \"%1\" is out of range").arg(portText.trimmed()));
    return false;
  }
  // Set while closed, so the port opens at the bus's speed.
  (void)port->setSettings(lineSettingsText(*baud));
  if (const SerialStatus opened = port->open(); !opened.ok()) {
    showStatus(openFailureText(opened), opened.message);
    return false;
  }
  // Queued: the port may tell its loss from inside a call of its own.
  connect(port.get(), &SerialPort::deviceLost, this, &BusMonitor::onDeviceLost,
          Qt::QueuedConnection);

  // Nothing below can refuse the start, so the members change only once the port is open. Until
  // then an early return just destroys the local port.
  m_port = std::move(port);
  m_addresses = list.addresses;
  m_lastStats.clear();
  m_devicePath = m_nameDevice ? m_nameDevice(portText) : portText.trimmed();
  // The poller works on *m_port, so the port has to outlive it. The wait is kept in ms and passed
  // in µs: 30 becomes 30000.
  m_poller = std::make_unique<BusPoller>(
      *m_port, BusPollerSettings{.baud = std::uint32_t(*baud),
                                 .addresses = m_addresses,
                                 .busWaitUs = std::int64_t(m_busWaitMs) * 1000,
                                 .decimalMark = m_locale.decimalPoint().toStdString()});
  showStatus(kRunning.arg(m_addresses.size()));
  emit rowsReset();
  emit runningChanged(true);
  return true;
}

void BusMonitor::stop() {
  if (!isRunning()) return;
  release();
  showStatus(kStopped);
  emit runningChanged(false);
}

void BusMonitor::release() {
  // The order matters: the statistics are copied while the poller exists, and the poller goes
  // before the port it uses. No signal is sent here, so the destructor can call it too.
  if (m_poller) m_lastStats = m_poller->stats();
  m_poller.reset();
  if (m_port) m_port->close();
  m_port.reset();
  m_devicePath.clear();
}

void BusMonitor::onDeviceLost() {
  // The queued call may arrive after a stop, or after a restart with a new port that is not lost;
  // both are ignored.
  if (!m_port || !m_port->isDeviceLost()) return;  // a port since let go of
  release();
  showStatus(kDeviceLost);
  emit runningChanged(false);
}

void BusMonitor::poll(std::int64_t nowUs) {
  if (!m_poller) return;
  // The loss may show here before the queued signal arrives. That later call then finds no port
  // and returns, so the loss is reported once.
  if (m_port->isDeviceLost()) {
    onDeviceLost();
    return;
  }
  // A copy, because a slot that stops the monitor clears m_devicePath.
  const QString device = m_devicePath;
  for (BusFrame& frame : m_poller->poll(nowUs)) {
    const AcceptedFrame accepted{frame.measurement, std::move(frame.bytes), m_nowMs()};
    // Each credited frame goes out here; only those of the selected address follow to the plot.
    emit frameCredited(device, accepted);
    if (m_selected == accepted.measurement.address) emit frameForPlot(accepted);
  }
}

std::int64_t BusMonitor::nextPollDueUs() const { return m_poller ? m_poller->nextPollDueUs() : 0; }

bool BusMonitor::awaitsAnswer() const { return m_poller && m_poller->waitingFor().has_value(); }

// The reference is for use at once: stopping destroys the poller, and the next start clears the
// kept copy.
const std::vector<AddressStats>& BusMonitor::stats() const {
  return m_poller ? m_poller->stats() : m_lastStats;
}

void BusMonitor::showStatus(const QString& text, const QString& detail) {
  m_statusText = text;
  m_statusDetail = detail;
  emit statusChanged(text, detail);
}

}  // namespace varendal
