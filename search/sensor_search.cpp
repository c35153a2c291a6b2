#include "sensor_search.h"

#include <utility>

#include "command_frames.h"
#include "search_timing.h"
#include "tty_device.h"

namespace varendal {

namespace {

// Marks that a QSerialPort signal is being handled, where closing the port is unsafe.
class SignalScope {
 public:
  explicit SignalScope(bool& flag) : m_flag(flag), m_was(std::exchange(flag, true)) {}
  ~SignalScope() { m_flag = m_was; }
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;

 private:
  bool& m_flag;
  bool m_was;
};

}  // namespace

SensorSearch::SensorSearch(PortInUse isPortInUse, QObject* parent)
    : QObject(parent), m_isPortInUse(std::move(isPortInUse)) {
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, &SensorSearch::onTimer);
  connect(&m_serial, &QSerialPort::readyRead, this, &SensorSearch::onReadyRead);
  connect(&m_serial, &QSerialPort::errorOccurred, this, &SensorSearch::onSerialError);
}

SensorSearch::~SensorSearch() {
  m_serial.disconnect(this);
  m_timer.stop();
  closePort();
}

bool SensorSearch::start(const SearchPlan& plan) {
  if (isRunning()) return false;
  m_plan = plan;
  m_step = 0;
  ++m_run;
  m_lastDone = -1;
  m_phase = Phase::Opening;
  reportProgress();
  m_timer.start(0);  // the first port opens from the event loop, like every later one
  return true;
}

void SensorSearch::cancel() {
  if (!isRunning()) return;
  m_timer.stop();
  m_phase = Phase::Idle;
  const unsigned run = ++m_run;
  if (m_inSerialSignal) {
    QTimer::singleShot(0, this, [this, run] {
      if (m_run == run) closePort();  // a new search may already use the port
    });
  } else {
    closePort();
  }
  emit finished(true);
}

void SensorSearch::onTimer() {
  switch (m_phase) {
    case Phase::Opening:
      openStep();
      break;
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
      break;
  }
}

void SensorSearch::openStep() {
  if (m_step >= m_plan.steps().size()) {
    finish();
    return;
  }
  const SearchStep& current = step();
  if (!m_serial.isOpen() || m_openPath != current.port.devicePath) {
    closePort();
    const QString& path = current.port.devicePath;
    if ((m_isPortInUse && m_isPortInUse(path)) || !openPort(path)) {
      skipPort();
      return;
    }
  }
  if (!m_serial.setBaudRate(current.baud)) {
    skipPort();
    return;
  }
  // Bytes from before the speed change are garbage at the new one.
  m_serial.clear();
  m_serial.readAll();
  m_scanner.clear();
  m_phase = Phase::Listening;
  reportProgress();
  m_timer.start(listenTime(current.baud));
}

bool SensorSearch::openPort(const QString& path) {
  m_serial.setPortName(path);
  m_serial.setDataBits(QSerialPort::Data8);
  m_serial.setParity(QSerialPort::NoParity);
  m_serial.setStopBits(QSerialPort::OneStop);
  m_serial.setFlowControl(QSerialPort::NoFlowControl);
  if (!m_serial.open(QIODevice::ReadWrite)) return false;
  // USB adapters otherwise hold answers back long enough to miss the time-out.
  requestLowLatency(static_cast<int>(m_serial.handle()));
  m_openPath = path;
  return true;
}

void SensorSearch::closePort() {
  if (m_serial.isOpen()) m_serial.close();
  m_openPath.clear();
  m_scanner.clear();
}

void SensorSearch::beginProbe(int index) {
  m_probe = index;
  m_phase = Phase::Probing;
  reportProgress();
  if (!sendProbe(SearchPlan::addressOrder()[static_cast<std::size_t>(index)])) {
    skipPort();
    return;
  }
  m_timer.start(probeTimeout(step().baud));
}

void SensorSearch::endProbe() {
  m_askedAgain = false;
  if (m_probe + 1 < SearchPlan::kAddressCount) {
    beginProbe(m_probe + 1);
  } else {
    nextStep();
  }
}

void SensorSearch::nextStep() {
  ++m_step;
  m_phase = Phase::Opening;
  m_timer.start(0);
}

void SensorSearch::skipPort() {
  const QString path = step().port.devicePath;
  while (m_step < m_plan.steps().size() && step().port.devicePath == path) ++m_step;
  m_phase = Phase::Opening;
  reportProgress();
  // Opening the next port waits for the event loop: never inside a serial port signal,
  // and a long list of missing ports does not hold up the window.
  m_timer.start(0);
}

void SensorSearch::onReadyRead() {
  const SignalScope scope(m_inSerialSignal);
  const QByteArray bytes = m_serial.readAll();
  const auto listening = [this] {
    return m_phase == Phase::Listening || m_phase == Phase::Probing || m_phase == Phase::Confirming;
  };
  if (!listening()) return;
  m_scanner.push(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size())));
  while (listening()) {
    const std::optional<ScannedFrame> frame = m_scanner.next();
    if (!frame) break;
    onFrame((*frame)[3]);
  }
}

void SensorSearch::onFrame(std::uint8_t address) {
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
  m_timer.start(confirmTimeout(step().baud));
}

void SensorSearch::found(std::uint8_t address) {
  const SearchStep& current = step();
  const FoundSensor sensor{current.port.portText, current.port.devicePath, current.baud, address};
  m_timer.stop();
  skipPort();  // leaves a consistent state for whatever the signal's receivers do
  emit sensorFound(sensor);
}

void SensorSearch::finish() {
  m_timer.stop();
  closePort();
  m_phase = Phase::Idle;
  m_step = m_plan.steps().size();
  reportProgress();
  emit finished(false);
}

bool SensorSearch::sendProbe(std::uint8_t address) {
  const ByteBlock frame = buildCommandFrame(address, code::kSingleOutput);
  const auto size = static_cast<qint64>(frame.size());
  return m_serial.write(reinterpret_cast<const char*>(frame.data()), size) == size;
}

void SensorSearch::onSerialError(QSerialPort::SerialPortError error) {
  const SignalScope scope(m_inSerialSignal);
  if (!m_serial.isOpen()) return;
  if (m_phase == Phase::Idle || m_phase == Phase::Opening) return;
  // A vanished device: an unplugged adapter reports a resource error, a hung-up pty a read
  // error; a spurious wake-up looks like the latter, so the descriptor decides.
  const bool gone = error == QSerialPort::ResourceError ||
                    ((error == QSerialPort::ReadError || error == QSerialPort::WriteError) &&
                     hasHungUp(static_cast<int>(m_serial.handle())));
  if (!gone) return;
  m_timer.stop();
  skipPort();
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
