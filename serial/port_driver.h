#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "serial_port.h"

namespace varendal {

// Where a port is in its life.
enum class PortState {
  Closed,   // not asked to be open, or closed on purpose
  Waiting,  // asked to be open; the open failed and is tried again
  Open,
  Lost,  // the open device went away; looked for until it comes back
};

// "closed", "waiting", "open", "lost": the word the page, the metrics and the tests use.
const char* portStateName(PortState state);

// The one owner of a port's life, for every kind of line: opens with the line's settings,
// tells a failed open once per reason and tries again, notices a vanished device (told by the
// port, or seen first by a reader), looks for it every reconnectLookMs and counts the
// reconnects. What is read and written on the open port is the user's own.
//
// Either a fresh port from a factory at each open (a station's line, the bus window), or one
// port owned elsewhere (the main window's), which its owner selects and configures.
class PortDriver : public QObject {
  Q_OBJECT

 public:
  using PortFactory = std::function<std::unique_ptr<SerialPort>()>;
  // The device that a port text stands for (a by-id name resolved); without one, the text.
  using DeviceNamer = std::function<QString(const QString& portText)>;
  // One look for a lost device: Open when it is open again, Lost to look again, Closed to
  // stop looking. Without one the driver opens the port again as it opened it.
  using Look = std::function<PortState()>;

  explicit PortDriver(PortFactory makePort, DeviceNamer nameDevice = {}, QObject* parent = nullptr);
  explicit PortDriver(SerialPort& port, QObject* parent = nullptr);
  ~PortDriver() override;

  // The port text and the line speed the next open uses (a factory's ports only).
  void setLine(const QString& portText, int baud);
  // openRetryMs: a failed open is tried again this often (0: told, not tried again);
  // reconnectLookMs: a lost device is looked for this often (0: not looked for).
  void setRetry(int openRetryMs, int reconnectLookMs);
  void setLook(Look look) { m_look = std::move(look); }

  // Opens now; a failure is told through errorOccurred and, with a retry time, tried again.
  bool open();
  // Closes on purpose: Closed, nothing looked for.
  void close();
  // The owner of a borrowed port opened or closed it itself.
  void noteOpened();
  void noteClosed();
  // A reader saw the device gone before the port told it; the port's own signal comes here.
  void noticeLoss();
  // One look for a lost device; the reconnect timer calls it, tests may too.
  void lookForDevice();
  // Ends the looking; the state stays Lost until an open.
  void stopLooking() { m_lookTimer.stop(); }

  PortState state() const { return m_state; }
  bool isOpen() const { return m_port && m_port->isOpen(); }
  // The open port (a borrowed port always); null while a factory's port is not open.
  SerialPort* port() const { return m_port; }
  // The device as open, else the last one open.
  const QString& device() const { return m_device; }
  const QString& portText() const { return m_portText; }
  int baud() const { return m_baud; }
  // The last failed open; success once one went through.
  const SerialStatus& error() const { return m_error; }
  std::uint64_t reconnects() const { return m_reconnects; }
  const QTimer& lookTimer() const { return m_lookTimer; }
  int openRetryMs() const { return m_openRetryMs; }

 signals:
  void stateChanged(varendal::PortState state);
  // The port is open; afterLoss when it came back after a loss. Comes after stateChanged.
  void opened(bool afterLoss);
  // An open failed: told at each open() and when a retry fails for another reason.
  void errorOccurred(const varendal::SerialStatus& failure);
  // Bytes arrived on the open port.
  void readyRead();

 private:
  SerialStatus tryOpen();
  void onRetry();
  void take(std::unique_ptr<SerialPort> port);
  void becameOpen();
  void release();
  void setState(PortState state);
  void fail(const SerialStatus& failure, bool tell);

  PortFactory m_makePort;
  DeviceNamer m_nameDevice;
  std::unique_ptr<SerialPort> m_owned;
  SerialPort* m_port = nullptr;
  const bool m_borrowed;
  Look m_look;
  QString m_portText;
  int m_baud = 9600;
  int m_openRetryMs = 0;
  QString m_device;
  SerialStatus m_error;
  PortState m_state = PortState::Closed;
  std::uint64_t m_reconnects = 0;
  QTimer m_retryTimer;
  QTimer m_lookTimer;
};

}  // namespace varendal
