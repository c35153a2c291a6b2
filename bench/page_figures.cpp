#include "page_figures.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cstdio>

#include "contender.h"
#include "event_wait.h"
#include "median.h"
#include "prometheus_server.h"
#include "record_rows.h"
#include "sim_child.h"
#include "station_launch.h"

namespace varendal {

namespace {

// The README's own bus: `--simulate --bus 1-4` at the default 9600 baud.
constexpr int kBaud = 9600;
const QString kAddresses = QStringLiteral("1-4");
constexpr int kShownWaitMs = 60000;
// The window is cut in rounds, both stations measured side by side in each; the figure is the
// median of the rounds' ratios, so a moment of the shared machine's load on one side does not
// make it.
constexpr int kRounds = 6;
const QString kFigure =
    QStringLiteral("page: CPU per 1000 rows, page open and Prometheus scraping / without --http");
const QString kTarget = QStringLiteral("≤ 1.1×");

double msPer1000(const Window& w) { return w.cpuPer(w.done) * 1e6; }

// "http://127.0.0.1:PORT/" from the station's log, once it says it.
QString pageUrl(Contender& station) {
  QString url;
  runEventLoopUntil(
      [&] {
        const auto found = QRegularExpression(QStringLiteral("status page and metrics on (\\S+/)"))
                               .match(station.process.log());
        if (found.hasMatch()) url = found.captured(1);
        return !url.isEmpty() || !station.process.isRunning();
      },
      kShownWaitMs, 50);
  return url;
}

// The page in a browser, kept open until closeViewer.
bool openViewer(QProcess& viewer, const QString& url, QString& error) {
  viewer.setProcessChannelMode(QProcess::MergedChannels);
  viewer.start(QStringLiteral(VARENDAL_DEBIAN_PYTHON3),
               {QStringLiteral(VARENDAL_PAGE_VIEWER), url});
  QString said;
  runEventLoopUntil(
      [&] {
        said += QString::fromUtf8(viewer.readAll());
        return said.contains(u'\n') || viewer.state() == QProcess::NotRunning;
      },
      kShownWaitMs, 50);
  if (said.startsWith(QStringLiteral("showing "))) return true;
  error = QStringLiteral("the page was not shown: %1").arg(said.trimmed());
  return false;
}

QString closeViewer(QProcess& viewer) {
  viewer.closeWriteChannel();
  viewer.waitForFinished(30000);
  return QString::fromUtf8(viewer.readAll()).trimmed();
}

ResultRow notMeasured(const QString& why, const QString& verdict = kMiss) {
  return {kFigure, QStringLiteral("—"), QStringLiteral("not measured: %1").arg(why), kTarget,
          verdict};
}

}  // namespace

std::vector<ResultRow> pageRows(const StationPlan& plan) {
  if (!PrometheusServer::installed()) return {notMeasured(PrometheusServer::kMissing, kSkip)};
  std::fprintf(stderr, "page: %d s ...\n", plan.seconds);
  SimChild buses[2];
  Contender shown, bare;
  shown.name = QStringLiteral("station with --http");
  bare.name = QStringLiteral("station without --http");
  Contender* both[] = {&shown, &bare};
  for (int i = 0; i < 2; ++i) {
    Contender& c = *both[i];
    const QString dir = QDir(plan.scratch).filePath(QStringLiteral("page-%1").arg(i));
    QDir().mkpath(dir);
    c.done = [dir] { return recordRows(dir); };
    const std::optional<QString> device = buses[i].start(
        QStringLiteral(VARENDAL_SIM_PROGRAM),
        {QStringLiteral("--bus"), kAddresses, QStringLiteral("--baud"), QString::number(kBaud)},
        c.error);
    if (!device) continue;
    StationLaunch launch;
    launch.device = *device;
    launch.baud = kBaud;
    launch.busAddresses = kAddresses;
    launch.recordDirectory = dir;
    if (i == 0) launch.http = QStringLiteral("127.0.0.1:0");
    if (!startStation(c.process, launch, QDir(dir).filePath(QStringLiteral("log.txt"))))
      c.error = c.process.error();
  }
  std::vector<Contender*> all(std::begin(both), std::end(both));
  awaitFirstWork(all, plan.firstWorkMs);
  for (const Contender* c : both) {
    if (!c->error.isEmpty()) {
      finish(all);
      return {notMeasured(c->error)};
    }
  }

  const QString url = pageUrl(shown);
  if (url.isEmpty()) {
    finish(all);
    return {notMeasured(QStringLiteral("the station told no page: %1").arg(logTail(shown)))};
  }
  const QString promDir = QDir(plan.scratch).filePath(QStringLiteral("page-prometheus"));
  QDir().mkpath(promDir);
  PrometheusServer prometheus(promDir);
  QProcess viewer;
  QString error;
  if (!prometheus.start(quint16(QUrl(url).port()))) {
    finish(all);
    return {notMeasured(QStringLiteral("prometheus did not start: %1").arg(prometheus.log()))};
  }
  if (!openViewer(viewer, url, error)) {
    closeViewer(viewer);
    finish(all);
    return {notMeasured(error, viewer.exitCode() == 77 ? kSkip : kMiss)};
  }
  runEventLoopFor(plan.warmUpMs);
  std::vector<Window> w(2);
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<Window> r = measureSideBySide(all, std::max(plan.windowMs() / kRounds, 500),
                                                    std::nullopt, plan.scratch);
    if (r[0].done > 0 && r[1].done > 0 && msPer1000(r[1]) > 0)
      ratios.push_back(msPer1000(r[0]) / msPer1000(r[1]));
    for (int i = 0; i < 2; ++i) {
      w[i].seconds += r[i].seconds;
      w[i].cpuSeconds += r[i].cpuSeconds;
      w[i].done += r[i].done;
    }
  }
  const auto scraped =
      prometheus.query(QStringLiteral("sum(count_over_time(varendal_frames_accepted_total[%1s]))")
                           .arg(plan.seconds + 5));
  const QString asked = closeViewer(viewer);
  prometheus.stop();
  finish(all);

