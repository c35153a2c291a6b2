#include "session.h"

#include <QMetaObject>

#include <algorithm>

#include "line_settings.h"
#include "locale_charset.h"
#include "number_text.h"

namespace varendal {

Session::Session(SerialPort& port, const QString& logDirectory, const Clock& clock)
    : Session(port, &logDirectory, clock) {}

Session::Session(SerialPort& port, const Clock& clock) : Session(port, nullptr, clock) {}

Session::Session(SerialPort& port, const QString* logDirectory, const Clock& clock)
    : m_port(port),
      m_portControl(port),
      m_log(logDirectory ? std::make_unique<AngleLog>(*logDirectory, m_clockTexts) : nullptr),
      m_cycle(port, m_log.get(), m_clockTexts, m_deviceAddress, clock),
      m_commands(port, m_cycle, m_deviceAddress),
      m_reconnect(m_portControl, m_commands),
      m_driver(port),
      m_tickTimer(this),
      m_clock(clock) {
  m_tickTimer.setObjectName(QStringLiteral("Timer3"));
  m_tickTimer.setInterval(kTickMs);
  m_tickTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_tickTimer, &QTimer::timeout, this, &Session::tick);
  m_driver.setRetry(0, kReconnectLookMs);
  m_driver.setLook([this] { return lookOnce(); });

  // Started by the first output command; only the end stops it for good.
  connect(&m_cycle, &ReceiveCycle::pollingStarted, &m_tickTimer, qOverload<>(&QTimer::start));
  // Timer3 sleeps only while the open port is quiet; an arrival or any change of the port's
  // state makes it tick again.
  connect(&m_port, &SerialPort::readyRead, this, &Session::onArrival);
  connect(&m_driver, &PortDriver::stateChanged, this, &Session::wakeTicks);
  // A loss is told by the port from the event loop, also while nothing polls, or seen by a
  // tick first; the first closes the port, so the other finds nothing more to report.
  connect(&m_driver, &PortDriver::stateChanged, this, [this](PortState state) {
    if (state == PortState::Lost) onDeviceLost();
  });
  connect(&m_cycle, &ReceiveCycle::deviceLost, &m_driver, &PortDriver::noticeLoss);
  connect(&m_driver, &PortDriver::opened, this, &Session::onReopened);
  connect(&m_cycle, &ReceiveCycle::logFailed, this, &Session::onLogFailed);
  connect(&m_cycle, &ReceiveCycle::frameAccepted, this, &Session::onFrameAccepted);
  connect(&m_commands, &CommandPanel::commandSent, this, [this](std::uint8_t code) {
    m_reconnect.onCommandSent(code);
    emit commandSent(code);
  });
  m_cycle.setBaud(baudOfLineSettings(port.settings()).value_or(0));
}

LogStatus Session::startUp(const QString& addressText) {
  // The log numbers its lines itself, from 1; only its file is made here.
  const LogStatus created = m_log ? m_log->createLog() : LogStatus{};
  if (const auto address = textToByte(addressText.toStdString())) m_deviceAddress = *address;
  // A failure, or the kept log of an earlier run with its path: both go to the status line
  // and stderr.
  if (!created.shortText.isEmpty()) emit failureShown(created.shortText, created.detail);
  return created;
}

void Session::onPortNumberEdited() {
  stopWatching();
  m_portControl.onPortNumberEdited();
  wakeTicks();
  showPortView();
}

void Session::openToggle(const QString& portText) {
  stopWatching();
  const bool wasOpen = m_port.isOpen();
  const QString captionBefore = m_portControl.view().caption;
  m_portControl.openToggle(portText);
  if (m_port.isOpen()) {
    m_driver.noteOpened();
  } else {
    m_driver.noteClosed();
  }
  const PortControlView& view = m_portControl.view();
  // The caption flips on every click that got past the port box; such a click offering
  // "打开串口" closes what was open and opens anew.
  if (view.caption != captionBefore) {
    const bool opens = captionBefore == QString::fromUtf8(kOpenCaption);
    if (wasOpen && (opens || !m_port.isOpen())) emit portClosed();
    if (opens && m_port.isOpen()) emit portOpened();
  }
  wakeTicks();
  showPortView();
  if (!view.errorText.isEmpty()) emit failureShown(view.errorText, view.errorDetail);
}

void Session::applyBaud(const QString& baudText) {
  m_portControl.applyBaud(baudText);
  // The settings change only here, so the cycle learns the speed once per change.
  m_cycle.setBaud(baudOfLineSettings(m_port.settings()).value_or(0));
}

