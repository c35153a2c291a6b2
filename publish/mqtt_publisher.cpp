#include "mqtt_publisher.h"

#include <mosquitto.h>
#include <netdb.h>
#include <unistd.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <mutex>

#include "locale_charset.h"
#include "station_name.h"
#include "system_text.h"

namespace varendal {

namespace {

constexpr int kMiscIntervalMs = 1000;
// Messages the disk queue could not take, kept in memory until the broker has them.
constexpr std::size_t kUnqueuedMax = 100000;
constexpr qint64 kQueueTellMs = 60000;
// At a stop, what is queued is sent for at most this long before the goodbye.
constexpr qint64 kSendOutMs = 2000;

void initLibrary() {
  // Once per process; the library stays until the process ends.
  static std::once_flag once;
  // Clients are made only after this has run, as the constructor calls it and mosquitto_new()
  // comes later, in connectToBroker().
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// What mosquitto_publish refuses for the message itself: sending it again cannot help.
bool messageRefused(int rc) {
  // fillWindow() skips a message for these codes; any other failure it takes as a broken
  // connection and sends the message again later.
  switch (rc) {
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
    case MOSQ_ERR_OVERSIZE_PACKET:
      return true;
    default:
      return false;
  }
}

// Every address of the name, both families, in the resolver's order: a name whose first
// address is ::1 may still be served on 127.0.0.1 only.
std::vector<QString> systemResolve(const QString& host, int port, QString& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const QByteArray name = host.toUtf8();
  const QByteArray service = QByteArray::number(port);
  const int rc = ::getaddrinfo(name.constData(), service.constData(), &hints, &found);
  if (rc != 0) {
    error = QStringLiteral("the name \"%1\" cannot be looked up: %2")
                .arg(host, rc == EAI_SYSTEM ? systemMessage(errno)
                                            : fromLocaleCharset(QByteArray(::gai_strerror(rc))));
    return {};
  }
  std::vector<QString> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) !=
        0)
      continue;
    const QString address = QString::fromLatin1(text);
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
      addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  if (addresses.empty()) error = QStringLiteral("the name \"%1\" has no address").arg(host);
  return addresses;
}

}  // namespace

PublisherStart MqttPublisher::create(const PublisherOptions& options, QObject* parent) {
  PublisherStart result;
  if (!isValidStationName(options.station.toStdString())) {
    result.error = QStringLiteral("station name \"%1\" cannot stand in a topic: it must be %2")
                       .arg(options.station, QString::fromUtf8(kStationNameRule.data(),
                                                               qsizetype(kStationNameRule.size())));
    return result;
  }
  DiskQueueOpen opened = DiskQueue::open(
      options.queueDirectory, std::int64_t(options.queueLimitMiB) << 20, options.queueFileCalls);
  result.error = opened.error;
  result.notice = opened.notice;
  if (opened.queue) {
    result.publisher = std::make_unique<MqttPublisher>(options, std::move(opened.queue), parent);
  }
  return result;
}

MqttPublisher::MqttPublisher(const PublisherOptions& options, std::unique_ptr<DiskQueue> queue,
                             QObject* parent)
    : QObject(parent),
      m_options(options),
      m_queue(std::move(queue)),
      m_topics(options.station),
      m_run(options.run != 0 ? options.run : QDateTime::currentMSecsSinceEpoch()),
      // The run names this start of the station: two stations of one name (whatever their
      // hosts and pids) never take each other's session.
      m_clientId(QByteArray("varendal-") + QByteArray::fromStdString(m_topics.station()) + '-' +
                 QByteArray::number(qint64(m_run))),
      m_backoffMs(options.reconnectMinMs) {
  initLibrary();
  m_claim = {m_run, qint64(::getpid()), QSysInfo::machineHostName()};
  m_claimTopic = m_topics.status() + "/run";
  m_sendNext = m_queue->head();
  m_droppedTold = droppedCount();
  m_queuedTold = queuedCount();
  m_miscTimer.setInterval(kMiscIntervalMs);
  connect(&m_miscTimer, &QTimer::timeout, this, [this] {
    if (m_mosq) {
      noteLoopResult(mosquitto_loop_misc(m_mosq));
      service();
    }
    // The queue reaches the disk once a second, not with every message.
    m_queue->sync();
    tellSyncFailure();
    requeueUnqueued();
  });
  m_reconnectTimer.setSingleShot(true);
  connect(&m_reconnectTimer, &QTimer::timeout, this, &MqttPublisher::connectToBroker);
  m_connectTimer.setSingleShot(true);
  connect(&m_connectTimer, &QTimer::timeout, this, [this] {
    if (m_mosq && !m_connected) lost(QStringLiteral("no answer"));
  });
}

