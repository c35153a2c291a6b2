#pragma once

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

namespace varendal {

struct BrokerState;
class StationLine;
class StationSinks;
class StatusBoard;

// The status page and the metrics as an observer of the pipeline: every measurement of a
// sensor known at the start goes to the board (the relative zero taken off, as the alarms
// hold it), and the figures of the station, its lines and sensors four times a second. The
// server, made by the factory given (the page module's or one linked in), answers on a
// thread of its own; nothing here waits for it.
class StatusFeed : public QObject, public MeasurementSink {
  Q_OBJECT

 public:
  static constexpr int kFiguresIntervalMs = 250;

  StatusFeed(QString station, MeasurementPipeline& pipeline, StationSinks& sinks,
             std::vector<StationLine*> lines, PageServerFactory makeServer,
             QObject* parent = nullptr);
  ~StatusFeed() override;

  // Listens on "PORT" or "ADDRESS:PORT"; the reason when it cannot, and whether the text was
  // no address at all (a bad option) rather than one in use.
  // A host name is looked up here, once, before the server starts.
  std::optional<QString> start(const QString& listen, bool* badAddress = nullptr);
  // Listens where a feed before this one did (address() of it): no look-up again.
  std::optional<QString> start(const ListenAddress& address);
  // Where it listens, the port the system chose filled in.
  const ListenAddress& address() const { return m_address; }
  void stop();
  // A line made after the start (the window's bus window); its sensors declared before.
  void addLine(StationLine* line) { m_lines.push_back(line); }
  // "http://127.0.0.1:8080/"
  const QString& url() const { return m_url; }

  void take(const StationFrame& frame) override;

 private:
  void publishFigures();

  QString m_station;
  MeasurementPipeline& m_pipeline;
  StationSinks& m_sinks;
  std::vector<StationLine*> m_lines;
  std::unique_ptr<StatusBoard> m_board;
  PageServerFactory m_makeServer;
  std::unique_ptr<PageServer> m_server;
  QTimer m_timer;
  QString m_url;
  ListenAddress m_address;
};

// The publisher's word on the broker as the page's chip takes it beside "connected" or "not
// connected": the same word when there is nothing more to say, else why it is not connected.
QString brokerPageState(const BrokerState& state);

}  // namespace varendal
