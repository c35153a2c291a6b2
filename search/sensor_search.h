#pragma once

#include <cstdint>
#include <functional>

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include "found_sensor.h"
#include "frame_scanner.h"
#include "search_plan.h"

namespace varendal {

// Works through a search plan on the event loop: for each port and speed it listens for a
// sensor in continuous output, then sends a single-output command to each address and waits
// a few frame times for an answer. A passing frame's address is asked once more before it
// counts, so line noise that happens to pass the check is not reported. A find ends the
// search on that port: one line runs at one speed. Uses a port of its own and never touches
// one that isPortInUse names.
class SensorSearch : public QObject {
  Q_OBJECT

 public:
  using PortInUse = std::function<bool(const QString& devicePath)>;

  explicit SensorSearch(PortInUse isPortInUse, QObject* parent = nullptr);
  ~SensorSearch() override;

  // Starts the plan; false, and nothing changes, while a search is running.
  bool start(const SearchPlan& plan);
  // Stops at once and releases the port; finished(true) follows.
  void cancel();
  bool isRunning() const { return m_phase != Phase::Idle; }

 signals:
  // Slots done out of the plan's total; skipped ports and speeds count as done.
  void progress(int done, int total);
  void sensorFound(const varendal::FoundSensor& sensor);
  void finished(bool cancelled);

 private:
  enum class Phase { Idle, Opening, Listening, Probing, Confirming };

  void onTimer();
  void onReadyRead();
  void onSerialError(QSerialPort::SerialPortError error);

  void openStep();
  bool openPort(const QString& path);
  void closePort();
  void beginProbe(int index);
  void endProbe();
  void nextStep();
  void skipPort();
  void confirm(std::uint8_t address);
  void onFrame(std::uint8_t address);
  void found(std::uint8_t address);
  void finish();
  bool sendProbe(std::uint8_t address);
  void reportProgress();
  const SearchStep& step() const { return m_plan.steps()[m_step]; }

  PortInUse m_isPortInUse;
  SearchPlan m_plan;
  Phase m_phase = Phase::Idle;
  Phase m_resumePhase = Phase::Idle;  // what a failed confirmation returns to
  std::size_t m_step = 0;
  int m_probe = 0;            // index into the address order
  bool m_askedAgain = false;  // the current address was asked again after a false frame
  std::uint8_t m_candidate = 0;
  int m_lastDone = -1;
  unsigned m_run = 0;  // changes on every start and cancel
  bool m_inSerialSignal = false;
  QString m_openPath;
  FrameScanner m_scanner;
  QTimer m_timer;
  QSerialPort m_serial;  // declared last: destroyed first
};

}  // namespace varendal
