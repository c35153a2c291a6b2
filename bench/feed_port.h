#pragma once

#include <deque>

#include "serial_port.h"

namespace varendal {

// A serial port in memory that the bench feeds; it keeps nothing once read, so it adds no
// memory of its own however many frames pass.
class FeedPort : public SerialPort {
 public:
  void setCommPort(int) override {}
  void setDevicePath(const QString&) override {}
  SerialStatus setSettings(const QString& settings) override {
    m_settings = settings;
    return {};
  }
  QString settings() const override { return m_settings; }

  bool isOpen() const override { return m_open; }
  SerialStatus open() override {
    m_open = true;
    return {};
  }
  void close() override { m_open = false; }

  int bytesWaiting() override { return m_open ? static_cast<int>(m_waiting.size()) : 0; }
  ByteBlock readAll() override {
    ByteBlock bytes(m_waiting.begin(), m_waiting.end());
    m_waiting.clear();
    return bytes;
  }
  SerialStatus write(const ByteBlock&) override { return {}; }
  bool isDeviceLost() const override { return false; }

  void feed(const ByteBlock& bytes) {
    m_waiting.insert(m_waiting.end(), bytes.begin(), bytes.end());
  }

 private:
  QString m_settings = QStringLiteral("38400,N,8,1");
  bool m_open = false;
  std::deque<std::uint8_t> m_waiting;
};

}  // namespace varendal
