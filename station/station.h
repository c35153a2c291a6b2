#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "listen_address.h"
#include "measurement_pipeline.h"
#include "page_server.h"
#include "said.h"
#include "station_config.h"
#include "station_line.h"
#include "station_sinks.h"
#include "station_timing.h"

namespace varendal {

class StationLock;
class StatusFeed;

// A station without a window: its lines, the pipeline that numbers every measurement once and
// hands it to the record, the broker and the alarms, and a status line now and then. Needs
// only a QCoreApplication.
class Station : public QObject {
  Q_OBJECT

 public:
  using PortFactory = PortDriver::PortFactory;
  using DeviceNamer = PortDriver::DeviceNamer;
  // Makes the link to the broker (on a thread of its own); nullptr with the reason in error.
  using BrokerFactory = StationSinks::BrokerFactory;
  // Makes the status page's server, for a description that asks for a page.
  using PageFactory = PageServerFactory;

  Station(StationConfig config, PortFactory makePort, DeviceNamer nameDevice,
          BrokerFactory makeBroker, StationTiming timing = {}, PageFactory makePage = {});
  ~Station() override;

  // Takes the station's lock, makes sure the record can be written and the queue opened,
  // writes the start event and opens the lines. The reason when it cannot start.
  std::optional<QString> start();
  // The lines stopped, the status told, the record closed and the broker left.
  void stop();
  // A description read again (SIGHUP): lines whose wiring is the same go on without a lost
  // frame (their new limits taken), changed and removed lines are stopped, changed and added
  // ones started. What only a restart can change, or a description that fails its checks,
  // changes nothing. Told on printed() and in the record's events; the reasons when refused.
  std::optional<QString> reload(StationConfig config);
  // A description that could not even be read: told as a reload that changed nothing.
  QString refuseReload(const QString& why);

  // The status line as it is printed now, without the program's name.
  QString statusLine();
  const StationConfig& config() const { return m_config; }
  MeasurementPipeline& pipeline() { return m_pipeline; }
  StationLine& line(int index) { return *m_lines[std::size_t(index)]; }
  int lineCount() const { return int(m_lines.size()); }
  StationSinks& sinks() { return m_sinks; }

 signals:
  // Every line printed on stderr, without the program's name and the line end, with how
  // much it matters and the line and sensor it is about.
  void printed(const QString& line, const varendal::SaidAbout& about = {});
  // The station cannot go on: another live run of the same station publishes on the broker.
  void refused(const QString& why);

 private:
  std::unique_ptr<StationLine> makeLine(const LineConfig& config, bool several);
  void startLine(StationLine& line);
  std::optional<QString> startPage();
  std::optional<QString> restartOnlyChanges(const StationConfig& next) const;
  void say(const QString& line, const SaidAbout& about);

  StationConfig m_config;
  StationTiming m_timing;
  BrokerFactory m_makeBroker;
  PageFactory m_makePage;
  PortFactory m_makePort;
  DeviceNamer m_nameDevice;
  MeasurementPipeline m_pipeline;
  std::unique_ptr<StationLock> m_lock;
  std::unique_ptr<StatusFeed> m_status;
  std::optional<ListenAddress> m_pageAddress;  // once the page listens: a reload keeps it
  StationSinks m_sinks;
  std::vector<std::unique_ptr<StationLine>> m_lines;
  QTimer m_statusTimer;
  QElapsedTimer m_sinceStatus;
  std::map<int, quint64> m_framesAtStatus;  // per line, at the last status line
  bool m_running = false;
};

// A run id from the clock alone: this start of the program in UTC milliseconds. The station
// takes its own from its state directory (takeRunId), which never repeats.
std::int64_t newRunId();

}  // namespace varendal
