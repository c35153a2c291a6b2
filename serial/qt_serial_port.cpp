#include "qt_serial_port.h"

#include <QMetaObject>

#include <algorithm>
#include <limits>

#include "device_location.h"
#include "line_settings.h"
#include "open_failure.h"
#include "tty_device.h"

namespace varendal {

QtSerialPort::QtSerialPort(QMap<int, QString> portMap, HostSystem system)
    : m_portMap(std::move(portMap)),
      m_system(std::move(system)),
      m_settings(lineSettingsText(m_baud)) {
  QObject::connect(&m_serial, &QSerialPort::errorOccurred, &m_serial,
                   [this](QSerialPort::SerialPortError error) { onQtError(error); });
  QObject::connect(&m_serial, &QSerialPort::readyRead, this, &SerialPort::readyRead);
}

QtSerialPort::~QtSerialPort() {
  m_serial.disconnect();
  close();
}

void QtSerialPort::setCommPort(int number) {
  m_number = number;
  m_path.reset();
}

void QtSerialPort::setDevicePath(const QString& path) { m_path = path; }

QString QtSerialPort::devicePath() const {
  if (m_path) return m_path->isEmpty() ? QString() : systemLocation(*m_path);
  if (m_number <= 0) return {};
  const auto mapped = m_portMap.constFind(m_number);
  if (mapped != m_portMap.constEnd()) return systemLocation(*mapped);
  return QStringLiteral("/dev/ttyS%1").arg(m_number - 1);
}

SerialStatus QtSerialPort::setSettings(const QString& settings) {
  const std::optional<int> baud = baudOfLineSettings(settings);
  if (!baud) {
    return SerialStatus::failure(SerialError::Other,
                                 QStringLiteral("Unsupported line settings \"%1\"").arg(settings));
  }
  if (live() && !m_serial.setBaudRate(*baud)) {
    return SerialStatus::failure(SerialError::Other, m_serial.errorString());
  }
  m_baud = *baud;
  m_settings = settings;
  return SerialStatus::success();
}

SerialStatus QtSerialPort::open() {
  if (m_open) return SerialStatus::failure(SerialError::PortInUse, "The port is already open");
  const QString path = devicePath();
  if (path.isEmpty()) {
    return SerialStatus::failure(SerialError::NoSuchPort,
                                 QStringLiteral("Port %1 names no device").arg(m_number));
  }
  const SerialStatus opened = openDevice(path);
  if (!opened.ok()) return withCause(opened, path, m_system);
  m_openPath = path;
  m_open = true;
  m_lost = false;
  ++m_generation;
  return SerialStatus::success();
}

SerialStatus QtSerialPort::openDevice(const QString& path) {
  if (SerialStatus node = checkDeviceNode(path); !node.ok()) return node;

  // The name as given, a /dev/serial/by-id link too: a reopen after a replug follows the
  // link to whichever node the adapter has now.
  m_serial.setPortName(path);
  m_serial.setBaudRate(m_baud);
  m_serial.setDataBits(QSerialPort::Data8);
  m_serial.setParity(QSerialPort::NoParity);
  m_serial.setStopBits(QSerialPort::OneStop);
  m_serial.setFlowControl(QSerialPort::NoFlowControl);
  // Unbounded, Qt's buffer takes a fresh 32 KiB chunk per read notification; bounded, the
  // rest waits in the driver, which bytesWaiting() counts too.
  m_serial.setReadBufferSize(kReadBufferBytes);
  m_serial.clearError();
  if (!m_serial.open(QIODevice::ReadWrite)) {
    const QSerialPort::SerialPortError error = m_serial.error();
    std::optional<PermissionFacts> refused;
    if (!userMayAccess(path)) refused = permissionFacts(path, m_system.users());
    return openFailure(error, m_serial.errorString(), path, refused);
  }
  const int fd = static_cast<int>(m_serial.handle());
  // TIOCEXCL does not stop root, and Qt's lock file goes by the name, not the device.
  if (SerialStatus locked = lockDevice(fd, path); !locked.ok()) {
    m_serial.close();
    return locked;
  }
  // Whatever the driver kept while the port was closed is old; a reopened port starts anew.
  m_serial.clear(QSerialPort::Input);
  requestLowLatency(fd);
  return SerialStatus::success();
}

void QtSerialPort::close() {
  if (m_serial.isOpen()) m_serial.close();
  m_open = false;
  m_lost = false;
}

// Counts the driver's queue (one FIONREAD) plus what the event loop already moved into
// Qt's buffer: correct without an event loop between calls, and no poll with a zero timeout
// that Qt would report as a timeout error on every idle call.
int QtSerialPort::bytesWaiting() {
  if (!live()) return 0;
  const std::optional<int> pending = pendingInputBytes(static_cast<int>(m_serial.handle()));
  if (!pending) {
    loseDevice();
    return 0;
  }
  const qint64 total = m_serial.bytesAvailable() + *pending;
  return static_cast<int>(std::min<qint64>(total, std::numeric_limits<int>::max()));
}

ByteBlock QtSerialPort::readAll() {
  if (!live()) return {};
  // Bytes in Qt's buffer arrived before those still in the driver. Reading Qt's buffer also
  // re-arms its read notifier after a spurious wake-up disabled it.
  const QByteArray buffered = m_serial.readAll();
  ByteBlock bytes(buffered.begin(), buffered.end());
  const int fd = static_cast<int>(m_serial.handle());
  const std::optional<int> pending = pendingInputBytes(fd);
  std::optional<ByteBlock> more = pending ? readWaiting(fd, *pending) : std::nullopt;
  if (!more) {
    loseDevice();
    return bytes;
  }
  bytes.insert(bytes.end(), more->begin(), more->end());
  return bytes;
}

ByteBlock QtSerialPort::readArrived() {
  if (!live()) return {};
  // Straight from Qt's buffer into the block: one copy, no FIONREAD. Asking for one byte more
  // than Qt holds lets it turn its read notification on again after a full buffer had
  // turned it off; it reads nothing from the driver for that.
  const qint64 held = m_serial.bytesAvailable();
  ByteBlock bytes(static_cast<std::size_t>(held) + 1);
  const qint64 got = m_serial.read(reinterpret_cast<char*>(bytes.data()), held + 1);
  bytes.resize(static_cast<std::size_t>(std::max<qint64>(got, 0)));
  return bytes;
}

SerialStatus QtSerialPort::write(const ByteBlock& bytes) {
  if (!m_open) return SerialStatus::failure(SerialError::Other, "The port is closed");
  // Only made when it is told: a bus writes a command every poll.
  const auto gone = [this] {
    return SerialStatus::failure(SerialError::Other,
                                 QStringLiteral("%1: the device has gone away").arg(m_openPath));
  };
  if (m_lost) return gone();
  if (bytes.empty()) return SerialStatus::success();

  const int fd = static_cast<int>(m_serial.handle());
  std::size_t done = 0;
  // Straight to the driver while Qt holds nothing queued, so that the bytes stay in order:
  // one copy, and no write notification on the next pass of the event loop (a bus writes a
  // command every poll).
  if (m_serial.bytesToWrite() == 0) {
    const std::optional<std::size_t> put = writeWaitless(fd, bytes.data(), bytes.size());
    if (!put && hasHungUp(fd)) {
      loseDevice();
      return gone();
    }
    // Any other refusal: the bytes are queued as below, and Qt tells what it finds.
    done = put.value_or(0);
    if (done == bytes.size()) return SerialStatus::success();
  }
  // What the driver cannot take yet goes through Qt's buffer, which the event loop sends.
  const auto size = static_cast<qint64>(bytes.size() - done);
  if (m_serial.write(reinterpret_cast<const char*>(bytes.data() + done), size) != size) {
    return SerialStatus::failure(SerialError::Other, m_serial.errorString());
  }
  // Hands the bytes to the driver now rather than on the next pass of the event loop; what
  // the driver cannot take yet stays queued and the event loop sends it.
  if (!m_serial.flush() && hasHungUp(fd)) {
    loseDevice();
    return gone();
  }
  return SerialStatus::success();
}

void QtSerialPort::onQtError(QSerialPort::SerialPortError error) {
  if (!live()) return;
  // A hung-up pty peer shows as a read error on every pass of the event loop, an unplugged
  // adapter as a resource error; a spurious wake-up looks alike, so the descriptor decides.
  const bool ioError = error == QSerialPort::ReadError || error == QSerialPort::ResourceError ||
                       error == QSerialPort::WriteError;
  if (ioError && hasHungUp(static_cast<int>(m_serial.handle()))) loseDevice();
}

void QtSerialPort::loseDevice() {
  if (m_lost) return;
  m_lost = true;
  // Closing inside QSerialPort's own notification is unsafe; release from the event loop.
  QMetaObject::invokeMethod(
      &m_serial, [this, generation = m_generation] { releaseLostDevice(generation); },
      Qt::QueuedConnection);
}

void QtSerialPort::releaseLostDevice(unsigned generation) {
  if (generation != m_generation || !m_lost) return;  // closed or reopened meanwhile
  // Stops Qt's notifier from firing on the dead descriptor and frees the lock file.
  if (m_serial.isOpen()) m_serial.close();
  emit deviceLost();
}

}  // namespace varendal
