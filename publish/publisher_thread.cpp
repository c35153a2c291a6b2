#include "publisher_thread.h"

#include <QSemaphore>
#include <QTimer>
#include <limits>

#include "mqtt_publisher.h"

namespace varendal {

namespace {

// The queued count moves with every message; the caller hears it this often at most.
constexpr int kQueuedTellMs = 500;
// While requests keep coming, the thread takes them this often, all at once, instead of
// being woken for each: the first after a quiet spell is taken at once.
constexpr int kTakeEveryMs = 100;

}  // namespace

// Lives in the publisher's thread: owns the MqttPublisher, takes the handed-over requests to
// it, and keeps the owner's figures as the publisher tells them.
class PublisherWorker : public QObject {
 public:
  explicit PublisherWorker(PublisherThread& owner)
      : m_owner(owner), m_queuedTimer(this), m_takeTimer(this) {
    m_takeTimer.setSingleShot(true);
    m_takeTimer.setInterval(kTakeEveryMs);
    connect(&m_takeTimer, &QTimer::timeout, this, [this] { drain(); });
    m_queuedTimer.setSingleShot(true);
    m_queuedTimer.setInterval(kQueuedTellMs);
    connect(&m_queuedTimer, &QTimer::timeout, this, [this] {
      PublisherThread* owner = &m_owner;
      const std::uint64_t queued = owner->queuedCount();
      toOwner([owner, queued] { emit owner->queuedChanged(queued); });
    });
  }

  void make(const PublisherOptions& options, QString& error, QString& notice) {
    PublisherStart made = MqttPublisher::create(options);
    error = made.error;
    notice = made.notice;
    m_publisher = std::move(made.publisher);
    if (!m_publisher) return;
    putBackHandedOver(options, error, notice);
    if (!error.isEmpty()) {
      m_publisher.reset();
      return;
    }
    m_owner.m_run = m_publisher->run();
    m_owner.m_queued = m_publisher->queuedCount();
    m_owner.m_dropped = m_publisher->droppedCount();
    wire(*m_publisher);
  }

  void start() {
    if (m_publisher) m_publisher->start();
  }

  void drain() {
    const int retired = m_owner.takeRequests(m_batch);
    // More are likely to follow: taken together at the next tick, with no wake-up each.
    if (!m_batch.empty()) m_takeTimer.start();
    if (m_publisher && !m_batch.empty()) {
      m_publisher->setBatching(true);
      for (const PublisherThread::Request& r : m_batch) hand(*m_publisher, r);
      m_publisher->setBatching(false);
      takeQueueFigures();
    }
    m_batch.clear();
    // Everything written to it before it was retired is in the queue now.
    m_owner.m_spool.empty(retired);
  }

  void finish() {
    drain();
    m_takeTimer.stop();
    if (!m_publisher) return;
    m_publisher->stop();
    // All handed over is in the queue: nothing to put back at the next start.
    m_owner.m_spool.clear();
    m_queuedTimer.stop();
    m_owner.m_connected = false;
    m_owner.m_queued = m_publisher->queuedCount();
    m_owner.m_dropped = m_publisher->droppedCount();
    takeQueueFigures();
    m_publisher.reset();
  }

 private:
  // The measurements a killed process had handed over but not queued: those the hand-over
  // files hold beyond the newest the queue took go to the end of the queue, in order.
  void putBackHandedOver(const PublisherOptions& options, QString& error, QString& notice) {
    error = m_owner.m_spool.open(options.queueDirectory);
    if (!error.isEmpty()) return;
    const std::optional<MeasurementKey> newest = m_publisher->newestQueuedMeasurement();
    std::size_t putBack = 0;
    for (const QueuedMessage& m : m_owner.m_spool.leftovers()) {
      const auto key = measurementKeyOf(m.payload);
      if (newest && key && *key <= *newest) continue;
      m_publisher->publishPrepared(m.topic, m.payload, m.qos, m.retain);
      ++putBack;
    }
    m_owner.m_spool.clear();
    if (putBack > 0) {
      const QString text = QStringLiteral(
                               "%1 measurements handed over before the program ended were not "
                               "in the queue; they were put back")
                               .arg(putBack);
      notice = notice.isEmpty() ? text : notice + QStringLiteral("; ") + text;
    }
  }

