#include "station.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

#include "broker_link.h"
#include "bus_line.h"
#include "record_writer.h"
#include "reference_store.h"
#include "station_alarms.h"
#include "station_lock.h"
#include "station_names.h"
#include "station_publish.h"
#include "station_record.h"
#include "stderr_text.h"
#include "stream_line.h"

namespace varendal {

std::int64_t newRunId() { return QDateTime::currentMSecsSinceEpoch(); }

Station::Station(StationConfig config, PortFactory makePort, DeviceNamer nameDevice,
                 BrokerFactory makeBroker, StationTiming timing)
    : m_config(std::move(config)),
      m_timing(timing),
      m_makeBroker(std::move(makeBroker)),
      m_pipeline(newRunId()),
      m_statusTimer(this),
      m_brokerWatch(this) {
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
  // The broker's state is looked at, not pushed: it lives on a thread of its own.
  m_brokerWatch.setInterval(250);
  connect(&m_brokerWatch, &QTimer::timeout, this, [this] {
    const QString now = brokerText();
    if (now == m_brokerSaid) return;
    m_brokerSaid = now;
    say(now);
  });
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
                                       BusLineSettings{config.baud, config.bus}, makePort,
                                       nameDevice, m_pipeline, m_timing);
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

std::optional<QString> Station::startRecord() {
  if (m_config.recordDirectory.isEmpty()) return std::nullopt;
  m_writer = std::make_unique<RecordWriter>(m_config.recordDirectory, m_config.name, m_recordClock,
                                            m_config.recordMaxBytes);
  m_record = std::make_unique<StationRecord>(*m_writer, m_recordClock);
  // The start event is the first write: a directory that cannot be made or written ends
  // the start, so a unit shows failed instead of a station that records nothing.
  m_record->begin(QStringLiteral("varendal %1 station %2 run %3")
                      .arg(QStringLiteral(VARENDAL_VERSION), m_config.name)
                      .arg(m_pipeline.run()));
  if (m_record->failing() || m_writer->eventsPath().isEmpty()) {
    const RecordStatus closed = m_writer->close();
    Q_UNUSED(closed);
    return QStringLiteral("cannot write the record in %1").arg(m_config.recordDirectory);
  }
  connect(m_record.get(), &StationRecord::failed, this,
          [this](const QString& text, const QString& detail) {
            say(QStringLiteral("the record cannot be written: %1%2; it goes on when it can")
                    .arg(detail.isEmpty() ? text : detail, windowWords(text)));
          });
  connect(m_record.get(), &StationRecord::resumed, this,
          [this](quint64 lost) { say(recordResumedText(lost)); });
  m_pipeline.setRecord(m_record.get());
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
  StationLock::Take taken = StationLock::take(m_config.stateDirectory, m_config.name);
  if (!taken.lock) return taken.error;
  m_lock = std::move(taken.lock);
  if (m_config.publish) {
    QString error;
    m_broker = m_makeBroker ? m_makeBroker(m_config.publisher, error) : nullptr;
    if (!m_broker) return error.isEmpty() ? QStringLiteral("cannot publish") : error;
  }
  if (auto failed = startRecord()) return failed;
  m_running = true;

  if (m_broker) {
    m_publish = std::make_unique<StationPublish>(
        *m_broker, [this](int line) { return m_lines[std::size_t(line)]->figures(); });
    m_pipeline.setPublisher(m_publish.get());
  }
  m_alarms = std::make_unique<StationAlarms>(m_pipeline, m_broker.get(), m_record.get(),
                                             [] { return QDateTime::currentMSecsSinceEpoch(); });
  for (std::size_t i = 0; i < m_lines.size(); ++i)
    m_alarms->setThresholds(int(i), m_config.lines[i].alarm);
  m_pipeline.setAlarms(m_alarms.get());

  for (const std::unique_ptr<StationLine>& line : m_lines) {
    const int index = line->index();
    // Known from the start, so their alarms' present state is published at once.
    for (const std::uint8_t address : line->askedAddresses()) m_pipeline.declare(index, address);
    if (m_record) {
      connect(
          line.get(), &StationLine::event, m_record.get(),
          [this](RecordEvent kind, const QString& detail) { m_record->writeEvent(kind, detail); });
    }
    connect(line.get(), &StationLine::opened, m_alarms.get(), [this, index](const QString& device) {
      // The relative zero the window keeps for this device holds for the alarms here too.
      m_alarms->setReference(index, ReferenceStore(ReferenceStore::defaultFile()).load(device));
    });
    connect(line.get(), &StationLine::askingChanged, m_alarms.get(), [this, index](bool asking) {
      m_alarms->setOutputAsked(index, m_lines[std::size_t(index)]->askedAddresses(), asking);
    });
  }
  if (m_broker) {
    m_brokerSaid = brokerText();
    say(m_brokerSaid);
    m_brokerWatch.start();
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
  m_brokerWatch.stop();
  for (const std::unique_ptr<StationLine>& line : m_lines) line->stop();
  say(statusLine());
  if (m_record) {
    const RecordStatus closed = m_record->finish();
    if (!closed.ok) say(QStringLiteral("the record could not be closed: %1").arg(closed.detail));
  }
  m_pipeline.setPublisher(nullptr);
  m_pipeline.setAlarms(nullptr);
  m_pipeline.setRecord(nullptr);
  // "offline" said by the station itself, not left to the broker's will.
  m_broker.reset();
  m_lock.reset();
}

QString Station::brokerText() const {
  if (!m_broker) return QString();
  const BrokerState state = m_broker->state();
  QString text =
      state.connected ? QStringLiteral("mqtt connected") : QStringLiteral("mqtt not connected");
  if (!state.connected && !state.lastError.isEmpty())
    text += QStringLiteral(" (%1)").arg(state.lastError);
  return text;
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
  if (m_broker) {
    const BrokerState state = m_broker->state();
    text += QStringLiteral(", %1, %2 queued, %3 dropped")
                .arg(brokerText())
                .arg(state.queued)
                .arg(state.dropped);
  }
  return text;
}

void Station::say(const QString& line) { emit printed(line); }

}  // namespace varendal