  QString samples = QStringLiteral("?");
  if (scraped) {
    const QJsonArray result = scraped->value(QStringLiteral("result")).toArray();
    if (!result.isEmpty())
      samples = result[0].toObject().value(QStringLiteral("value")).toArray().at(1).toString();
  }
  const double whole = msPer1000(w[1]) > 0 ? msPer1000(w[0]) / msPer1000(w[1]) : 0;
  const double ratio = median(ratios);
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  const QString condition =
      QStringLiteral(
          "varendal --headless --bus %1 at %2 baud on varendal-sim each, side by side for %3 s "
          "in %4 rounds; one with --http, its page open in headless Chromium (%5) and "
          "Prometheus scraping /metrics every second (%6 frame-counter samples)")
          .arg(kAddresses)
          .arg(kBaud)
          .arg(w[0].seconds, 0, 'f', 1)
          .arg(kRounds)
          .arg(asked, samples);
  if (ratios.empty()) return {notMeasured(QStringLiteral("no round had rows on both sides"))};
  return {{kFigure, condition,
           QStringLiteral("%1× median of the rounds (%2–%3); over the whole window %4× (%5 vs "
                          "%6 ms per 1000 rows; %7 vs %8 rows)")
               .arg(ratio, 0, 'f', 3)
               .arg(*low, 0, 'f', 3)
               .arg(*high, 0, 'f', 3)
               .arg(whole, 0, 'f', 3)
               .arg(msPer1000(w[0]), 0, 'f', 1)
               .arg(msPer1000(w[1]), 0, 'f', 1)
               .arg(w[0].done)
               .arg(w[1].done),
           kTarget, verdictOf(ratio > 0 && ratio <= 1.1)}};
}

}  // namespace varendal
