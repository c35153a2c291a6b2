// A station stand-in for the page's browser test: a status server on a board of four
// sensors with moving values. Told through stdin (or after a time) it mutes a sensor or
// raises an alarm on one.
//
//   status_demo [--listen ADDRESS:PORT] [--stale-s S] [--history-s S]
//               [--mute-after-ms MS --mute INDEX] [--alarm-after-ms MS --alarm INDEX]
//   stdin: "mute I", "unmute I", "alarm I KIND", "clear I KIND", "quit"
//
// Prints "listening on ADDRESS:PORT" once it listens.
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <cmath>
#include <cstdio>

#include "listen_address.h"
#include "status_board.h"
#include "status_server.h"

using namespace varendal;

namespace {

constexpr int kSensors = 4;
constexpr int kTickMs = 20;

class DemoStation {
 public:
  DemoStation(double staleS, int historyS)
      : m_board({{"pier", 2, "pier-2", SensorKind::Stream},
                 {"bus-a", 1, "deck-1", SensorKind::Bus},
                 {"bus-a", 5, "deck-5", SensorKind::Bus},
                 {"bus-a", 7, "mast-7", SensorKind::Bus}}),
        m_staleS(staleS),
        m_startMs(QDateTime::currentMSecsSinceEpoch() - historyS * 1000LL) {
    for (auto& f : m_figures) {
      f.alarmWatched = {true, true, true, true};
      f.staleLimitS = staleS;
    }
    m_lastFrameMs.fill(m_startMs);
    // As if it had run for a while already, so the curves have something to show.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (qint64 ms = m_startMs; ms < now; ms += kTickMs) feed(ms);
    m_feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_feed, &QTimer::timeout, [this] { tick(); });
    QObject::connect(&m_publish, &QTimer::timeout, [this] { publish(); });
    m_feed.start(kTickMs);
    m_publish.start(250);
    publish();
  }

  const StatusBoard& board() const { return m_board; }

  // One command line; false for one it does not know.
  bool command(const QString& line) {
    const QStringList words = line.simplified().split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) return true;
    if (words[0] == "quit") {
      QCoreApplication::quit();
      return true;
    }
    bool ok = false;
    const int index = words.value(1).toInt(&ok);
    if (!ok || index < 0 || index >= kSensors) return false;
    if (words[0] == "mute" || words[0] == "unmute") {
      m_muted[index] = words[0] == "mute";
    } else if ((words[0] == "alarm" || words[0] == "clear") && words.size() == 3) {
      const int kind = QStringList{"x", "y", "tilt", "stale"}.indexOf(words[2]);
      if (kind < 0) return false;
      m_forced[index][kind] = words[0] == "alarm";
    } else {
      return false;
    }
    publish();
    return true;
  }

 private:
  void tick() { feed(QDateTime::currentMSecsSinceEpoch()); }

  void feed(qint64 now) {
    ++m_ticks;
    const double t = (now - m_startMs) / 1000.0;
    for (int i = 0; i < kSensors; ++i) {
      const bool bus = m_board.sensor(i).kind == SensorKind::Bus;
      if (bus && (m_ticks + i) % 5 != 0) continue;  // a bus answers each address 10 times a second
      if (bus) ++m_figures[i].pollsSent;
      if (m_muted[i]) {
        if (bus) ++m_figures[i].pollsUnanswered;
        continue;
      }
      // A slow sway with a little noise, each sensor its own.
      const double noise = 0.01 * std::sin(t * 7.3 + i * 1.7);
      const double x = 0.4 * std::sin(t / (20.0 + 9 * i) + i) + 0.05 * i + noise;
      const double y = 0.3 * std::cos(t / (31.0 + 7 * i)) - 0.02 * i - noise;
      // n as a station numbers its measurements: one count over every sensor.
      ++m_rows;
      m_board.addPoint(i, now, std::round(x * 100) / 100, std::round(y * 100) / 100, m_rows);
      m_lastFrameMs[i] = now;
      ++m_figures[i].framesAccepted;
    }
  }

  void publish() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < kSensors; ++i) {
      auto& f = m_figures[i];
      f.alarmRaised = m_forced[i];
      // As the station's stale alarm: output asked, nothing for the limit.
      if (now - m_lastFrameMs[i] > m_staleS * 1000) f.alarmRaised[3] = true;
    }
    StationFigures station{"demo-station", 7,    m_startMs, true, m_rows,     0,
                           true,           true, 0,         0,    "connected"};
    m_board.setFigures(station,
                       {{"pier", "/dev/ttyUSB0", "open", true, 0, 0, 0},
                        {"bus-a", "/dev/ttyUSB1", "polling", true, 0, 0, 0}},
                       std::vector<SensorFigures>(m_figures.begin(), m_figures.end()));
  }

  StatusBoard m_board;
  double m_staleS;
  qint64 m_startMs;
  quint64 m_ticks = 0;
  quint64 m_rows = 0;
  std::array<SensorFigures, kSensors> m_figures{};
  std::array<bool, kSensors> m_muted{};
  std::array<std::array<bool, kAlarmKinds>, kSensors> m_forced{};
  std::array<qint64, kSensors> m_lastFrameMs{};
  QTimer m_feed;
  QTimer m_publish;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOptions({
      {"listen", "Where to listen.", "ADDRESS:PORT", "127.0.0.1:0"},
      {"stale-s", "Seconds without a frame that make a sensor stale.", "S", "3"},
      {"history-s", "Seconds of made-up history on the board at the start.", "S", "600"},
      {"mute", "The sensor to mute after --mute-after-ms.", "INDEX"},
      {"mute-after-ms", "When to mute it.", "MS"},
      {"alarm", "The sensor whose x alarm to raise after --alarm-after-ms.", "INDEX"},
      {"alarm-after-ms", "When to raise it.", "MS"},
  });
  parser.addHelpOption();
  parser.process(app);

  const ListenAddressParse listen = parseListenAddress(parser.value("listen"));
  if (!listen.address) {
    std::fprintf(stderr, "status_demo: %s\n", qPrintable(listen.error));
    return 2;
  }
  DemoStation station(parser.value("stale-s").toDouble(), parser.value("history-s").toInt());
  StatusServer server(station.board());
  const ServerStart started = server.start(*listen.address);
  if (!started.ok) {
    std::fprintf(stderr, "status_demo: %s\n", qPrintable(started.error));
    return 1;
  }
  ListenAddress shown = *listen.address;
  shown.port = started.port;
  std::printf("listening on %s\n", qPrintable(shown.text()));
  std::fflush(stdout);

  if (parser.isSet("mute-after-ms")) {
    const QString line = "mute " + parser.value("mute");
    QTimer::singleShot(parser.value("mute-after-ms").toInt(),
                       [&station, line] { station.command(line); });
  }
  if (parser.isSet("alarm-after-ms")) {
    const QString line = "alarm " + parser.value("alarm") + " x";
    QTimer::singleShot(parser.value("alarm-after-ms").toInt(),
                       [&station, line] { station.command(line); });
  }

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QByteArray pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char chunk[256];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      input.setEnabled(false);  // stdin closed: only the timed changes remain
      return;
    }
    pending.append(chunk, n);
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(pending.first(end));
      pending.remove(0, end + 1);
      const bool known = station.command(line);
      std::printf("%s %s\n", known ? "done" : "unknown", qPrintable(line.simplified()));
      std::fflush(stdout);
    }
  });
  return app.exec();
}
