#include "station_sinks.h"

#include <QDateTime>
#include <algorithm>

#include "broker_link.h"
#include "home_assistant_link.h"
#include "record_writer.h"
#include "reference_store.h"
#include "station_alarms.h"
#include "station_publish.h"
#include "station_record.h"
#include "stderr_text.h"

namespace varendal {

StationSinks::StationSinks(MeasurementPipeline& pipeline, QObject* parent)
    : QObject(parent), m_pipeline(pipeline), m_brokerWatch(this) {
  // The broker's state is looked at, not pushed: the publisher lives on a thread of its own.
  m_brokerWatch.setInterval(250);
  connect(&m_brokerWatch, &QTimer::timeout, this, [this] {
    tellBrokerNotices();
    if (const QString refusal = m_broker ? m_broker->state().refusal : QString();
        !refusal.isEmpty() && !m_refusalTold) {
      m_refusalTold = true;
      if (m_record) m_record->writeEvent(RecordEvent::BrokerRefused, refusal);
      emit brokerRefused(refusal);
    }
    const QString now = brokerText();
    if (now == m_brokerSaid) return;
    m_brokerSaid = now;
    emit said(now, brokerLevel());
  });
}

StationSinks::~StationSinks() { finish(); }

std::optional<QString> StationSinks::startRecord(const QString& directory, const QString& station,
                                                 qint64 maxBytes, const QString& what,
                                                 bool sayFailures,
                                                 const std::optional<RecordRetention>& retention) {
  m_writer = std::make_unique<RecordWriter>(directory, station, m_recordClock, maxBytes);
  if (retention) m_writer->setRetention(*retention);
  m_record = std::make_unique<StationRecord>(*m_writer, m_recordClock);
  // The folder and today's files made now, so that a record that cannot be written at all is
  // told at the start with the system's words.
  const RecordStatus opened = m_writer->open();
  QString failure = opened.detail.isEmpty() ? opened.shortText : opened.detail;
  const auto tellFirst = connect(m_record.get(), &StationRecord::failed, this,
                                 [&failure, &opened](const QString& text, const QString& detail) {
                                   if (opened.ok) failure = detail.isEmpty() ? text : detail;
                                 });
  // The start event is the first write: a directory that cannot be made or written ends the
  // station's start, so that a unit shows failed instead of a station that records nothing.
  // The window goes on, and its record begins with the start event once it can be written.
  m_record->begin(what);
  disconnect(tellFirst);
  const bool failing = !opened.ok || m_record->failing();
  m_pipeline.setRecord(m_record.get());
  if (sayFailures) {
    connect(m_record.get(), &StationRecord::failed, this,
            [this](const QString& text, const QString& detail) {
              emit said(QStringLiteral("the record cannot be written: %1%2; it goes on when it can")
                            .arg(detail.isEmpty() ? text : detail, windowWords(text)),
                        Said::Error);
            });
  }
  connect(m_record.get(), &StationRecord::resumed, this, [this](quint64 lost) {
    emit said(recordResumedText(lost), lost > 0 ? Said::Warning : Said::Notice);
  });
  if (failing) return QStringLiteral("cannot write the record in %1: %2").arg(directory, failure);
  return std::nullopt;
}

std::optional<QString> StationSinks::startBroker(const PublisherOptions& options,
                                                 const BrokerFactory& makeBroker) {
  QString error;
  PublisherOptions withRun = options;
  withRun.run = m_pipeline.run();
  m_broker = makeBroker ? makeBroker(withRun, error) : nullptr;
  if (!m_broker) return error.isEmpty() ? QStringLiteral("cannot publish") : error;
  if (options.homeAssistant) {
    m_broker = std::make_unique<HomeAssistantLink>(std::move(m_broker), options.station,
                                                   options.stateIntervalMs);
  }
  m_publish = std::make_unique<StationPublish>(*m_broker, [this](const StationSensor& sensor) {
    HealthFigures health;
    for (const StationLine* line : m_lines) {
      if (line->index() != sensor.line) continue;
      const LineFigures figures = line->figures();
      health.frames = line->sensorFigures(sensor.address).framesAccepted;
      health.blocksDropped = figures.blocksDropped;
      health.bytesDropped = figures.bytesDropped;
      health.reconnects = figures.reconnects;
    }
    return health;
  });
  m_pipeline.setPublisher(m_publish.get());
  m_brokerSaid = brokerText();
  emit said(m_brokerSaid, brokerLevel());
  m_brokerWatch.start();
  return std::nullopt;
}

void StationSinks::startAlarms(const std::vector<AlarmThresholds>& perLine) {
  m_alarms = std::make_unique<StationAlarms>(m_pipeline, m_broker.get(), m_record.get(),
                                             [] { return QDateTime::currentMSecsSinceEpoch(); });
  for (std::size_t i = 0; i < perLine.size(); ++i) m_alarms->setThresholds(int(i), perLine[i]);
  m_pipeline.setAlarms(m_alarms.get());
}

void StationSinks::attach(StationLine& line) {
  m_lines.push_back(&line);
  // The owner may end a line before the sinks (the window's members end in their own order).
  connect(&line, &QObject::destroyed, this, [this, gone = &line] {
    m_lines.erase(std::remove(m_lines.begin(), m_lines.end(), gone), m_lines.end());
  });
  const int index = line.index();
  if (m_record) {
    connect(
        &line, &StationLine::event, m_record.get(),
        [this](RecordEvent kind, const QString& detail) { m_record->writeEvent(kind, detail); });
  }
  if (!m_alarms) return;
  connect(&line, &StationLine::opened, m_alarms.get(), [this, &line, index](const QString& device) {
    // The relative zero the window keeps for this sensor holds for the alarms too; a
    // line of several sensors has no one zero, and a device path alone names none.
    const std::vector<std::uint8_t> addresses = line.askedAddresses();
    const QString key =
        m_zeroKey && addresses.size() == 1 ? m_zeroKey(device, addresses.front()) : QString();
    QString refused;
    m_alarms->setReference(
        index, key.isEmpty() ? std::nullopt
                             : ReferenceStore(ReferenceStore::defaultFile()).load(key, &refused));
    if (!refused.isEmpty())
      emit said(QStringLiteral("the relative zero kept for %1 is not used: %2").arg(key, refused),
                Said::Warning);
  });
  connect(&line, &StationLine::askingChanged, m_alarms.get(), [this, &line, index](bool asking) {
    m_alarms->setOutputAsked(index, line.askedAddresses(), asking);
  });
}

void StationSinks::finish() {
  m_brokerWatch.stop();
  tellBrokerNotices();
  m_pipeline.setPublisher(nullptr);
  m_pipeline.setAlarms(nullptr);
  m_pipeline.setRecord(nullptr);
  for (StationLine* line : m_lines) line->disconnect(this);
  if (m_record) {
    const RecordStatus closed = m_record->finish();
    if (!closed.ok)
      emit said(QStringLiteral("the record could not be closed: %1").arg(closed.detail),
                Said::Error);
  }
  m_alarms.reset();
  m_publish.reset();
  // "offline" said by the program itself, not left to the broker's will; after the record's
  // end, so a broker that hangs never costs the end event.
  if (m_broker) {
    if (const auto left = m_broker->finish()) emit said(*left, Said::Warning);
  }
  m_broker.reset();
  m_record.reset();
  m_writer.reset();
  m_lines.clear();
}

void StationSinks::tellBrokerNotices() {
  if (!m_broker) return;
  for (const QString& text : m_broker->takeNotices()) {
    // A failing queue disk or a message that cannot be sent: an error, as a full disk is.
    emit said(QStringLiteral("mqtt: %1").arg(text), Said::Error);
    if (m_record) m_record->writeEvent(RecordEvent::QueueFailed, text);
  }
}

QString StationSinks::brokerText() const {
  if (!m_broker) return QString();
  const BrokerState state = m_broker->state();
  QString text =
      state.connected ? QStringLiteral("mqtt connected") : QStringLiteral("mqtt not connected");
  if (!state.connected && !state.lastError.isEmpty())
    text += QStringLiteral(" (%1)").arg(state.lastError);
  return text;
}

Said StationSinks::brokerLevel() const {
  if (!m_broker) return Said::Info;
  const BrokerState state = m_broker->state();
  // A refused or unreachable broker is an error; a link that is only not up yet a warning.
  if (state.connected) return Said::Notice;
  return state.lastError.isEmpty() ? Said::Warning : Said::Error;
}

}  // namespace varendal