bool Session::finishLog() {
  if (!m_log) return true;
  // A sleeping Timer3 wrote the clock texts last when the port went quiet; the final name
  // takes the time of now, as a tick would have written it.
  if (m_cycle.isPolling()) m_cycle.refreshClock();
  const LogFinish finished = m_log->finishLog();
  if (!finished.status.ok) {
    emit failureShown(finished.status.shortText, finished.status.detail);
    return false;
  }
  return true;
}

void Session::end() {
  m_ended = true;
  m_tickTimer.stop();
  m_reconnect.cancel();
  const bool wasOpen = m_port.isOpen();
  m_driver.close();
  if (wasOpen) emit portClosed();
}

void Session::reportFailure(const QString& text, const QString& detail) {
  emit failureShown(text, detail);
}

void Session::setIdleTicks(int idleAfterMs, int idleTickMs) {
  m_idleAfterTicks = idleAfterMs > 0 ? std::max(1, idleAfterMs / kTickMs) : 0;
  m_idleTickMs = std::max(kTickMs, idleTickMs);
}

void Session::tick() {
  const quint64 readsBefore = m_cycle.counters().blocksRead;
  m_cycle.tick();
  if (m_idleAfterTicks > 0) {
    paceTicks();
  } else if (mayWaitForArrivals()) {
    // lastCount is 0 only after a tick that saw nothing waiting; until bytes arrive every
    // further tick would see the same and change nothing but the clock texts.
    const bool read = m_cycle.counters().blocksRead != readsBefore;
    if (read || m_cycle.lastCount() == 0) {
      m_tickTimer.stop();
      m_sleepsAfterRead = read;
      m_readAtMs = m_clock.steadyMs();
    }
  }
  // Most ticks read nothing; only a read block changes what the readouts show.
  if (m_cycle.viewRevision() == m_shownRevision) return;
  m_shownRevision = m_cycle.viewRevision();
  emit readoutsChanged(m_cycle.view());
}

bool Session::mayWaitForArrivals() const {
  return m_port.tellsArrivals() && m_port.isOpen() && !m_port.isDeviceLost();
}

void Session::onArrival() {
  if (!isSleeping()) return;
  m_tickTimer.start();
  if (m_sleepsAfterRead) {
    m_sleepsAfterRead = false;
    // Sooner than a tick after the read: Timer3's next tick looks first, as it would have.
    if (m_clock.steadyMs() - m_readAtMs < kTickMs) return;
    m_cycle.noteNothingWaited();
  }
  // Queued, so the tick runs after the port's own notification has returned.
  QMetaObject::invokeMethod(this, &Session::arrivalTick, Qt::QueuedConnection);
}

void Session::arrivalTick() {
  // Not after the end, nor when the timer went to sleep again in the meantime.
  if (m_tickTimer.isActive()) tick();
}

void Session::wakeTicks() {
  if (!isSleeping()) return;
  m_sleepsAfterRead = false;
  m_tickTimer.start();
}

void Session::pollReconnect() { m_driver.lookForDevice(); }

PortState Session::lookOnce() {
  // The watch's own policy: on while "自动重连" is, until the operator takes the port.
  if (m_reconnect.reopen()) return PortState::Open;
  return m_reconnect.waiting() ? PortState::Lost : PortState::Closed;
}

void Session::onReopened(bool afterLoss) {
  if (!afterLoss) return;
  showPortView();
  emit portReconnected();
  m_reconnect.resumeStream();
}

void Session::onDeviceLost() {
  const bool wasOpen = m_port.isOpen();
  m_portControl.onDeviceLost();
  if (wasOpen) emit portLost();
  m_reconnect.onDeviceLost();
  wakeTicks();
  // The driver looks from the loss on; the watch may be off.
  if (!m_reconnect.waiting()) m_driver.stopLooking();
  showPortView();
  const PortControlView& view = m_portControl.view();
  emit failureShown(view.errorText, view.errorDetail);
}

void Session::onLogFailed(const LogStatus& failure) {
  emit failureShown(failure.shortText, failure.detail);
}

void Session::onFrameAccepted(const AcceptedFrame& frame) {
  emit frameAccepted(frame);
  emit countersChanged(m_cycle.counters());
}

void Session::stopWatching() {
  m_reconnect.cancel();
  m_driver.stopLooking();
}

void Session::showPortView() { emit portViewChanged(m_portControl.view()); }

void Session::paceTicks() {
  if (m_cycle.lastCount() > 0) {
    m_quietTicks = 0;
    if (m_tickTimer.interval() != kTickMs) m_tickTimer.setInterval(kTickMs);
    return;
  }
  if (++m_quietTicks < m_idleAfterTicks || m_tickTimer.interval() == m_idleTickMs) return;
  // setInterval restarts a running timer; a stopped one keeps waiting for its start.
  m_tickTimer.setInterval(m_idleTickMs);
}

}  // namespace varendal
