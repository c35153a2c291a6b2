/*
 * Runs one station against a virtual sensor, with getaddrinfo and fdatasync slowed by a preloaded
 * library, and turns that run into two rows: the largest gap between event loop waits, and the
 * frames recorded out of those sent. The steps depend on their order: sensor, station on the
 * sensor's device path, first work and warm-up, the window under strace, then the ending that
 * supplies the counts. An error kept in the station replaces both rows with a single one that
 * gives the reason.
 */
#include "slow_call_figures.h"

#include <QDir>
#include <cstdio>

#include "contender.h"
#include "event_wait.h"
#include "record_rows.h"
#include "station_launch.h"

namespace varendal {

namespace {
// Both delays reach the station through its environment and are printed in the condition, but the
// two figure names spell them out as "3 s" and "300 ms", so a change here has to be made there
// too.
constexpr int kLookupMs = 3000;
constexpr int kSyncMs = 300;
}  // namespace

std::vector<ResultRow> slowCallRows(const StationPlan& plan) {
  std::fprintf(stderr, "slow name lookup and fdatasync: %d s ...\n", plan.seconds);
  const QString figureGap = QStringLiteral(
      "receive timer's largest gap, with a name lookup of 3 s and an fdatasync of 300 ms");
  const QString figureKept =
      QStringLiteral("frames kept, with a name lookup of 3 s and an fdatasync of 300 ms");
  if (!StraceWatch::installed()) {
    // kSkip marks a missing tool, which the --smoke run of station_bench accepts although the
    // value begins with "not measured".
    return {{figureGap, QStringLiteral("—"),
             QStringLiteral("not measured: strace is not installed (scripts/setup)"),
             QStringLiteral("none set"), kSkip}};
  }
  Contender station;
  station.name = QStringLiteral("station");
  const QString dir = QDir(plan.scratch).filePath(QStringLiteral("slow"));
  QDir().mkpath(dir);
  // The lambda holds its own copy of the directory name and counts the recorded rows anew whenever
  // it is called.
  station.done = [dir] { return recordRows(dir); };
  station.source = startSensorSource(plan.selfProgram, 9600, station.error);
  if (station.source) {
    // ".invalid" never resolves; the library answers it itself, so no query leaves the machine.
    StationLaunch launch;
    launch.device = station.source->devicePath();
    launch.speed = 5;
    launch.recordDirectory = dir;
    launch.mqtt = QStringLiteral("slow.invalid:1883");
    const QStringList environment = {
        QStringLiteral("LD_PRELOAD=%1").arg(QStringLiteral(VARENDAL_SLOW_CALLS)),
        QStringLiteral("VARENDAL_SLOW_GETADDRINFO_MS=%1").arg(kLookupMs),
        QStringLiteral("VARENDAL_SLOW_FDATASYNC_MS=%1").arg(kSyncMs)};
    // A failed start does not return here: the reason is stored and reported once finish has run.
    if (!startStation(station.process, launch, QDir(dir).filePath(QStringLiteral("log.txt")),
                      environment)) {
      station.error = station.process.error();
    }
  }
  std::vector<Contender*> all = {&station};
  awaitFirstWork(all, plan.firstWorkMs);
  runEventLoopFor(plan.warmUpMs);
  const std::vector<Window> w =
      measureSideBySide(all, plan.windowMs(), StraceWatch::Mode::LoopWaits, plan.scratch);
  // Without an strace object there are no gaps, and the first row then says that the output could
  // not be read.
  const std::optional<StraceWatch::LoopGaps> gaps =
      station.strace ? station.strace->loopGaps() : std::nullopt;
  const std::vector<Ending> end = finish(all);
  if (!station.error.isEmpty()) {
    // Unlike the kSkip row above, this kInfo row makes a --smoke run exit with 1.
    return {{figureGap, QStringLiteral("—"), QStringLiteral("not measured: %1").arg(station.error),
             QStringLiteral("none set"), kInfo}};
  }
  const QString condition =
      QStringLiteral(
          "9600 baud × speed 5 (50 frames/s), --record DIR --mqtt slow.invalid:1883, "
          "bench/anchors/slow_calls.so preloaded (getaddrinfo %1 ms, fdatasync %2 ms)")
          .arg(kLookupMs)
          .arg(kSyncMs);
  // At least one frame must have been sent, so 0 of 0 does not count as kept; 499 recorded of 500
  // sent does not either.
  const bool kept =
      end[0].framesSent && *end[0].framesSent > 0 && end[0].done == *end[0].framesSent;
  return {
      {figureGap,
       condition + QStringLiteral("; strace -f -ttt attached for %1 s: the longest time between "
                                  "two entries of the main thread into poll/ppoll, the attach "
                                  "and the detach counting as entries (the event loop's wait; "
                                  "its 3 ms receive timer cannot fire in between)")
                       .arg(w[0].seconds, 0, 'f', 1),
       gaps ? QStringLiteral("%1 ms largest; %2 gaps over 100 ms among %3 waits")
                  .arg(gaps->largestMs, 0, 'f', 0)
                  .arg(gaps->over100Ms)
                  .arg(gaps->waits)
            : QStringLiteral("not measured: strace's output could not be read"),
       QStringLiteral("none set"), kInfo},
      {figureKept, condition + QStringLiteral("; whole run, stream stopped with a single output"),
       QStringLiteral("%1/%2 recorded")
           .arg(end[0].done)
           .arg(end[0].framesSent ? QString::number(*end[0].framesSent) : QStringLiteral("?")),
       QStringLiteral("all"), verdictOf(kept)}};
}

}  // namespace varendal
