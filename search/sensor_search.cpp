#include "sensor_search.h"

#include <utility>

#include "command_frames.h"
#include "line_settings.h"
#include "search_timing.h"

namespace varendal {

SensorSearch::SensorSearch(PortFactory makePort, PortInUse isPortInUse, QObject* parent)
    : QObject(parent), m_makePort(std::move(makePort)), m_isPortInUse(std::move(isPortInUse)) {}

SensorSearch::~SensorSearch() { closePort(); }

bool SensorSearch::start(const SearchPlan& plan) {
  if (isRunning()) return false;
  m_plan = plan;
  m_step = 0;
  ++m_run;
  m_lastDone = -1;
  m_foundHere.reset();
  m_phase = Phase::Opening;
  reportProgress();
  return true;
}

void SensorSearch::cancel() {
  if (!isRunning()) return;
  m_phase = Phase::Idle;
  ++m_run;
  closePort();
  emit finished(true);
}

// Every signal is the last thing a step does; a receiver may cancel or start anew, and what
// poll does after a step first checks that the run it polled is still on.
void SensorSearch::poll(qint64 nowMs) {
  m_nowMs = nowMs;
  const unsigned run = m_run;
  if (m_phase == Phase::Idle) return;
  if (m_phase == Phase::Opening) {
    openStep();
    return;
  }
  readArrived();
  if (!stillOn(run)) return;
  // A vanished device is skipped; reading may be what noticed it.
  if (m_port->isDeviceLost()) {
    skipPort(PortSkip::Lost);
    return;
  }
  if (m_nowMs >= m_deadlineMs) onTimeout();
}

bool SensorSearch::stillOn(unsigned run) const {
  return m_run == run && m_phase != Phase::Idle && m_phase != Phase::Opening;
}

void SensorSearch::readArrived() {
  if (m_port->bytesWaiting() <= 0) return;
  m_scanner.push(m_port->readAll());
  const unsigned run = m_run;
  while (stillOn(run)) {
    const std::optional<ScannedFrame> frame = m_scanner.next();
    if (!frame) break;
    onFrame((*frame)[3]);
  }
}

void SensorSearch::onTimeout() {
  switch (m_phase) {
    case Phase::Listening:
      m_askedAgain = false;
      beginProbe(0);
      break;
    case Phase::Probing:
      endProbe();
      break;
    case Phase::Confirming:
      // Not confirmed: go on where the frame interrupted. The false frame may have eaten
      // the real answer to the address being asked, so that address is asked once more.
      if (m_resumePhase == Phase::Listening) {
        m_askedAgain = false;
        beginProbe(0);
      } else if (!m_askedAgain) {
        m_askedAgain = true;
        beginProbe(m_probe);
      } else {
        endProbe();
      }
      break;
    case Phase::Idle:
    case Phase::Opening:
      break;
  }
}

void SensorSearch::openStep() {
  if (m_step >= m_plan.steps().size()) {
    finish();
    return;
  }
  const SearchStep& current = step();
  if (!m_port || m_openPath != current.port.devicePath) {
    closePort();
    m_foundHere.reset();
    const QString& path = current.port.devicePath;
    if (m_isPortInUse && m_isPortInUse(path)) {
      skipPort(PortSkip::InUse);
      return;
    }
    if (!openPort(path)) {
      skipPort(PortSkip::CannotOpen, m_openError);
      return;
    }
  }
  if (!m_port->setSettings(lineSettingsText(current.baud)).ok()) {
    skipPort();
    return;
  }
  // Bytes from before the speed change are garbage at the new one.
  (void)m_port->readAll();
  m_scanner.clear();
  m_phase = Phase::Listening;
  waitFor(listenTime(current.baud));
  emit trying(current, static_cast<int>(m_step), static_cast<int>(m_plan.steps().size()));
  reportProgress();
}

bool SensorSearch::openPort(const QString& path) {
  m_openError.clear();
  m_port = m_makePort ? m_makePort() : nullptr;
  if (!m_port) return false;
  m_port->setDevicePath(path);
  if (const SerialStatus opened = m_port->open(); !opened.ok()) {
    m_openError = opened.message;
    m_port.reset();
    return false;
  }
  m_openPath = path;
  return true;
}

void SensorSearch::closePort() {
  if (m_port) m_port->close();
  m_port.reset();
  m_openPath.clear();
  m_scanner.clear();
}

void SensorSearch::beginProbe(int index) {
  m_probe = index;
  m_phase = Phase::Probing;
  if (!sendProbe(SearchPlan::addressOrder()[static_cast<std::size_t>(index)])) {
    skipPort();
    return;
  }
  waitFor(probeTimeout(step().baud));
  reportProgress();
}

void SensorSearch::endProbe() {
  m_askedAgain = false;
  if (m_probe + 1 < SearchPlan::kAddressCount) {
    beginProbe(m_probe + 1);
  } else if (m_foundHere.any()) {
    leavePort();  // the line runs at the speed they answered at
  } else {
    nextStep();
  }
}

void SensorSearch::nextStep() {
  ++m_step;
  m_phase = Phase::Opening;
}

void SensorSearch::leavePort() {
  const QString path = step().port.devicePath;
  while (m_step < m_plan.steps().size() && step().port.devicePath == path) ++m_step;
  m_phase = Phase::Opening;
}

void SensorSearch::skipPort() {
  leavePort();
  reportProgress();
}

void SensorSearch::skipPort(PortSkip reason, const QString& detail) {
  const PortCandidate port = step().port;
  skipPort();
  emit portSkipped(port, reason, detail);
}

void SensorSearch::onFrame(std::uint8_t address) {
  // A late answer of an address already reported needs no second report.
  if (m_foundHere[address]) return;
  if (m_phase == Phase::Confirming && address == m_candidate) {
    found(address);
    return;
  }
  // A late answer to an earlier address, or another sensor's frame, gets its own check.
  if (m_phase != Phase::Confirming) m_resumePhase = m_phase;
  confirm(address);
}

void SensorSearch::confirm(std::uint8_t address) {
  m_candidate = address;
  m_phase = Phase::Confirming;
  if (!sendProbe(address)) {
    skipPort();
    return;
  }
  waitFor(confirmTimeout(step().baud));
}

void SensorSearch::found(std::uint8_t address) {
  const SearchStep& current = step();
  const FoundSensor sensor{current.port.portText, current.port.devicePath, current.baud, address};
  const unsigned run = m_run;
  if (!m_plan.allAddresses()) {
    leavePort();
    emit sensorFound(sensor);
    if (m_run == run) reportProgress();
    return;
  }
  m_foundHere.set(address);
  emit sensorFound(sensor);
  if (m_run == run) resumeSweep(address);
}

void SensorSearch::resumeSweep(std::uint8_t address) {
  // The sweep goes on where the frame interrupted it. An address other than the one being
  // asked may have spoken over its answer, so that one is asked once more.
  if (m_resumePhase == Phase::Listening) {
    m_askedAgain = false;
    beginProbe(0);
  } else if (SearchPlan::addressOrder()[static_cast<std::size_t>(m_probe)] == address) {
    endProbe();
  } else if (!m_askedAgain) {
    m_askedAgain = true;
    beginProbe(m_probe);
  } else {
    endProbe();
  }
}

void SensorSearch::finish() {
  closePort();
  m_phase = Phase::Idle;
  m_step = m_plan.steps().size();
  reportProgress();
  emit finished(false);
}

bool SensorSearch::sendProbe(std::uint8_t address) {
  return m_port->write(buildCommandFrame(address, code::kSingleOutput)).ok();
}

void SensorSearch::reportProgress() {
  int slot = 0;
  if (m_phase == Phase::Probing ||
      (m_phase == Phase::Confirming && m_resumePhase == Phase::Probing)) {
    slot = 1 + m_probe;
  }
  const int done = static_cast<int>(m_step) * SearchPlan::kSlotsPerStep + slot;
  if (done == m_lastDone) return;
  m_lastDone = done;
  emit progress(done, m_plan.totalSlots());
}

}  // namespace varendal