  void takeQueueFigures() {
    m_owner.m_unqueued = m_publisher->unqueuedCount();
    m_owner.m_syncFailures = m_publisher->queueSyncFailures();
  }

  template <typename F>
  void toOwner(F&& f) {
    // With m_owner as context the call runs in the owner's thread, and Qt discards it if the owner
    // is destroyed first. It runs later, so callers capture values, not references to locals.
    QMetaObject::invokeMethod(&m_owner, std::forward<F>(f), Qt::QueuedConnection);
  }

  static void hand(MqttPublisher& p, const PublisherThread::Request& r) {
    using Kind = PublisherThread::Request::Kind;
    switch (r.kind) {
      case Kind::Measurement:
        p.publishPrepared(r.topic, r.payload, 1, false);
        break;
      case Kind::Alarm:
        p.publishAlarm(r.sensor, r.alarm);
        break;
      case Kind::ClearAlarm:
        p.clearAlarmTopic(r.sensor, r.alarm.kind);
        break;
      case Kind::Health:
        p.publishHealth(r.sensor, r.health, r.ms);
        break;
      case Kind::RetainedNow:
        p.publishRetainedNow(r.topic, r.payload);
        break;
    }
  }

  void wire(MqttPublisher& p) {
    PublisherThread* owner = &m_owner;
    connect(&p, &MqttPublisher::connectedChanged, this, [this, owner](bool connected) {
      owner->m_connected = connected;
      owner->m_reconnects = m_publisher->reconnectCount();
      toOwner([owner, connected] { emit owner->connectedChanged(connected); });
    });
    connect(&p, &MqttPublisher::queuedChanged, this, [this, owner](std::uint64_t queued) {
      owner->m_queued = queued;
      if (!m_queuedTimer.isActive()) m_queuedTimer.start();
    });
    connect(&p, &MqttPublisher::droppedChanged, this, [this, owner](std::uint64_t dropped) {
      owner->m_dropped = dropped;
      toOwner([owner, dropped] { emit owner->droppedChanged(dropped); });
    });
    connect(&p, &MqttPublisher::lastErrorChanged, this, [this, owner](const QString& text) {
      {
        const std::lock_guard lock(owner->m_errorMutex);
        owner->m_lastError = text;
        if (m_publisher) owner->m_refusal = m_publisher->refusal();
      }
      toOwner([owner, text] { emit owner->lastErrorChanged(text); });
    });
    connect(&p, &MqttPublisher::errorOccurred, this, [this, owner](const QString& text) {
      toOwner([owner, text] { emit owner->errorOccurred(text); });
    });
    connect(&p, &MqttPublisher::noticeOccurred, this, [this, owner](const QString& text) {
      if (m_publisher) takeQueueFigures();
      toOwner([owner, text] { emit owner->noticeOccurred(text); });
    });
  }