MqttPublisher::~MqttPublisher() { stop(); }

void MqttPublisher::start() {
  // A second call does nothing, but after stop() the publisher can be started again.
  if (m_started) return;
  m_started = true;
  m_stopping = false;
  m_miscTimer.start();
  connectToBroker();
}

QString MqttPublisher::brokerName() const {
  return QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port);
}

void MqttPublisher::report(const QString& text) {
  // The same failure met at every retry is told once. An empty text marks recovery, so the same
  // failure is told again if it returns later.
  if (text == m_lastError) return;
  m_lastError = text;
  // Queued, so that what start() finds is heard by whoever connects after it returns.
  QMetaObject::invokeMethod(
      this,
      [this, text] {
        emit lastErrorChanged(text);
        if (!text.isEmpty()) emit errorOccurred(text);
      },
      Qt::QueuedConnection);
}

void MqttPublisher::notice(const QString& text) {
  QMetaObject::invokeMethod(
      this, [this, text] { emit noticeOccurred(text); }, Qt::QueuedConnection);
}

QString MqttPublisher::loopError(int rc) const {
  // errno holds only until the next call that sets it, so callers must come here before
  // teardown().
  if (rc == MOSQ_ERR_ERRNO) return systemMessage(errno);
  // The library leaves getaddrinfo's code in errno.
  if (rc == MOSQ_ERR_EAI) {
    return QStringLiteral("the name \"%1\" cannot be looked up: %2")
        .arg(m_options.host, fromLocaleCharset(QByteArray(::gai_strerror(errno))));
  }
  return QString::fromUtf8(mosquitto_strerror(rc));
}

void MqttPublisher::connectToBroker() {
  if (m_stopping || m_mosq) return;
  m_mosq = mosquitto_new(m_clientId.constData(), true, this);
  if (!m_mosq) {
    report(QStringLiteral("MQTT client cannot be made: %1").arg(systemMessage(errno)));
    scheduleReconnect();
    return;
  }
  // The queue bounds what is in flight; the library is not to hold back a second window.
  mosquitto_max_inflight_messages_set(m_mosq, 0);
  // Each message goes out as it is handed on, not held back for the next.
  mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_callback_set(m_mosq, &MqttPublisher::onConnect);
  mosquitto_disconnect_callback_set(m_mosq, &MqttPublisher::onDisconnect);
  mosquitto_publish_callback_set(m_mosq, &MqttPublisher::onPublish);
  mosquitto_subscribe_callback_set(m_mosq, &MqttPublisher::onSubscribe);
  mosquitto_message_callback_set(m_mosq, &MqttPublisher::onMessage);
  mosquitto_unsubscribe_callback_set(m_mosq, &MqttPublisher::onUnsubscribe);
  const std::string& status = m_topics.status();
  mosquitto_will_set(m_mosq, status.c_str(), int(kStatusOffline.size()), kStatusOffline.data(), 1,
                     true);
  if (m_options.credentials) {
    const QByteArray user = m_options.credentials->user.toUtf8();
    const QByteArray password = m_options.credentials->password.toUtf8();
    mosquitto_username_pw_set(m_mosq, user.constData(), password.constData());
  }
  if (!m_options.caFile.isEmpty()) {
    const QByteArray caFile = QFile::encodeName(m_options.caFile);
    const int rc =
        mosquitto_tls_set(m_mosq, caFile.constData(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      teardown();
      report(QStringLiteral("CA file \"%1\" cannot be used: %2")
                 .arg(m_options.caFile, QString::fromUtf8(mosquitto_strerror(rc))));
      scheduleReconnect();
      return;
    }
  }
  // With TLS the library is given the name, which the broker's certificate is checked against.
  const QString address = m_options.caFile.isEmpty() ? nextAddress() : m_options.host;
  if (address.isEmpty()) {
    teardown();
    scheduleReconnect();
    return;
  }
  const QByteArray host = address.toUtf8();
  const int rc =
      mosquitto_connect_async(m_mosq, host.constData(), m_options.port, m_options.keepAliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS) {
    lost(loopError(rc));
    return;
  }
  const int fd = mosquitto_socket(m_mosq);
  m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(m_readNotifier, &QSocketNotifier::activated, this, [this] {
    if (!m_mosq) return;
    noteLoopResult(mosquitto_loop_read(m_mosq, 1));
    service();
  });
  m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
  connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] {
    if (!m_mosq) return;
    noteLoopResult(mosquitto_loop_write(m_mosq, 1));
    service();
  });
  m_connectTimer.start(m_options.connectTimeoutMs);
  updateWriteNotifier();
}

