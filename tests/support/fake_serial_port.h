#pragma once

#include <deque>
#include <vector>

#include "serial_port.h"

namespace varendal {

// A serial port for tests: records what was written, lets a test queue received bytes and
// make the next open fail.
class FakeSerialPort : public SerialPort {
 public:
  void setCommPort(int number) override {
    m_number = number;
    m_path.clear();
  }
  void setDevicePath(const QString& path) override { m_path = path; }
  SerialStatus setSettings(const QString& settings) override {
    m_settings = settings;
    ++settingsCalls;
    return {};
  }
  QString settings() const override { return m_settings; }

  bool isOpen() const override { return m_open; }
  SerialStatus open() override {
    ++openCalls;
    if (!openFailure.ok()) return openFailure;
    m_open = true;
    m_lost = false;
    return {};
  }
  void close() override {
    ++closeCalls;
    m_open = false;
    m_lost = false;
  }

  int bytesWaiting() override { return m_open ? static_cast<int>(m_received.size()) : 0; }
  ByteBlock readAll() override {
    ByteBlock bytes(m_received.begin(), m_received.end());
    m_received.clear();
    return bytes;
  }
  SerialStatus write(const ByteBlock& bytes) override {
    if (!m_open) return SerialStatus::failure(SerialError::Other, "port closed");
    written.push_back(bytes);
    return {};
  }
  bool isDeviceLost() const override { return m_lost; }
  // receive() and unplug() tell what happened, as a real port does.
  bool tellsArrivals() const override { return true; }

  // Test side.
  void receive(const ByteBlock& bytes) {
    m_received.insert(m_received.end(), bytes.begin(), bytes.end());
    if (m_open) emit readyRead();
  }
  // The device goes away as a real one does: the loss is told at once.
  void unplug() {
    m_lost = true;
    m_received.clear();
    emit deviceLost();
  }
  int number() const { return m_number; }
  QString path() const { return m_path; }

  std::vector<ByteBlock> written;
  SerialStatus openFailure;  // returned by every open while set
  int openCalls = 0;
  int closeCalls = 0;
  int settingsCalls = 0;

 private:
  int m_number = 1;
  QString m_path;
  QString m_settings = QStringLiteral("9600,N,8,1");
  bool m_open = false;
  bool m_lost = false;
  std::deque<std::uint8_t> m_received;
};

}  // namespace varendal