  PublisherThread& m_owner;
  std::unique_ptr<MqttPublisher> m_publisher;
  std::vector<PublisherThread::Request> m_batch;
  QTimer m_queuedTimer;
  QTimer m_takeTimer;
};

PublisherThreadStart PublisherThread::create(const PublisherOptions& options) {
  PublisherThreadStart result;
  std::unique_ptr<PublisherThread> thread(new PublisherThread);
  thread->m_worker = std::make_unique<PublisherWorker>(*thread);
  thread->m_worker->moveToThread(&thread->m_thread);
  thread->m_thread.setObjectName(QStringLiteral("mqtt publisher"));
  thread->m_thread.start();
  bool made = false;
  QMetaObject::invokeMethod(
      thread->m_worker.get(),
      [&] {
        thread->m_worker->make(options, result.error, result.notice);
        made = result.error.isEmpty();
      },
      Qt::BlockingQueuedConnection);
  if (!made) {
    thread->m_thread.quit();
    thread->m_thread.wait();
    return result;
  }
  thread->m_topics.emplace(options.station);
  thread->m_open = true;
  result.publisher = std::move(thread);
  return result;
}

PublisherThread::~PublisherThread() {
  stop();
  // stop() returns early when m_open is false, so a thread still running then is ended here,
  // before the worker is destroyed with the other members.
  if (m_thread.isRunning()) {
    m_thread.quit();
    m_thread.wait();
  }
}

void PublisherThread::start() {
  if (!m_open) return;
  PublisherWorker* worker = m_worker.get();
  QMetaObject::invokeMethod(
      worker, [worker] { worker->start(); }, Qt::QueuedConnection);
}

bool PublisherThread::stop(std::chrono::milliseconds atMost) {
  {
    const std::lock_guard lock(m_requestMutex);
    if (!m_open) return !m_held;
    m_open = false;
  }
  PublisherWorker* worker = m_worker.get();
  // Shared with the call, which may run after this has given up on it.
  const auto finished = std::make_shared<QSemaphore>();
  QMetaObject::invokeMethod(
      worker,
      [worker, finished] {
        worker->finish();
        finished->release();
      },
      Qt::QueuedConnection);
  // Past what an int of ms holds is for ever.
  const int waitMs = atMost.count() > std::numeric_limits<int>::max() ? -1 : int(atMost.count());
  if (!finished->tryAcquire(1, waitMs)) {
    m_held = true;
    return false;
  }
  m_thread.quit();
  m_thread.wait();
  return true;
}

void PublisherThread::hand(Request&& request) {
  bool wake = false;
  {
    const std::lock_guard lock(m_requestMutex);
    if (!m_open) return;
    // In the file before the record counts the row: a kill from here on loses nothing.
    if (request.kind == Request::Kind::Measurement)
      m_spool.write(request.topic, request.payload, request.n);
    m_requests.push_back(std::move(request));
    wake = !m_wakeSent;
    m_wakeSent = true;
  }
  // One wake-up for everything handed over before the thread comes to take it.
  if (wake) {
    PublisherWorker* worker = m_worker.get();
    QMetaObject::invokeMethod(
        worker, [worker] { worker->drain(); }, Qt::QueuedConnection);
  }
}

int PublisherThread::takeRequests(std::vector<Request>& into) {
  const std::lock_guard lock(m_requestMutex);
  into.swap(m_requests);
  // Having taken some, the thread comes back by its own timer; having found none, it waits
  // to be woken by the next.
  m_wakeSent = !into.empty();
  return m_spool.switchIfLarge();
}

void PublisherThread::publishMeasurement(std::string sensor, const Measurement& m, std::int64_t ms,
                                         std::uint64_t n) {
  Request r;
  r.kind = Request::Kind::Measurement;
  r.n = n;
  if (m_topics) {
    r.topic = m_topics->measurement(sensor);
    r.payload = measurementPayload(ms, m_run, n, m);
  }
  hand(std::move(r));
}

void PublisherThread::publishAlarm(std::string sensor, const AlarmEvent& event) {
  Request r;
  r.kind = Request::Kind::Alarm;
  r.sensor = std::move(sensor);
  r.alarm = event;
  hand(std::move(r));
}

void PublisherThread::clearAlarmTopic(std::string sensor, AlarmKind kind) {
  Request r;
  r.kind = Request::Kind::ClearAlarm;
  r.sensor = std::move(sensor);
  r.alarm.kind = kind;
  hand(std::move(r));
}

void PublisherThread::publishHealth(std::string sensor, const HealthFigures& figures,
                                    std::int64_t ms) {
  Request r;
  r.kind = Request::Kind::Health;
  r.sensor = std::move(sensor);
  r.health = figures;
  r.ms = ms;
  hand(std::move(r));
}

void PublisherThread::publishRetainedNow(std::string topic, std::string payload) {
  Request r;
  r.kind = Request::Kind::RetainedNow;
  r.topic = std::move(topic);
  r.payload = std::move(payload);
  hand(std::move(r));
}

QString PublisherThread::lastError() const {
  const std::lock_guard lock(m_errorMutex);
  return m_lastError;
}

PublisherFigures PublisherThread::figures() const {
  PublisherFigures f;
  f.connected = isConnected();
  f.queued = queuedCount();
  f.dropped = droppedCount();
  f.reconnects = reconnectCount();
  f.unqueued = m_unqueued.load(std::memory_order_relaxed);
  f.syncFailures = m_syncFailures.load(std::memory_order_relaxed);
  f.lastError = lastError();
  {
    const std::lock_guard lock(m_errorMutex);
    f.refusal = m_refusal;
  }
  return f;
}

}  // namespace varendal
