#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "alarm_thresholds.h"
#include "measurement_pipeline.h"
#include "publisher_options.h"
#include "record_clock.h"
#include "record_retention.h"
#include "said.h"
#include "station_line.h"

namespace varendal {

class BrokerLink;
class RecordWriter;
class StationAlarms;
class StationPublish;
class StationRecord;

// The sinks of a pipeline as the headless station and the window both have them: the record,
// the broker and the alarms, set on the pipeline in its order, and each line's events, opens
// and asked output wired to them. Tells what a person should know through said().
class StationSinks : public QObject {
  Q_OBJECT

 public:
  using BrokerFactory =
      std::function<std::unique_ptr<BrokerLink>(const PublisherOptions&, QString& error)>;

  explicit StationSinks(MeasurementPipeline& pipeline, QObject* parent = nullptr);
  ~StationSinks() override;

  // The record in directory, begun with its start event; the reason when it cannot be written.
  // sayFailures: its failures and its recovery told through said(); the window tells them
  // on its status line instead. retention: the oldest files removed past its limits, and the
  // record's size measured.
  std::optional<QString> startRecord(const QString& directory, const QString& station,
                                     qint64 maxBytes, const QString& what, bool sayFailures = true,
                                     const std::optional<RecordRetention>& retention = {});
  // The broker; the reason when its queue cannot be used.
  std::optional<QString> startBroker(const PublisherOptions& options,
                                     const BrokerFactory& makeBroker);
  // The alarms, after the record and the broker they tell.
  void startAlarms(const std::vector<AlarmThresholds>& perLine);
  // The key a sensor's relative zero is kept under, from the device as opened and the
  // address; empty for a sensor that has none. Without it no kept zero is used.
  using ZeroKey = std::function<QString(const QString& device, std::uint8_t address)>;
  void setZeroKey(ZeroKey key) { m_zeroKey = std::move(key); }
  // The line's events go to the record, the relative zero kept for its one sensor and its
  // asked output to the alarms, its figures to the health.
  void attach(StationLine& line);
  // The end event and the record closed, the broker left.
  void finish();

  StationRecord* record() { return m_record.get(); }
  BrokerLink* broker() { return m_broker.get(); }
  StationAlarms* alarms() { return m_alarms.get(); }
  // "mqtt connected" or "mqtt not connected (why)"; empty without a broker.
  QString brokerText() const;
  // How much brokerText() matters now.
  Said brokerLevel() const;
  // The broker's notices to stderr and the record's events; from the watch timer.
  void tellBrokerNotices();

 signals:
  // A line for stderr: a record failure and its end, each change of the broker's state.
  void said(const QString& line, varendal::Said level = varendal::Said::Notice);
  // Another live run of the station holds the broker's topics: this one publishes nothing.
  void brokerRefused(const QString& why);

 private:
  MeasurementPipeline& m_pipeline;
  SystemRecordClock m_recordClock;
  std::unique_ptr<RecordWriter> m_writer;
  std::unique_ptr<StationRecord> m_record;
  std::unique_ptr<BrokerLink> m_broker;
  std::unique_ptr<StationPublish> m_publish;
  std::unique_ptr<StationAlarms> m_alarms;
  ZeroKey m_zeroKey;
  std::vector<StationLine*> m_lines;
  QTimer m_brokerWatch;
  QString m_brokerSaid;
  bool m_refusalTold = false;
};

}  // namespace varendal
