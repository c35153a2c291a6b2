#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "command_frames.h"
#include "fake_serial_port.h"
#include "frames.h"
#include "line_settings.h"

namespace varendal {

// Serial devices for code that opens ports of its own, as the search does. Only a device the
// test added opens, by one port at a time; what a port writes goes to the device's script,
// and the script's answer is waiting at once.
class FakeSerialLines {
 public:
  // What the device answers to bytes written at a line speed; empty for nothing.
  using Script = std::function<ByteBlock(const ByteBlock& written, int baud)>;

  struct Write {
    QString path;
    int baud = 0;
    ByteBlock bytes;
  };

  void addDevice(const QString& path, Script script = {}) { m_scripts.insert(path, script); }
  // The device vanishes: its port, if open, is told so, and it no longer opens.
  void unplug(const QString& path) {
    m_scripts.remove(path);
    if (FakeSerialPort* port = openPort(path)) port->unplug();
  }

  std::unique_ptr<SerialPort> makePort() { return std::make_unique<LinePort>(*this); }

  // The port that has the device open now, or nullptr.
  FakeSerialPort* openPort(const QString& path) const { return m_holders.value(path).data(); }
  int opens(const QString& path) const { return m_opens.value(path); }
  bool anyOpen() const {
    for (const auto& holder : m_holders) {
      if (holder) return true;
    }
    return false;
  }

  // Every write on every port, in order.
  std::vector<Write> writes;

 private:
  class LinePort : public FakeSerialPort {
   public:
    explicit LinePort(FakeSerialLines& lines) : m_lines(lines) {}

    SerialStatus open() override {
      if (!m_lines.m_scripts.contains(path())) {
        openFailure = SerialStatus::failure(SerialError::NoSuchPort, path());
      } else if (m_lines.openPort(path())) {
        openFailure = SerialStatus::failure(SerialError::PortInUse, path());
      } else {
        openFailure = {};
      }
      const SerialStatus opened = FakeSerialPort::open();
      if (opened.ok()) {
        m_lines.m_holders[path()] = this;
        ++m_lines.m_opens[path()];
      }
      return opened;
    }
    void close() override {
      if (m_lines.openPort(path()) == this) m_lines.m_holders.remove(path());
      FakeSerialPort::close();
    }
    SerialStatus write(const ByteBlock& bytes) override {
      const SerialStatus written = FakeSerialPort::write(bytes);
      if (!written.ok()) return written;
      const int baud = baudOfLineSettings(settings()).value_or(0);
      m_lines.writes.push_back({path(), baud, bytes});
      const Script script = m_lines.m_scripts.value(path());
      if (script && !isDeviceLost()) receive(script(bytes, baud));
      return written;
    }

   private:
    FakeSerialLines& m_lines;
  };

  QMap<QString, Script> m_scripts;
  QMap<QString, QPointer<FakeSerialPort>> m_holders;
  QMap<QString, int> m_opens;
};

// A sensor at an address and line speed: answers a single-output command to its address,
// sent at its speed, with one measurement frame.
inline FakeSerialLines::Script sensorScript(std::uint8_t address, int baud) {
  return [address, baud](const ByteBlock& written, int lineBaud) -> ByteBlock {
    if (lineBaud != baud || written != buildCommandFrame(address, code::kSingleOutput)) return {};
    return measurementFrame(address, 123, -45);
  };
}

// Sensors at several addresses on one line, all at one speed, each answering a single-output
// command to its own address.
inline FakeSerialLines::Script sensorsScript(std::vector<std::uint8_t> addresses, int baud) {
  return [addresses, baud](const ByteBlock& written, int lineBaud) -> ByteBlock {
    for (const std::uint8_t address : addresses) {
      if (lineBaud == baud && written == buildCommandFrame(address, code::kSingleOutput))
        return measurementFrame(address, 100, -100);
    }
    return {};
  };
}

// The single-output command's address, when the bytes are one.
inline std::optional<std::uint8_t> probedAddress(const ByteBlock& written) {
  if (written.size() < 4) return std::nullopt;
  if (written != buildCommandFrame(written[3], code::kSingleOutput)) return std::nullopt;
  return written[3];
}

}  // namespace varendal