QString MqttPublisher::nextAddress() {
  if (m_addressNext >= m_addresses.size()) {
    // All tried (or none yet): the name is looked up again, as its addresses may change.
    QString error;
    m_addresses = m_options.resolve ? m_options.resolve(m_options.host, m_options.port, error)
                                    : systemResolve(m_options.host, m_options.port, error);
    m_addressNext = 0;
    m_addressFailures.clear();
    if (m_addresses.empty()) {
      report(QStringLiteral("broker %1 cannot be reached: %2").arg(brokerName(), error));
      return {};
    }
  }
  return m_addresses[m_addressNext++];
}

void MqttPublisher::noteLoopResult(int rc) {
  if (rc == MOSQ_ERR_SUCCESS) return;
  // Acted on in service(), after a refusal the broker may have told in the same read.
  m_disconnectSeen = true;
  // The first error is kept, as later ones tend to be its consequences.
  if (m_loopError.isEmpty()) m_loopError = loopError(rc);
}

// Runs inside a library call, where destroying the client would pull it from under its caller, so
// the result is only noted.
void MqttPublisher::onConnect(mosquitto*, void* self, int rc) {
  auto* publisher = static_cast<MqttPublisher*>(self);
  publisher->m_connackSeen = true;
  publisher->m_connackRc = rc;
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int) {
  static_cast<MqttPublisher*>(self)->m_disconnectSeen = true;
}

void MqttPublisher::onPublish(mosquitto*, void* self, int mid) {
  static_cast<MqttPublisher*>(self)->acknowledge(mid);
}

void MqttPublisher::onSubscribe(mosquitto*, void* self, int mid, int, const int*) {
  auto* publisher = static_cast<MqttPublisher*>(self);
  if (mid == publisher->m_checkMid) publisher->m_checkDone = true;
}

void MqttPublisher::onMessage(mosquitto*, void* self, const ::mosquitto_message* message) {
  auto* publisher = static_cast<MqttPublisher*>(self);
  const std::string_view topic(message->topic);
  const std::string_view payload(static_cast<const char*>(message->payload),
                                 std::size_t(std::max(message->payloadlen, 0)));
  if (publisher->m_checking) {
    if (topic == publisher->m_topics.status()) publisher->m_seenStatus = std::string(payload);
    if (topic == publisher->m_claimTopic) publisher->m_seenClaim = parseRunClaim(payload);
    return;
  }
  // A goodbye or a will not this run's own (a refused second station cut off): said again.
  if (publisher->m_connected && topic == publisher->m_topics.status() && payload == kStatusOffline)
    publisher->m_reassert = true;
}

void MqttPublisher::beginCheck() {
  m_connectTimer.stop();
  // The broker was reached: its other addresses need no try.
  m_addressNext = m_addresses.size();
  m_addressFailures.clear();
  m_checking = true;
  m_checkDone = false;
  m_seenStatus.clear();
  m_seenClaim.reset();
  const std::string& status = m_topics.status();
  mosquitto_subscribe(m_mosq, nullptr, status.c_str(), 1);
  mosquitto_subscribe(m_mosq, nullptr, m_claimTopic.c_str(), 1);
  // The broker answers a client's packets in order: once this last one is acknowledged, the
  // retained messages of the two before it have come.
  mosquitto_subscribe(m_mosq, &m_checkMid, m_claimTopic.c_str(), 1);
  updateWriteNotifier();
}

