#include "status_feed.h"

#include <QDateTime>
#include <cmath>

#include "broker_link.h"
#include "listen_address.h"
#include "station_alarms.h"
#include "station_line.h"
#include "station_record.h"
#include "station_sinks.h"
#include "status_board.h"

namespace varendal {

StatusFeed::StatusFeed(QString station, MeasurementPipeline& pipeline, StationSinks& sinks,
                       std::vector<StationLine*> lines, PageServerFactory makeServer,
                       QObject* parent)
    : QObject(parent),
      m_station(std::move(station)),
      m_pipeline(pipeline),
      m_sinks(sinks),
      m_lines(std::move(lines)),
      m_makeServer(std::move(makeServer)),
      m_timer(this) {
  // The sensors known now: the board allocates each one's ring once, here.
  std::vector<SensorKey> keys;
  const SensorRegistry& sensors = pipeline.sensors();
  for (int i = 0; i < sensors.count(); ++i) {
    const StationSensor& s = sensors.at(i);
    bool bus = false;
    for (const StationLine* line : m_lines)
      if (line->index() == s.line) bus = line->isBus();
    keys.push_back({s.lineName, s.address, s.name, bus ? SensorKind::Bus : SensorKind::Stream});
  }
  m_board = std::make_unique<StatusBoard>(std::move(keys));
  m_timer.setInterval(kFiguresIntervalMs);
  connect(&m_timer, &QTimer::timeout, this, &StatusFeed::publishFigures);
}

// Stopped here, while the board the server refers to still exists.
StatusFeed::~StatusFeed() { stop(); }

std::optional<QString> StatusFeed::start(const QString& listen, bool* badAddress) {
  if (badAddress) *badAddress = false;
  const ListenAddressParse parsed = parseListenAddress(listen);
  if (!parsed.address) {
    if (badAddress) *badAddress = true;
    return parsed.error;
  }
  ListenAddress address = *parsed.address;
  if (!address.name.isEmpty()) {
    if (auto unknown = lookUpListenName(address)) return unknown;
  }
  return start(address);
}

std::optional<QString> StatusFeed::start(const ListenAddress& address) {
  if (!m_makeServer) return QStringLiteral("this program serves no status page");
  publishFigures();
  m_server = m_makeServer(*m_board);
  const ServerStart started = m_server->start(address);
  if (!started.ok) {
    m_server.reset();
    return started.error;
  }
  m_address = address;
  m_address.port = started.port;
  m_url = QStringLiteral("http://%1/").arg(m_address.text());
  m_pipeline.addObserver(this);
  m_timer.start();
  return std::nullopt;
}

void StatusFeed::stop() {
  // Both sources of new data end before the server does. The board and its counts are kept.
  m_timer.stop();
  m_pipeline.removeObserver(this);
  if (m_server) m_server->stop();
  m_server.reset();
}

void StatusFeed::take(const StationFrame& frame) {
  const int index = frame.sensor->index;
  if (index >= m_board->sensorCount()) return;  // seen first after the start: not on the page
  double x = frame.frame.measurement.xCenti / 100.0;
  double y = frame.frame.measurement.yCenti / 100.0;
  if (StationAlarms* alarms = m_sinks.alarms()) {
    if (const auto zero = alarms->reference(frame.sensor->line)) {
      // As the alarms hold it: the zero in hundredths, taken off the hundredths.
      x -= std::lround(zero->x * 100.0) / 100.0;
      y -= std::lround(zero->y * 100.0) / 100.0;
    }
  }
  m_board->addPoint(index, frame.frame.ms, x, y, frame.n);
}

void StatusFeed::publishFigures() {
  StationFigures station;
  station.station = m_station;
  station.run = m_pipeline.run();
  station.startMs = m_pipeline.run();
  if (StationRecord* record = m_sinks.record()) {
    station.recordEnabled = true;
    station.recordRowsWritten = record->rowsWritten();
    station.recordRowsFailed = record->rowsFailed();
    if (const auto kept = record->writer().retentionFigures()) {
      station.recordRetention = true;
      station.recordFilesRemoved = kept->filesRemoved;
      station.recordBytesRemoved = kept->bytesRemoved;
      station.recordBytesKept = kept->bytesKept;
    }
  }
  if (const BrokerLink* broker = m_sinks.broker()) {
    const BrokerState state = broker->state();
    station.mqttEnabled = true;
    station.mqttConnected = state.connected;
    station.mqttQueued = state.queued;
    station.mqttDropped = state.dropped;
    station.mqttUnqueued = state.unqueued;
    station.mqttSyncFailures = state.syncFailures;
    station.mqttState = brokerPageState(state);
  }
  std::vector<LineFigures> lines;
  std::map<int, const StationLine*> lineOf;
  for (const StationLine* line : m_lines) {
    lines.push_back(line->figures());
    lineOf[line->index()] = line;
  }
  std::vector<SensorFigures> sensors;
  StationAlarms* alarms = m_sinks.alarms();
  for (int i = 0; i < m_board->sensorCount(); ++i) {
    const StationSensor& s = m_pipeline.sensors().at(i);
    const auto line = lineOf.find(s.line);
    SensorFigures f =
        line != lineOf.end() ? line->second->sensorFigures(s.address) : SensorFigures{};
    if (alarms) {
      f.alarmRaised = alarms->raised(i);
      f.alarmWatched = alarms->watched(s.line);
      f.staleLimitS = alarms->staleLimitS(s.line);
    }
    sensors.push_back(f);
  }
  m_board->setFigures(std::move(station), std::move(lines), std::move(sensors));
}

QString brokerPageState(const BrokerState& state) {
  if (state.connected) return QStringLiteral("connected");
  return state.lastError.isEmpty() ? QStringLiteral("not connected") : state.lastError;
}

}  // namespace varendal
