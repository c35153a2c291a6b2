#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

#include "angle_log.h"
#include "auto_reconnect.h"
#include "caption_file.h"
#include "clock.h"
#include "command_panel.h"
#include "port_control.h"
#include "port_driver.h"
#include "receive_cycle.h"

namespace varendal {

// Everything behind the window: the program-wide values, the plain classes that the
// widgets forward their events to, and their wiring: the tick timer Timer3, the chain from a
// vanished device to the port controls and the reconnect watch, and the end. The port's life
// (the loss told once, the look for the device, the reconnects counted) is a PortDriver's on
// the window's own port; the toggle and the watch's policy stay the window's. Observers (the
// window, the plot, stderr) hear what happened through its signals.
class Session : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTickMs = 3;
  // How often a vanished device is looked for; opening a missing path costs one stat().
  static constexpr int kReconnectLookMs = 500;

  Session(SerialPort& port, const QString& logDirectory, const Clock& clock);
  // A session without the measurement log, for the headless recorder: frames are handed on
  // through frameAccepted only.
  Session(SerialPort& port, const Clock& clock);

  // The start-up steps that are not the window's own: numbering, log, device address. A
  // failure is also told through failureShown. Without a log only the address is taken.
  LogStatus startUp(const QString& addressText);

  // The events the window forwards.
  void onPortNumberEdited();
  void openToggle(const QString& portText);
  void applyBaud(const QString& baudText);
  // The end button: keeps or deletes the log; false (and failureShown) when it could not,
  // and the program goes on.
  bool finishLog();
  // The program ends: both timers stop and the port is released.
  void end();
  // A failure of a part beside the session (the record) for the status line and stderr.
  void reportFailure(const QString& text, const QString& detail);

  // Off unless set, as in the window: after idleAfterMs of ticks that saw no waiting byte,
  // Timer3 runs every idleTickMs, and the first tick that sees a count brings kTickMs back,
  // so a block is still read by the same stable-count rule. For the headless recorder.
  void setIdleTicks(int idleAfterMs, int idleTickMs);

  // One event of Timer3; tests call it directly instead of running the timer. On a port that
  // tells its arrivals (and with no idle ticks set), a tick that finds the open port quiet,
  // or that read a block, stops Timer3 until bytes arrive: the ticks it leaves out would each
  // have found nothing. An arrival at least kTickMs after the read counts as after such a
  // tick; one sooner is first looked at by Timer3's next tick, as if it had run on.
  void tick();
  // Timer3 waits for the port's next arrival.
  bool isSleeping() const { return m_cycle.isPolling() && !m_ended && !m_tickTimer.isActive(); }
  // One look for a vanished device, every kReconnectLookMs while waiting for it.
  void pollReconnect();

  SerialPort& port() { return m_port; }
  PortControl& portControl() { return m_portControl; }
  bool hasLog() const { return m_log != nullptr; }
  // Only for a session with a log.
  AngleLog& log() { return *m_log; }
  ReceiveCycle& receiveCycle() { return m_cycle; }
  CommandPanel& commandPanel() { return m_commands; }
  AutoReconnect& autoReconnect() { return m_reconnect; }
  const PortDriver& driver() const { return m_driver; }
  std::uint8_t deviceAddress() const { return m_deviceAddress; }
  void setDeviceAddress(std::uint8_t address) { m_deviceAddress = address; }
  const ClockTexts& clockTexts() const { return m_clockTexts; }
  const QTimer& tickTimer() const { return m_tickTimer; }
  const QTimer& reconnectTimer() const { return m_driver.lookTimer(); }

 signals:
  // The toggle's caption, the indicator or the status line changed.
  void portViewChanged(const PortControlView& view);
  // A failure for the status line; detail holds the system's words.
  void failureShown(const QString& text, const QString& detail);
  // A tick read a block, so the readouts changed.
  void readoutsChanged(const ReadoutView& view);
  void frameAccepted(const AcceptedFrame& frame);
  // After every accepted frame.
  void countersChanged(const LinkCounters& counters);
  void commandSent(std::uint8_t code);
  // The port's life, for the record's events: opened or closed by the toggle (or closed at
  // the end), its device vanished, or reopened by the reconnect watch. portReconnected comes
  // before a running stream is asked for again, so an observer may set the line up first.
  void portOpened();
  void portClosed();
  void portLost();
  void portReconnected();

 private:
  Session(SerialPort& port, const QString* logDirectory, const Clock& clock);

  void onDeviceLost();
  void onReopened(bool afterLoss);
  PortState lookOnce();
  void onLogFailed(const LogStatus& failure);
  void onFrameAccepted(const AcceptedFrame& frame);
  // The operator took the port into their own hands.
  void stopWatching();
  void showPortView();
  void paceTicks();
  // Bytes arrived: a sleeping Timer3 starts again, and this moment is its first tick.
  void onArrival();
  void arrivalTick();
  // Timer3 runs again if it slept: the port closed, so no arrival would wake it.
  void wakeTicks();
  // An open port that tells its arrivals: Timer3 may wait for them.
  bool mayWaitForArrivals() const;

  SerialPort& m_port;
  std::uint8_t m_deviceAddress = 2;
  ClockTexts m_clockTexts;
  PortControl m_portControl;
  std::unique_ptr<AngleLog> m_log;  // none in the headless recorder
  ReceiveCycle m_cycle;
  CommandPanel m_commands;
  AutoReconnect m_reconnect;
  PortDriver m_driver;
  QTimer m_tickTimer;  // Timer3
  quint64 m_shownRevision = 0;
  int m_idleAfterTicks = 0;  // 0: Timer3 always runs at kTickMs
  int m_idleTickMs = kTickMs;
  int m_quietTicks = 0;
  bool m_ended = false;
  const Clock& m_clock;
  bool m_sleepsAfterRead = false;  // Timer3 stopped at the tick that read a block, at:
  qint64 m_readAtMs = 0;           // steadyMs()
};

}  // namespace varendal
