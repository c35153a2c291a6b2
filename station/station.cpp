#include "station.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QSysInfo>

#include "broker_link.h"
#include "bus_line.h"
#include "run_id.h"
#include "station_lock.h"
#include "station_names.h"
#include "status_feed.h"
#include "stream_line.h"

namespace varendal {

std::int64_t newRunId() { return QDateTime::currentMSecsSinceEpoch(); }

Station::Station(StationConfig config, PortFactory makePort, DeviceNamer nameDevice,
                 BrokerFactory makeBroker, StationTiming timing)
    : m_config(std::move(config)),
      m_timing(timing),
      m_makeBroker(std::move(makeBroker)),
      m_pipeline(newRunId()),
      m_sinks(m_pipeline),
      m_statusTimer(this) {
  // The host name up to its first dot; start() refuses it when it is no name.
  if (m_config.name.isEmpty()) m_config.name = QSysInfo::machineHostName().section(u'.', 0, 0);
  m_timing.statusIntervalMs = m_config.statusIntervalMs;
  if (m_config.stateDirectory.isEmpty()) {
    m_config.stateDirectory =
        m_config.recordDirectory.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                  QStringLiteral("/") + m_config.name
            : m_config.recordDirectory + QStringLiteral("/state");
  }
  if (m_config.publish && m_config.publisher.queueDirectory.isEmpty())
    m_config.publisher.queueDirectory = m_config.stateDirectory + QStringLiteral("/mqtt-queue");
  m_config.publisher.station = m_config.name;
  m_statusTimer.setInterval(m_timing.statusIntervalMs);
  connect(&m_statusTimer, &QTimer::timeout, this, [this] { say(statusLine()); });
  connect(&m_sinks, &StationSinks::said, this, &Station::say);
  connect(&m_sinks, &StationSinks::brokerRefused, this, &Station::refused);
  makeLines(makePort, nameDevice);
}

Station::~Station() { stop(); }

void Station::makeLines(const PortFactory& makePort, const DeviceNamer& nameDevice) {
  const bool several = m_config.lines.size() > 1;
  for (const LineConfig& config : m_config.lines) {
    const int index = m_pipeline.addLine(LineNaming{
        config.name, several ? config.name + QStringLiteral("-") : QString(), config.names});
    std::unique_ptr<StationLine> line;
    if (config.kind == LineConfig::Kind::Bus) {
      line = std::make_unique<BusLine>(index, config.name, config.port,
                                       BusLineSettings{config.baud, config.bus, config.busWaitMs},
                                       makePort, nameDevice, m_pipeline, m_timing);
    } else {
      line = std::make_unique<StreamLine>(
          index, config.name, config.port,
          StreamLineSettings{config.baud, config.speed, config.address}, makePort, nameDevice,
          m_pipeline, m_timing);
    }
    const QString prefix = several ? config.name + QStringLiteral(": ") : QString();
    connect(line.get(), &StationLine::said, this,
            [this, prefix](const QString& text) { say(prefix + text); });
    m_lines.push_back(std::move(line));
  }
}

std::optional<QString> Station::start() {
  if (m_running) return std::nullopt;
  if (!isValidName(m_config.name)) {
    return QStringLiteral(
               "the station name '%1' is not a name (%2); give one with --station or "
               "[station] name")
        .arg(m_config.name, nameRuleText());
  }
  StationLock::Take taken = StationLock::take(m_config.stateDirectory, m_config.name);
  if (!taken.lock) return taken.error;
  m_lock = std::move(taken.lock);
  // Under the lock, so that no other process of this station takes the same id.
  const RunIdTake run = takeRunId(m_config.stateDirectory, QDateTime::currentMSecsSinceEpoch());
  if (run.run == 0) {
    m_lock.reset();
    return run.error;
  }
  m_pipeline.setRun(run.run);
  m_config.publisher.previousRun = run.previous;
  if (m_config.publish) {
    if (auto failed = m_sinks.startBroker(m_config.publisher, m_makeBroker)) return failed;
  }
  if (!m_config.recordDirectory.isEmpty()) {
    QStringList lines;
    for (const LineConfig& line : m_config.lines) lines << line.name;
    const QString what = QStringLiteral("varendal %1 station %2 run %3 lines %4")
                             .arg(QStringLiteral(VARENDAL_VERSION), m_config.name)
                             .arg(m_pipeline.run())
                             .arg(lines.join(u','));
    if (auto failed = m_sinks.startRecord(m_config.recordDirectory, m_config.name,
                                          m_config.recordMaxBytes, what))
      return failed;
  }
  std::vector<AlarmThresholds> thresholds;
  for (const LineConfig& line : m_config.lines) thresholds.push_back(line.alarm);
  m_sinks.startAlarms(thresholds);
  m_running = true;
  for (const std::unique_ptr<StationLine>& line : m_lines) {
    m_sinks.attach(*line);
    // Known from the start, so their alarms' present state is published at once.
    for (const std::uint8_t address : line->askedAddresses())
      m_pipeline.declare(line->index(), address);
  }
  if (!m_config.httpListen.isEmpty()) {
    std::vector<StationLine*> lines;
    for (const std::unique_ptr<StationLine>& line : m_lines) lines.push_back(line.get());
    m_status = std::make_unique<StatusFeed>(m_config.name, m_pipeline, m_sinks, lines);
    if (auto failed = m_status->start(m_config.httpListen)) {
      m_status.reset();
      m_running = false;
      m_sinks.finish();
      return failed;
    }
    say(QStringLiteral("status page and metrics on %1").arg(m_status->url()));
  }
  m_sinceStatus.start();
  m_statusTimer.start();
  for (const std::unique_ptr<StationLine>& line : m_lines) line->start();
  return std::nullopt;
}

void Station::stop() {
  if (!m_running) return;
  m_running = false;
  m_statusTimer.stop();
  for (const std::unique_ptr<StationLine>& line : m_lines) line->stop();
  say(statusLine());
  m_status.reset();
  m_sinks.finish();
  m_lock.reset();
}

QString Station::statusLine() {
  quint64 frames = 0;
  for (const std::unique_ptr<StationLine>& line : m_lines)
    frames += line->figures().counters.framesAccepted;
  const double seconds = double(m_sinceStatus.restart()) / 1000.0;
  const quint64 recent = frames - m_framesAtStatus;
  m_framesAtStatus = frames;
  QString text = QStringLiteral("status: %1 frames accepted, %2 frames/s")
                     .arg(frames)
                     .arg(seconds > 0 ? double(recent) / seconds : 0.0, 0, 'f', 1);
  if (m_lines.size() == 1) {
    text += QStringLiteral(", ") + m_lines.front()->statusText();
  } else {
    for (const std::unique_ptr<StationLine>& line : m_lines)
      text += QStringLiteral("; %1: %2").arg(line->name(), line->statusText());
  }
  if (BrokerLink* broker = m_sinks.broker()) {
    const BrokerState state = broker->state();
    text += QStringLiteral(", %1, %2 queued, %3 dropped")
                .arg(m_sinks.brokerText())
                .arg(state.queued)
                .arg(state.dropped);
  }
  return text;
}

void Station::say(const QString& line) { emit printed(line); }

}  // namespace varendal
