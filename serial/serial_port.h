#pragma once

#include <QObject>
#include <QString>

#include "byte_block.h"

namespace varendal {

// Error numbers of the serial port; the port control tells the first two apart.
enum class SerialError {
  None = 0,
  NoSuchPort = 8002,  // the port number or path names no port
  PortInUse = 8005,   // the port is locked or open elsewhere
  Other = 1,          // anything else; the platform's message says what
};

// Outcome of one port operation: ok, or the error with the platform's own words.
struct SerialStatus {
  SerialError error = SerialError::None;
  QString message;  // the platform's message, kept for a tooltip or stderr

  bool ok() const { return error == SerialError::None; }
  static SerialStatus success() { return {}; }
  static SerialStatus failure(SerialError e, QString why = {}) { return {e, std::move(why)}; }
};

// The one serial port of the program: select, configure, open, close, poll, read, write.
// Starts closed, on port 1, "9600,N,8,1". A QObject so that a vanished device can be told to
// whoever listens, also while nothing polls.
class SerialPort : public QObject {
  Q_OBJECT

 public:
  ~SerialPort() override = default;

  // Selects the port that the next open uses, by number (1 names the first port).
  virtual void setCommPort(int number) = 0;
  // Selects a device by its path; used when the port box holds a path.
  virtual void setDevicePath(const QString& path) = 0;
  // "<baud>,N,8,1"; an open port takes it at once.
  virtual SerialStatus setSettings(const QString& settings) = 0;
  virtual QString settings() const = 0;

  virtual bool isOpen() const = 0;
  virtual SerialStatus open() = 0;
  virtual void close() = 0;

  // Received bytes waiting; 0 when closed.
  virtual int bytesWaiting() = 0;
  // Every waiting byte in arrival order; the receive buffer is then empty.
  virtual ByteBlock readAll() = 0;
  // The bytes the event loop has already taken from the device, without asking the driver
  // for more: what a reader woken by readyRead wants, at no call of its own. readAll by
  // default.
  virtual ByteBlock readArrived() { return readAll(); }
  // Queues every byte of the block for sending; fails while closed.
  virtual SerialStatus write(const ByteBlock& bytes) = 0;

  // True once the open device has gone away (unplugged, or the other side hung up).
  virtual bool isDeviceLost() const = 0;
  // True when readyRead comes for every arrival on the open port and deviceLost for every
  // loss, so a reader may sleep while nothing is waiting. False by default: such a port is
  // polled without pause.
  virtual bool tellsArrivals() const { return false; }

 signals:
  // The open device went away; emitted once per loss, from the event loop, after the port
  // has let go of the device.
  void deviceLost();
  // Bytes arrived; from the event loop. A reader that waits for it needs no timer.
  void readyRead();
};

}  // namespace varendal