void MqttPublisher::finishCheck() {
  m_checking = false;
  m_checkDone = false;
  const std::optional<RunClaim> other = m_seenClaim;
  const bool live = m_seenStatus == kStatusOnline;
  // The run names a station's start; its own earlier connection of this run, or its run
  // before (a death the broker has not seen yet), is no other.
  if (live && other && other->run != m_run && other->run != m_options.previousRun) {
    refuse(QStringLiteral("another station \"%1\" is live on broker %2: run %3, pid %4 on host "
                          "%5; this one (run %6) does not publish beside it: stop the other, or "
                          "give this one another name")
               .arg(QString::fromStdString(m_topics.station()), brokerName())
               .arg(other->run)
               .arg(other->pid)
               .arg(other->host.isEmpty() ? QStringLiteral("?") : other->host)
               .arg(m_run));
    return;
  }
  becameConnected();
}

void MqttPublisher::onUnsubscribe(mosquitto*, void* self, int mid) {
  auto* publisher = static_cast<MqttPublisher*>(self);
  if (mid == publisher->m_leaveMid) publisher->m_left = true;
}

void MqttPublisher::leaveSubscriptions() {
  m_left = false;
  mosquitto_unsubscribe(m_mosq, nullptr, m_topics.status().c_str());
  if (mosquitto_unsubscribe(m_mosq, &m_leaveMid, m_claimTopic.c_str()) != MOSQ_ERR_SUCCESS) return;
  for (int i = 0; i < 10 && !m_left && !m_disconnectSeen; ++i) {
    if (mosquitto_loop(m_mosq, 100, 1) != MOSQ_ERR_SUCCESS) break;
  }
}

void MqttPublisher::refuse(const QString& why) {
  m_refusal = why;
  // Left with a goodbye, so the broker does not send the last will "offline" for the other.
  leaveSubscriptions();
  mosquitto_disconnect(m_mosq);
  for (int i = 0; i < 20 && !m_disconnectSeen; ++i) {
    if (mosquitto_loop(m_mosq, 100, 1) != MOSQ_ERR_SUCCESS) break;
  }
  m_stopping = true;
  m_reconnectTimer.stop();
  teardown();
  report(why);
}

void MqttPublisher::service() {
  if (!m_mosq) return;
  if (m_connackSeen) {
    m_connackSeen = false;
    if (m_connackRc == 0) {
      beginCheck();
    } else {
      const QString reason = QString::fromUtf8(mosquitto_connack_string(m_connackRc));
      // The broker was reached: its other addresses would answer the same.
      m_addressNext = m_addresses.size();
      m_addressFailures.clear();
      lost(QString());
      report(QStringLiteral("broker %1 refused the connection: %2").arg(brokerName(), reason));
      return;
    }
  }
  if (m_disconnectSeen || mosquitto_socket(m_mosq) < 0) {
    lost(m_loopError.isEmpty() ? QStringLiteral("connection closed") : m_loopError);
    return;
  }
  if (m_checking && m_checkDone) {
    finishCheck();
    if (!m_mosq) return;
  }
  if (m_reassert) {
    m_reassert = false;
    const std::string& status = m_topics.status();
    mosquitto_publish(m_mosq, nullptr, status.c_str(), int(kStatusOnline.size()),
                      kStatusOnline.data(), 1, true);
  }
  fillWindow();
  updateWriteNotifier();
  queueTakesAgain();
  tellCounts();
}

