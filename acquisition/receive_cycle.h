#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <span>
#include <string>

#include "accepted_frame.h"
#include "angle_log.h"
#include "clock.h"
#include "frame_assembler.h"
#include "measurement_frame.h"
#include "readout_view.h"
#include "serial_port.h"

namespace varendal {

// The polling cycle: waits for the count of waiting bytes to stand still, reads the block,
// decodes 15-byte frames, shows and logs them and adopts their address.
class ReceiveCycle : public QObject {
  Q_OBJECT

 public:
  // Bytes a count may reach without standing still before it is read anyway.
  static constexpr int kReadBound = 4096;

  ReceiveCycle(SerialPort& port, AngleLog& log, ClockTexts& clockTexts, std::uint8_t& deviceAddress,
               const Clock& clock);
  // With no log (nullptr) frames are shown and handed on but written nowhere: the headless
  // recorder keeps them in the record only.
  ReceiveCycle(SerialPort& port, AngleLog* log, ClockTexts& clockTexts, std::uint8_t& deviceAddress,
               const Clock& clock);

  // Starts the timer (through pollingStarted); a second call changes nothing.
  void startPolling();
  bool isPolling() const { return m_polling; }
  // One timer event.
  void tick();
  // The clock texts as a tick now would write them, for a reader between ticks.
  void refreshClock() { m_clockWriter.refresh(m_clockTexts); }
  // What a tick that found nothing waiting leaves behind, for ticks that were left out
  // while the port was quiet.
  void noteNothingWaited() {
    m_lastInCount = 0;
    m_stableTicks = 0;
  }

  const ReadoutView& view() const { return m_view; }
  // Goes up whenever the view changed, so the window repaints only then.
  quint64 viewRevision() const { return m_viewRevision; }
  const LinkCounters& counters() const { return m_counters; }
  // The count of waiting bytes the last tick saw; 0 when none was waiting or the port is closed.
  int lastCount() const { return m_lastInCount; }

  // The line's speed, told whenever the settings change; 0 when unknown.
  void setBaud(int baud) { m_stableTicksNeeded = stableTicksFor(baud); }
  // Ticks the count must stand still before a block is read at this line speed.
  static int stableTicksFor(int baud);

 signals:
  // The first startPolling: the timer runs from now on.
  void pollingStarted();
  // A tick found the open device gone.
  void deviceLost();
  // A frame's log line could not be written; the frame is still shown.
  void logFailed(const LogStatus& failure);
  // Every accepted frame, after it was shown and logged.
  void frameAccepted(const AcceptedFrame& frame);

 private:
  void readBlock(qint64 ms);
  void acceptFrame(std::span<const std::uint8_t, kMeasurementFrameSize> frame, qint64 ms);

  SerialPort& m_port;
  AngleLog* m_log;
  ClockTexts& m_clockTexts;
  std::uint8_t& m_deviceAddress;
  ClockTextWriter m_clockWriter;
  std::string m_decimalMark;

  bool m_polling = false;
  int m_lastInCount = 0;
  int m_stableTicks = 0;
  int m_stableTicksNeeded = 1;  // 9600 baud, the port's start

  FrameAssembler m_assembler;
  ReadoutView m_view;
  quint64 m_viewRevision = 0;
  LinkCounters m_counters;
};

}  // namespace varendal
