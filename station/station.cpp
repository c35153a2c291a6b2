#include "station.h"

#include <QDateTime>
#include <set>
#include <utility>

#include "broker_link.h"
#include "bus_line.h"
#include "run_id.h"
#include "station_alarms.h"
#include "station_lock.h"
#include "station_names.h"
#include "station_record.h"
#include "status_feed.h"
#include "stream_line.h"

namespace varendal {

std::int64_t newRunId() { return QDateTime::currentMSecsSinceEpoch(); }

Station::Station(StationConfig config, PortFactory makePort, DeviceNamer nameDevice,
                 BrokerFactory makeBroker, StationTiming timing, PageFactory makePage)
    : m_config(std::move(config)),
      m_timing(timing),
      m_makeBroker(std::move(makeBroker)),
      m_makePage(std::move(makePage)),
      m_makePort(std::move(makePort)),
      m_nameDevice(std::move(nameDevice)),
      m_pipeline(newRunId()),
      m_sinks(m_pipeline),
      m_statusTimer(this) {
  // start() refuses a host name that is no name.
  resolveStationConfig(m_config);
  m_timing.statusIntervalMs = m_config.statusIntervalMs;
  m_statusTimer.setInterval(m_timing.statusIntervalMs);
  connect(&m_statusTimer, &QTimer::timeout, this, [this] { say(statusLine(), {Said::Info}); });
  connect(&m_sinks, &StationSinks::said, this,
          [this](const QString& text, Said level) { say(text, {level}); });
  connect(&m_sinks, &StationSinks::brokerRefused, this, &Station::refused);
  const bool several = m_config.lines.size() > 1;
  for (const LineConfig& config : m_config.lines) m_lines.push_back(makeLine(config, several));
}

Station::~Station() { stop(); }

std::unique_ptr<StationLine> Station::makeLine(const LineConfig& config, bool several) {
  const int index = m_pipeline.addLine(LineNaming{
      config.name, several ? config.name + QStringLiteral("-") : QString(), config.names});
  std::unique_ptr<StationLine> line;
  const LinePort port{config.port, m_makePort, m_nameDevice, m_timing};
  if (config.kind == LineConfig::Kind::Bus) {
    line = std::make_unique<BusLine>(index, config.name, port,
                                     BusLineSettings{config.baud, config.bus, config.busWaitMs},
                                     m_pipeline);
  } else {
    line = std::make_unique<StreamLine>(
        index, config.name, port, StreamLineSettings{config.baud, config.speed, config.address},
        m_pipeline);
  }
  const QString prefix = several ? config.name + QStringLiteral(": ") : QString();
  // A streaming line carries one sensor: its name, if the description gives one, or its
  // address.
  QString sensor;
  if (config.kind == LineConfig::Kind::Stream) {
    const auto named = config.names.find(config.address);
    sensor = named != config.names.end() ? named->second : QString::number(config.address);
  }
  connect(line.get(), &StationLine::said, this,
          [this, prefix, name = config.name, sensor](const QString& text, Said level) {
            say(prefix + text, {level, name, sensor});
          });
  return line;
}

void Station::startLine(StationLine& line) {
  m_sinks.attach(line);
  // Known from the start, so their alarms' present state is published at once.
  for (const std::uint8_t address : line.askedAddresses())
    m_pipeline.declare(line.index(), address);
}

std::optional<QString> Station::startPage() {
  std::vector<StationLine*> lines;
  for (const std::unique_ptr<StationLine>& line : m_lines) lines.push_back(line.get());
  m_status = std::make_unique<StatusFeed>(m_config.name, m_pipeline, m_sinks, lines, m_makePage);
  if (auto failed =
          m_pageAddress ? m_status->start(*m_pageAddress) : m_status->start(m_config.httpListen)) {
    m_status.reset();
    return failed;
  }
  m_pageAddress = m_status->address();
  return std::nullopt;
}

std::optional<QString> Station::start() {
  if (m_running) return std::nullopt;
  if (!isValidName(m_config.name)) {
    return QStringLiteral(
               "the station name '%1' is not a name (%2); give one with --station or "
               "[station] name")
        .arg(m_config.name, nameRuleText());
  }
  StationLock::Take taken = StationLock::take(stationLockPath(m_config), m_config.name);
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
    if (auto failed =
            m_sinks.startRecord(m_config.recordDirectory, m_config.name, m_config.recordMaxBytes,
                                what, true, m_config.recordRetention))
      return failed;
  }
  std::vector<AlarmThresholds> thresholds;
  for (const LineConfig& line : m_config.lines) thresholds.push_back(line.alarm);
  m_sinks.startAlarms(thresholds);
  m_running = true;
  for (const std::unique_ptr<StationLine>& line : m_lines) startLine(*line);
  if (!m_config.httpListen.isEmpty()) {
    if (auto failed = startPage()) {
      m_running = false;
      m_sinks.finish();
      return failed;
    }
    say(QStringLiteral("status page and metrics on %1").arg(m_status->url()), {Said::Notice});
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
  // Taken while the lines still run, so the last rate is of the lines that were open then; no
  // frame comes between this and their stop, which runs on this thread.
  const QString last = statusLine();
  for (const std::unique_ptr<StationLine>& line : m_lines) line->stop();
  say(last, {Said::Info});
  m_status.reset();
  m_sinks.finish();
  m_lock.reset();
}

std::optional<QString> Station::restartOnlyChanges(const StationConfig& next) const {
  QStringList changed;
  const StationConfig& now = m_config;
  const PublisherOptions& a = now.publisher;
  const PublisherOptions& b = next.publisher;
  if (now.name != next.name) changed << QStringLiteral("[station] name");
  if (now.recordDirectory != next.recordDirectory) changed << QStringLiteral("[station] record");
  if (now.recordMaxBytes != next.recordMaxBytes)
    changed << QStringLiteral("[station] record_max_mb");
  if (now.recordRetention.keepDays != next.recordRetention.keepDays ||
      now.recordRetention.keepBytes != next.recordRetention.keepBytes)
    changed << QStringLiteral("[record]");
  if (now.stateDirectory != next.stateDirectory) changed << QStringLiteral("[station] state");
  if (now.publish != next.publish || a.host != b.host || a.port != b.port ||
      now.authFile != next.authFile || a.caFile != b.caFile ||
      a.queueDirectory != b.queueDirectory || a.queueLimitMiB != b.queueLimitMiB ||
      a.homeAssistant != b.homeAssistant || a.stateIntervalMs != b.stateIntervalMs)
    changed << QStringLiteral("[mqtt]");
  if (now.httpListen != next.httpListen) changed << QStringLiteral("[http]");
  if (changed.isEmpty()) return std::nullopt;
  return QStringLiteral("%1 changed, which takes a restart of the station")
      .arg(changed.join(QStringLiteral(", ")));
}

std::optional<QString> Station::reload(StationConfig next) {
  resolveStationConfig(next);
  if (auto why = checkStationConfig(next)) return refuseReload(*why);
  if (auto why = restartOnlyChanges(next)) return refuseReload(*why);

  // The lines that go on, by name, with the same wiring; the others are stopped.
  std::map<QString, StationLine*> running;
  for (const std::unique_ptr<StationLine>& line : m_lines) running[line->name()] = line.get();
  std::map<QString, const LineConfig*> before;
  for (const LineConfig& line : m_config.lines) before[line.name] = &line;
  // A line's sensors are named by line on a station of several: going from one line to more
  // (or back) renames them, so every line starts anew.
  const bool several = next.lines.size() > 1;
  const bool renamed = several != (m_config.lines.size() > 1);
  std::set<QString> kept;
  for (const LineConfig& line : next.lines) {
    const auto old = before.find(line.name);
    if (!renamed && old != before.end() && old->second->sameWiring(line)) kept.insert(line.name);
  }
  QStringList told;
  bool removed = false;
  std::vector<std::unique_ptr<StationLine>> lines;
  for (std::unique_ptr<StationLine>& line : m_lines) {
    if (kept.count(line->name())) continue;
    removed = true;
    if (m_running) line->stop();
    const bool stays = std::any_of(next.lines.begin(), next.lines.end(),
                                   [&](const LineConfig& l) { return l.name == line->name(); });
    const bool wiredAlike = stays && before.count(line->name()) &&
                            std::any_of(next.lines.begin(), next.lines.end(), [&](const auto& l) {
                              return before[line->name()]->sameWiring(l);
                            });
    told << (!stays       ? QStringLiteral("%1 removed").arg(line->name())
             : wiredAlike ? QStringLiteral("%1 restarted, its sensors named anew").arg(line->name())
                          : QStringLiteral("%1 changed").arg(line->name()));
    line.reset();
  }
  std::vector<StationLine*> started;
  for (const LineConfig& config : next.lines) {
    if (kept.count(config.name)) {
      const auto found = std::find_if(m_lines.begin(), m_lines.end(),
                                      [&](const auto& l) { return l && l->name() == config.name; });
      StationLine& line = **found;
      if (before[config.name]->alarm != config.alarm) {
        if (StationAlarms* alarms = m_sinks.alarms())
          alarms->changeThresholds(line.index(), config.alarm);
        told << QStringLiteral("%1 limits changed").arg(config.name);
      }
      lines.push_back(std::move(*found));
      continue;
    }
    lines.push_back(makeLine(config, several));
    StationLine& line = *lines.back();
    if (StationAlarms* alarms = m_sinks.alarms()) alarms->setThresholds(line.index(), config.alarm);
    if (m_running) startLine(line);
    started.push_back(&line);
    if (!before.count(config.name)) told << QStringLiteral("%1 added").arg(config.name);
  }
  m_lines = std::move(lines);
  m_config = std::move(next);
  m_timing.statusIntervalMs = m_config.statusIntervalMs;
  m_statusTimer.setInterval(m_timing.statusIntervalMs);
  // The page knows its lines and sensors from its start: made again on the same address.
  if (m_running && m_status && (!started.empty() || removed)) {
    m_status.reset();
    if (auto failed = startPage())
      say(QStringLiteral("the status page could not be made again: %1").arg(*failed),
          {Said::Error});
  }
  for (StationLine* line : started)
    if (m_running) line->start();
  const QString text = told.isEmpty()
                           ? QStringLiteral("reloaded, nothing changed")
                           : QStringLiteral("reloaded: %1").arg(told.join(QStringLiteral("; ")));
  say(text, {Said::Notice});
  if (StationRecord* record = m_sinks.record()) record->writeEvent(RecordEvent::Reload, text);
  return std::nullopt;
}

QString Station::refuseReload(const QString& why) {
  const QString text = QStringLiteral("reload refused, nothing changed: %1").arg(why);
  say(text, {Said::Warning});
  if (StationRecord* record = m_sinks.record()) record->writeEvent(RecordEvent::Reload, text);
  return why;
}

QString Station::statusLine() {
  // Counts that only grow within a run, so no rate is below zero; the rate is of the lines
  // open now, so a lost line's last frames do not pass for frames still coming.
  quint64 frames = 0;
  quint64 recent = 0;
  for (const std::unique_ptr<StationLine>& line : m_lines) {
    quint64 ofLine = 0;
    for (const std::uint8_t address : line->askedAddresses())
      ofLine += line->sensorFigures(address).framesAccepted;
    const quint64 before = std::exchange(m_framesAtStatus[line->index()], ofLine);
    if (line->figures().up) recent += ofLine - before;
    frames += ofLine;
  }
  const double seconds = double(m_sinceStatus.restart()) / 1000.0;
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

void Station::say(const QString& line, const SaidAbout& about) { emit printed(line, about); }

}  // namespace varendal