void MqttPublisher::becameConnected() {
  m_connectTimer.stop();
  m_connected = true;
  m_backoffMs = m_options.reconnectMinMs;
  if (m_everConnected) ++m_reconnects;
  m_everConnected = true;
  m_inFlight.clear();
  m_midIndex.clear();
  m_sendNext = m_queue->head();
  for (Unqueued& u : m_unqueued) u.sent = false;
  m_unqueuedMid.clear();
  m_unqueuedInFlight = 0;
  const std::string claim = runClaimPayload(m_claim);
  mosquitto_publish(m_mosq, nullptr, m_claimTopic.c_str(), int(claim.size()), claim.data(), 1,
                    true);
  const std::string& status = m_topics.status();
  mosquitto_publish(m_mosq, nullptr, status.c_str(), int(kStatusOnline.size()),
                    kStatusOnline.data(), 1, true);
  report(QString());
  emit connectedChanged(true);
}

void MqttPublisher::lost(const QString& why) {
  const bool wasConnected = m_connected;
  teardown();
  if (!wasConnected && m_options.caFile.isEmpty() && !m_addresses.empty()) {
    // Not reached at this address: the name's next one is tried at once; the connection counts
    // as failed only once every address has failed.
    const QString& tried = m_addresses[m_addressNext - 1];
    m_addressFailures << (m_addresses.size() > 1 ? QStringLiteral("%1 (%2)").arg(why, tried) : why);
    if (m_addressNext < m_addresses.size() && !m_stopping) {
      QMetaObject::invokeMethod(this, &MqttPublisher::connectToBroker, Qt::QueuedConnection);
      return;
    }
    const QString all = m_addressFailures.join(QStringLiteral(", "));
    m_addressFailures.clear();
    m_addressNext = m_addresses.size();
    if (!why.isEmpty()) {
      report(QStringLiteral("broker %1 cannot be reached: %2").arg(brokerName(), all));
    }
    scheduleReconnect();
    return;
  }
  if (wasConnected) m_addressNext = m_addresses.size();
  if (!why.isEmpty()) {
    report(wasConnected ? QStringLiteral("connection to broker %1 lost: %2").arg(brokerName(), why)
                        : QStringLiteral("broker %1 cannot be reached: %2").arg(brokerName(), why));
  }
  if (wasConnected) emit connectedChanged(false);
  scheduleReconnect();
}

void MqttPublisher::teardown() {
  m_connectTimer.stop();
  // The notifiers go before the socket they watch; later, as one may be calling us now.
  for (QSocketNotifier* notifier : {m_readNotifier.data(), m_writeNotifier.data()}) {
    if (!notifier) continue;
    notifier->setEnabled(false);
    notifier->deleteLater();
  }
  m_readNotifier.clear();
  m_writeNotifier.clear();
  if (m_mosq) {
    // A new client for every connection: no message is left inside the library to be sent
    // again beside the queue's own resending.
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
  }
  m_connected = false;
  m_checking = false;
  m_checkDone = false;
  m_reassert = false;
  m_connackSeen = false;
  m_disconnectSeen = false;
  m_loopError.clear();
  m_inFlight.clear();
  m_midIndex.clear();
  m_sendNext = m_queue->head();
  // What went around the queue and was not acknowledged goes again on the next connection.
  for (Unqueued& u : m_unqueued) u.sent = false;
  m_unqueuedMid.clear();
  m_unqueuedInFlight = 0;
}

void MqttPublisher::scheduleReconnect() {
  if (m_stopping || !m_started) return;
  // Waits the present delay, then doubles it for the next failure. With limits of 1000 and 30000
  // ms the waits run 1000, 2000, 4000, 8000, 16000, 30000 and stay there until a connection
  // succeeds.
  m_reconnectTimer.start(m_backoffMs);
  m_backoffMs = std::min(m_backoffMs * 2, m_options.reconnectMaxMs);
}

void MqttPublisher::updateWriteNotifier() {
  // A socket is writable nearly all the time, so a notifier left on with nothing to write would
  // keep the event loop spinning.
  if (m_mosq && m_writeNotifier) m_writeNotifier->setEnabled(mosquitto_want_write(m_mosq));
}

