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
      m_nowMs(std::move(nowMs)),
      m_driver(std::move(makePort), std::move(nameDevice)) {
  connect(&m_driver, &PortDriver::opened, this, &BusMonitor::onOpened);
  connect(&m_driver, &PortDriver::stateChanged, this, &BusMonitor::onStateChanged);
  connect(&m_driver, &PortDriver::errorOccurred, this, &BusMonitor::onError);
}

BusMonitor::~BusMonitor() {
  // The poller goes before the driver's port.
  m_poller.reset();
}

bool BusMonitor::start(const QString& portText, const QString& baudText,
                       const QString& addressText) {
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
  m_addresses = list.addresses;
  m_baud = std::uint32_t(*baud);
  m_rowsNew = true;
  m_driver.setLine(portText, *baud);
  return m_driver.open();
}

void BusMonitor::onOpened() {
  // An address's counts go on from where they were, so they only grow within a run.
  std::vector<AddressStats> earlier = std::exchange(m_lastStats, {});
  m_poller = std::make_unique<BusPoller>(
      *m_driver.port(), BusPollerSettings{.baud = m_baud,
                                          .addresses = m_addresses,
                                          .busWaitUs = std::int64_t(m_busWaitMs) * 1000,
                                          .decimalMark = m_locale.decimalPoint().toStdString()});
  m_poller->countOnFrom(earlier);
  showStatus(kRunning.arg(m_addresses.size()));
  if (std::exchange(m_rowsNew, false)) emit rowsReset();
  emit runningChanged(true);
}

void BusMonitor::onStateChanged(PortState state) {
  // Closed by stop() or by the line that owns the monitor; lost when the device went away.
  if ((state != PortState::Lost && state != PortState::Closed) || !m_poller) return;
  release();
  showStatus(state == PortState::Lost ? kDeviceLost : kStopped);
  emit runningChanged(false);
}

void BusMonitor::onError(const SerialStatus& failure) {
  showStatus(openFailureText(failure), failure.message);
}

void BusMonitor::stop() {
  // A driver trying again (a station's line) stops trying too.
  if (m_driver.state() != PortState::Closed) m_driver.close();
}

void BusMonitor::release() {
  if (m_poller) m_lastStats = m_poller->stats();
  m_poller.reset();
}

void BusMonitor::poll(std::int64_t nowUs) {
  if (!m_poller) return;
  if (m_driver.port()->isDeviceLost()) {
    m_driver.noticeLoss();
    return;
  }
  handOn(m_poller->poll(nowUs));
}

void BusMonitor::pollArrived(std::int64_t nowUs) {
  // Not released here: this runs inside the port's own read notification.
  if (!m_poller || m_driver.port()->isDeviceLost()) return;
  handOn(m_poller->pollArrived(nowUs));
}

void BusMonitor::handOn(std::vector<BusFrame> frames) {
  if (frames.empty()) return;
  const QString device = m_driver.device();
  for (BusFrame& frame : frames) {
    const AcceptedFrame accepted{frame.measurement, std::move(frame.bytes), m_nowMs()};
    emit frameCredited(device, accepted);
  }
}

std::int64_t BusMonitor::nextPollDueUs() const { return m_poller ? m_poller->nextPollDueUs() : 0; }

std::int64_t BusMonitor::waitEndsUs() const { return m_poller ? m_poller->waitEndsUs() : 0; }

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
