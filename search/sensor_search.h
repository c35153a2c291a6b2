#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "found_sensor.h"
#include "frame_scanner.h"
#include "search_plan.h"
#include "serial_port.h"

namespace varendal {

// Why a port of the plan was left untried.
enum class PortSkip {
  InUse,       // open in the window: never touched by the search
  CannotOpen,  // missing, busy or refused; the system's words go with it
  Lost,        // the device went while it was being tried
};

// Works through a search plan: for each port and speed it listens for a sensor in continuous
// output, then sends a single-output command to each address and waits a few frame times for
// an answer. A passing frame's address is asked once more before it counts, so line noise
// that happens to pass the check is not reported. A find ends the search on that port: one
// line runs at one speed. A plan for all addresses sweeps on at the found speed instead, and
// reports every address that answers, in sweep order, before it leaves the port. Opens
// ports of its own from the factory and never one that isPortInUse names.
//
// A state machine without a clock or a timer of its own: whoever runs it calls poll() with
// the time, every kPollIntervalMs while it runs.
class SensorSearch : public QObject {
  Q_OBJECT

 public:
  using PortFactory = std::function<std::unique_ptr<SerialPort>()>;
  using PortInUse = std::function<bool(const QString& devicePath)>;

  // Well under the shortest time-out (36 ms at 38400), so a late look costs little.
  static constexpr int kPollIntervalMs = 2;

  SensorSearch(PortFactory makePort, PortInUse isPortInUse, QObject* parent = nullptr);
  ~SensorSearch() override;

  // Starts the plan; the first poll opens the first port. False, and nothing changes, while
  // a search is running.
  bool start(const SearchPlan& plan);
  // Advances the search to nowMs, on a steady clock: reads what arrived, acts on its frames
  // and on a wait that has run out. Opens at most one port per call, so a long list of
  // missing ports does not hold up the caller.
  void poll(qint64 nowMs);
  // Stops at once and releases the port; finished(true) follows.
  void cancel();
  bool isRunning() const { return m_phase != Phase::Idle; }

 signals:
  // Slots done out of the plan's total; skipped ports and speeds count as done.
  void progress(int done, int total);
  void sensorFound(const varendal::FoundSensor& sensor);
  // A port and speed of the plan is being tried: step index of steps, from 0.
  void trying(const varendal::SearchStep& step, int index, int steps);
  // The rest of a port's speeds are left out; detail holds the system's words, if any.
  void portSkipped(const varendal::PortCandidate& port, varendal::PortSkip reason,
                   const QString& detail);
  void finished(bool cancelled);

 private:
  enum class Phase { Idle, Opening, Listening, Probing, Confirming };

  void onTimeout();
  void readArrived();
  void openStep();
  bool openPort(const QString& path);
  void closePort();
  void beginProbe(int index);
  void endProbe();
  void nextStep();
  void leavePort();
  void skipPort();
  void skipPort(PortSkip reason, const QString& detail = QString());
  void confirm(std::uint8_t address);
  void onFrame(std::uint8_t address);
  void found(std::uint8_t address);
  void resumeSweep(std::uint8_t address);
  void finish();
  bool sendProbe(std::uint8_t address);
  void waitFor(std::chrono::milliseconds time) { m_deadlineMs = m_nowMs + time.count(); }
  void reportProgress();
  // Still the run that was polled, and not moved on to opening another port or step.
  bool stillOn(unsigned run) const;
  const SearchStep& step() const { return m_plan.steps()[m_step]; }

  PortFactory m_makePort;
  PortInUse m_isPortInUse;
  SearchPlan m_plan;
  Phase m_phase = Phase::Idle;
  Phase m_resumePhase = Phase::Idle;  // what a failed confirmation returns to
  std::size_t m_step = 0;
  int m_probe = 0;            // index into the address order
  bool m_askedAgain = false;  // the current address was asked again after a false frame
  std::uint8_t m_candidate = 0;
  std::bitset<SearchPlan::kAddressCount> m_foundHere;  // on the open port, all-addresses plans
  int m_lastDone = -1;
  unsigned m_run = 0;  // changes on every start and cancel
  qint64 m_nowMs = 0;
  qint64 m_deadlineMs = 0;
  QString m_openPath;
  QString m_openError;  // the system's words for the last open that failed
  FrameScanner m_scanner;
  std::unique_ptr<SerialPort> m_port;  // open while a port is being tried
};

}  // namespace varendal