void MqttPublisher::fillWindow() {
  if (!m_connected || !m_mosq) return;
  const auto window = std::size_t(m_options.inFlightMax);
  // The whole free part of the window at once, so one acknowledgement or one batch of new
  // messages costs one read of the queue.
  while (m_inFlight.size() < window) {
    const std::vector<QueuedMessage> messages =
        m_queue->read(m_sendNext, window - m_inFlight.size());
    tellQueueNotices();
    if (messages.empty()) break;
    for (const QueuedMessage& message : messages) {
      if (message.lost > 0) {
        // Counted as dropped by the queue; taken off with the rest as they come.
        m_sendNext = message.index + message.lost;
        m_inFlight.push_back({m_sendNext - 1, true});
        continue;
      }
      int mid = 0;
      const int rc =
          mosquitto_publish(m_mosq, &mid, message.topic.c_str(), int(message.payload.size()),
                            message.payload.data(), message.qos, message.retain);
      m_sendNext = message.index + 1;
      if (rc == MOSQ_ERR_SUCCESS) {
        // QoS 0 has no answer to wait for: done once handed on.
        m_inFlight.push_back({message.index, message.qos == 0});
        if (message.qos > 0) m_midIndex[mid] = message.index;
      } else if (messageRefused(rc)) {
        // This message can never go; the rest must not wait behind it.
        ++m_unsendable;
        m_inFlight.push_back({message.index, true});
        notice(QStringLiteral("message %1 on topic \"%2\" cannot be sent (%3); it is counted as "
                              "dropped")
                   .arg(message.index)
                   .arg(QString::fromUtf8(message.topic.data(), qsizetype(message.topic.size())),
                        QString::fromUtf8(mosquitto_strerror(rc))));
      } else {
        lost(loopError(rc));
        return;
      }
    }
    acknowledge(-1);
  }
  acknowledge(-1);
  if (m_connected && m_sendNext >= m_queue->end()) sendUnqueued(window);
}

void MqttPublisher::sendUnqueued(std::size_t window) {
  // Behind everything queued, so that a retained alarm's states keep their order.
  for (Unqueued& u : m_unqueued) {
    if (m_inFlight.size() + m_unqueuedInFlight >= window) return;
    if (u.sent) continue;
    int mid = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, u.topic.c_str(), int(u.payload.size()),
                                     u.payload.data(), u.qos, u.retain);
    if (rc == MOSQ_ERR_SUCCESS) {
      u.sent = true;
      if (u.qos > 0) {
        u.mid = mid;
        m_unqueuedMid.insert(mid);
        ++m_unqueuedInFlight;
      } else {
        u.acked = true;
      }
    } else if (messageRefused(rc)) {
      ++m_unsendable;
      u.sent = u.acked = true;
      notice(QStringLiteral("a message on topic \"%1\" cannot be sent (%2); it is counted as "
                            "dropped")
                 .arg(QString::fromStdString(u.topic), QString::fromUtf8(mosquitto_strerror(rc))));
    } else {
      lost(loopError(rc));
      return;
    }
  }
  while (!m_unqueued.empty() && m_unqueued.front().acked) m_unqueued.pop_front();
}

void MqttPublisher::acknowledge(int mid) {
  if (mid >= 0 && m_unqueuedMid.erase(mid) > 0) {
    for (Unqueued& u : m_unqueued) {
      if (u.sent && !u.acked && u.mid == mid) {
        u.acked = true;
        --m_unqueuedInFlight;
        break;
      }
    }
    while (!m_unqueued.empty() && m_unqueued.front().acked) m_unqueued.pop_front();
    return;
  }
  if (mid >= 0) {
    const auto found = m_midIndex.find(mid);
    if (found == m_midIndex.end()) return;  // status or health, not from the queue
    const std::uint64_t index = found->second;
    m_midIndex.erase(found);
    const auto entry = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                                    [index](const InFlight& f) { return f.index == index; });
    if (entry != m_inFlight.end()) entry->acked = true;
  }
  // Taken off the queue only in order, so a restart never skips an unacknowledged message.
  std::uint64_t end = 0;
  while (!m_inFlight.empty() && m_inFlight.front().acked) {
    end = m_inFlight.front().index + 1;
    m_inFlight.pop_front();
  }
  if (end > 0) m_queue->acknowledgeUpTo(end);
}

void MqttPublisher::tellQueueNotices() {
  for (const QString& text : m_queue->takeNotices()) notice(text);
}

