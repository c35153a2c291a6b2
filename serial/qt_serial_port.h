#pragma once

#include <optional>

#include <QMap>
#include <QSerialPort>
#include <QString>

#include "host_system.h"
#include "serial_port.h"

namespace varendal {

// The serial port on a real device through QSerialPort. Port number n names /dev/ttyS{n-1}
// unless the port map names another device for it.
class QtSerialPort : public SerialPort {
 public:
  // What Qt may hold before the driver keeps the rest; the receive cycle reads at 4096.
  static constexpr qint64 kReadBufferBytes = 4096;

  // portMap: port number -> device path, from the command line (--port 3=/dev/ttyUSB0).
  // system: where the causes of a failed open are looked up.
  explicit QtSerialPort(QMap<int, QString> portMap = {}, HostSystem system = {});
  ~QtSerialPort() override;

  QtSerialPort(const QtSerialPort&) = delete;
  QtSerialPort& operator=(const QtSerialPort&) = delete;

  void setCommPort(int number) override;
  void setDevicePath(const QString& path) override;
  SerialStatus setSettings(const QString& settings) override;
  QString settings() const override { return m_settings; }

  bool isOpen() const override { return m_open; }
  SerialStatus open() override;
  void close() override;

  int bytesWaiting() override;
  ByteBlock readAll() override;
  ByteBlock readArrived() override;
  SerialStatus write(const ByteBlock& bytes) override;

  // True from the moment the open device goes away until the port is closed.
  bool isDeviceLost() const override { return m_lost; }
  // Qt's read notifier sees every arrival, and a hang-up or an unplug as readable.
  bool tellsArrivals() const override { return true; }

  // The device the next open uses; empty when the selected number names none.
  QString devicePath() const;

 private:
  bool live() const { return m_open && !m_lost; }
  void onQtError(QSerialPort::SerialPortError error);
  void loseDevice();
  void releaseLostDevice(unsigned generation);
  SerialStatus openDevice(const QString& path);

  QMap<int, QString> m_portMap;
  HostSystem m_system;
  int m_number = 1;
  std::optional<QString> m_path;  // set when a path was selected directly
  int m_baud = 9600;
  QString m_settings;
  QString m_openPath;
  bool m_open = false;
  bool m_lost = false;
  unsigned m_generation = 0;  // counts opens, so a late release spares a newer opening
  QSerialPort m_serial;       // declared last: destroyed first, and with it the calls it queued
};

}  // namespace varendal