void MqttPublisher::tellCounts() {
  if (droppedCount() != m_droppedTold) {
    // Stored before the signal, so a slot that leads back here does not tell the same count twice.
    m_droppedTold = droppedCount();
    emit droppedChanged(m_droppedTold);
  }
  if (queuedCount() != m_queuedTold) {
    m_queuedTold = queuedCount();
    emit queuedChanged(m_queuedTold);
  }
}

void MqttPublisher::enqueue(const std::string& topic, const std::string& payload, int qos,
                            bool retain) {
  // Once one message went around the queue, the later ones follow it there: in order.
  const QString error =
      m_unqueued.empty() ? m_queue->append(topic, payload, qos, retain) : QString();
  if (!error.isEmpty() || !m_unqueued.empty()) keepUnqueued(error, topic, payload, qos, retain);
  if (m_batching) return;
  takeInAndSend();
}

void MqttPublisher::keepUnqueued(const QString& error, const std::string& topic,
                                 const std::string& payload, int qos, bool retain) {
  ++m_unqueuedCount;
  if (!error.isEmpty()) {
    if (!m_queueFailing) {
      m_queueFailing = true;
      ++m_queueFailures;
      // A disk on the edge of full takes one message and refuses the next: told once a
      // minute at most, with how often it failed meanwhile.
      if (!m_queueToldAge.isValid() || m_queueToldAge.elapsed() >= kQueueTellMs) {
        const QString again =
            m_queueFailures > 1
                ? QStringLiteral(" (%1 times since it was last told)").arg(m_queueFailures - 1)
                : QString();
        notice(QStringLiteral("%1; messages go to the broker directly while it is connected and "
                              "wait in memory (up to %2) while it is not%3")
                   .arg(error)
                   .arg(kUnqueuedMax)
                   .arg(again));
        m_queueToldAge.start();
        m_queueFailures = 0;
      }
    }
  }
  if (m_unqueued.size() >= kUnqueuedMax) {
    // The oldest unsent one goes, counted and told once per stretch.
    const auto oldest = std::find_if(m_unqueued.begin(), m_unqueued.end(),
                                     [](const Unqueued& u) { return !u.sent; });
    if (oldest != m_unqueued.end()) {
      m_unqueued.erase(oldest);
      if (m_unqueuedDropped++ == m_unqueuedDroppedTold) {
        notice(QStringLiteral("messages neither the disk queue nor memory can hold are dropped "
                              "(%1 kept in memory); they are counted as dropped")
                   .arg(kUnqueuedMax));
      }
    }
  }
  m_unqueued.push_back({topic, payload, qos, retain});
}

void MqttPublisher::queueTakesAgain() {
  // The queue is written again once what went around it is out.
  if (!m_queueFailing || !m_unqueued.empty()) return;
  m_queueFailing = false;
  m_unqueuedDroppedTold = m_unqueuedDropped;
}

void MqttPublisher::requeueUnqueued() {
  // While none is in flight, what waits in memory goes back to the end of the queue as far as
  // the disk takes it again: behind everything queued, as it was.
  if (m_unqueuedInFlight > 0) return;
  while (!m_unqueued.empty() && !m_unqueued.front().sent) {
    const Unqueued& u = m_unqueued.front();
    if (!m_queue->append(u.topic, u.payload, u.qos, u.retain).isEmpty()) return;
    m_unqueued.pop_front();
  }
  queueTakesAgain();
  if (m_connected) takeInAndSend();
}

void MqttPublisher::tellSyncFailure() {
  if (const QString failure = m_queue->takeSyncFailure(); !failure.isEmpty()) notice(failure);
}

void MqttPublisher::setBatching(bool on) {
  m_batching = on;
  if (!on) takeInAndSend();
}

void MqttPublisher::takeInAndSend() {
  if (m_connected) {
    fillWindow();
    updateWriteNotifier();
  }
  queueTakesAgain();
  tellCounts();
}

void MqttPublisher::publishMeasurement(std::string_view sensor, const Measurement& m,
                                       std::int64_t ms, std::uint64_t n) {
  // Not retained: a reading is an event, told apart by run and n when it is sent twice.
  enqueue(m_topics.measurement(sensor), measurementPayload(ms, m_run, n, m), 1, false);
}

void MqttPublisher::publishPrepared(const std::string& topic, const std::string& payload, int qos,
                                    bool retain) {
  enqueue(topic, payload, qos, retain);
}

void MqttPublisher::publishAlarm(std::string_view sensor, const AlarmEvent& event) {
  // Retained, so that whoever subscribes later learns the present state at once.
  enqueue(m_topics.alarm(sensor, event.kind), alarmPayload(event), 1, true);
}

void MqttPublisher::clearAlarmTopic(std::string_view sensor, AlarmKind kind) {
  // An empty retained message is how a broker is told to forget the retained one.
  enqueue(m_topics.alarm(sensor, kind), std::string(), 1, true);
}

void MqttPublisher::publishRetainedNow(std::string_view topic, std::string_view payload) {
  if (!m_connected) return;
  const std::string name(topic);
  mosquitto_publish(m_mosq, nullptr, name.c_str(), int(payload.size()), payload.data(), 1, true);
  updateWriteNotifier();
}

void MqttPublisher::publishHealth(std::string_view sensor, const HealthFigures& figures,
                                  std::int64_t ms) {
  if (!m_connected) return;
  const std::string topic = m_topics.health(sensor);
  const std::string payload = healthPayload(ms, figures, queuedCount(), droppedCount());
  // Goes past the queue at QoS 0, so it is neither counted nor sent again.
  mosquitto_publish(m_mosq, nullptr, topic.c_str(), int(payload.size()), payload.data(), 0, false);
  updateWriteNotifier();
}

void MqttPublisher::publishMeasurement(const Measurement& m, std::int64_t ms, std::uint64_t n) {
  // The address as decimal text is the topic level: 2 becomes "2".
  publishMeasurement(std::to_string(m.address), m, ms, n);
}

void MqttPublisher::publishAlarm(const AlarmEvent& event) {
  publishAlarm(std::to_string(event.address), event);
}

void MqttPublisher::publishHealth(std::uint8_t address, const HealthFigures& figures,
                                  std::int64_t ms) {
  publishHealth(std::to_string(address), figures, ms);
}

// A clean stop sends what the queue holds while the broker takes it, so that what was
// handed over just before is not left for the next start; a broker that stops answering
// costs the stop at most kSendOutMs.
void MqttPublisher::sendOut() {
  QElapsedTimer spent;
  spent.start();
  fillWindow();
  while (m_connected && queuedCount() > 0 && spent.elapsed() < kSendOutMs) {
    const int rc = mosquitto_loop(m_mosq, 50, 1);
    if (rc != MOSQ_ERR_SUCCESS || m_disconnectSeen) break;
    fillWindow();
  }
}

void MqttPublisher::stop() {
  if (!m_started) return;
  m_stopping = true;
  m_started = false;
  m_reconnectTimer.stop();
  m_miscTimer.stop();
  if (m_mosq && m_connected) sendOut();
  if (m_mosq && (m_connected || m_checking)) {
    leaveSubscriptions();
    // A goodbye the broker takes at once: the last will is only for a death. While the check
    // runs nothing was said, so nothing is taken back.
    if (m_connected) {
      const std::string& status = m_topics.status();
      mosquitto_publish(m_mosq, nullptr, status.c_str(), int(kStatusOffline.size()),
                        kStatusOffline.data(), 0, true);
    }
    mosquitto_disconnect(m_mosq);
    for (int i = 0; i < 20 && !m_disconnectSeen; ++i) {
      if (mosquitto_loop(m_mosq, 100, 1) != MOSQ_ERR_SUCCESS) break;
    }
  }
  const bool wasConnected = m_connected;
  teardown();
  requeueUnqueued();
  m_queue->sync();
  tellSyncFailure();
  if (!m_unqueued.empty()) {
    notice(QStringLiteral("%1 messages the disk queue could not take were not sent before the "
                          "stop; they are counted as dropped")
               .arg(m_unqueued.size()));
    m_unqueuedDropped += m_unqueued.size();
    m_unqueued.clear();
  }
  if (wasConnected) emit connectedChanged(false);
}

}  // namespace varendal
