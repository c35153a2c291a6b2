// station_bench: the unattended program against the anchors it is meant to cost no more
// than (a careful C reader, a pyserial reader, a C bus poller, a C publisher), each pair
// measured side by side in one run, several rounds each. Prints one markdown table of the
// rounds' median ratios and their range, and how loaded the machine was.

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <thread>

#include "bus_figures.h"
#ifdef VARENDAL_BENCH_HAS_BROKER
#include "publish_figures.h"
#endif
#ifdef VARENDAL_BENCH_HAS_PROMETHEUS
#include "page_figures.h"
#endif
#include "machine_load.h"
#include "many_lines_figures.h"
#include "median.h"
#include "process_meter.h"
#include "reader_figures.h"
#include "result_table.h"
#include "sensor_process.h"
#include "slow_call_figures.h"
#include "station_plan.h"

namespace varendal {

namespace {

const QStringList kParts = {QStringLiteral("stream"),  QStringLiteral("bus"),
                            QStringLiteral("publish"), QStringLiteral("lines16"),
                            QStringLiteral("slow"),    QStringLiteral("page")};

constexpr const char* kUsage =
    "Usage: station_bench [--seconds N] [--repeat R] [--only PARTS] [--scratch DIR] [--smoke]\n\n"
    "Measures the unattended program (varendal --headless) against the anchors of\n"
    "bench/anchors side by side and prints a markdown table of ratios, each the median of R\n"
    "rounds (default 5) with its range, and how loaded the machine was. N seconds per round\n"
    "of a comparison (default 20). PARTS, comma-separated: stream (CPU, memory, system calls\n"
    "and frames against the C and the pyserial reader), bus (against the C poller at 9600\n"
    "and 38400 baud), publish (against the C publisher at 50 and 250 messages/s), lines16\n"
    "(one station of 16 streaming lines against 16 C readers), slow (a slow name lookup and\n"
    "fdatasync, once), page (the status page open in a browser and Prometheus scraping,\n"
    "against the same station without --http, once); default all.\n"
    "--scratch DIR: keep the records, logs and strace output there (default: a temporary\n"
    "directory, removed at the end).\n"
    "--smoke: exit 1 when a row could not be measured for another reason than a missing\n"
    "tool (for the short run in ctest; the figures themselves are never judged there).\n";

struct Options {
  int seconds = 20;
  int repeat = 5;
  QStringList parts = kParts;
  // 0 means that this process is the bench itself and not a sensor child.
  std::uint32_t serveSensorBaud = 0;
  QString error;
  bool help = false;
  bool smoke = false;
  QString scratch;  // kept when given
};

Options parse(const QStringList& args) {
  Options o;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool hasValue = i + 1 < args.size();
    bool ok = true;
    if (a == QStringLiteral("--help")) {
      o.help = true;
    } else if (a == QStringLiteral("--smoke")) {
      o.smoke = true;
    } else if (a == QStringLiteral("--seconds") && hasValue) {
      o.seconds = args[++i].toInt(&ok);
      ok = ok && o.seconds >= 1;
    } else if (a == QStringLiteral("--repeat") && hasValue) {
      o.repeat = args[++i].toInt(&ok);
      ok = ok && o.repeat >= 1;
    } else if (a == QStringLiteral("--only") && hasValue) {
      o.parts = args[++i].split(u',', Qt::SkipEmptyParts);
      for (const QString& p : o.parts) ok = ok && kParts.contains(p);
    } else if (a == QStringLiteral("--scratch") && hasValue) {
      o.scratch = args[++i];
    } else if (a == QStringLiteral("--serve-sensor") && hasValue) {
      o.serveSensorBaud = args[++i].toUInt(&ok);
    } else {
      ok = false;
    }
    if (!ok) {
      o.error =
          QStringLiteral("station_bench: cannot use '%1'\nTry 'station_bench --help'.").arg(a);
      return o;
    }
  }
  return o;
}

}  // namespace

}  // namespace varendal

int main(int argc, char** argv) {
  using namespace varendal;
  QCoreApplication app(argc, argv);
  const Options options = parse(app.arguments().mid(1));
  if (!options.error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(options.error));
    return 2;
  }
  if (options.help) {
    std::printf("%s", kUsage);
    return 0;
  }
  if (options.serveSensorBaud > 0) return serveSensorChild(options.serveSensorBaud);

  QTemporaryDir scratch;
  StationPlan plan;
  plan.seconds = options.seconds;
  plan.repeat = options.repeat;
  MachineLoad load;
  plan.load = &load;
  const std::int64_t startNs = monotonicNs();
  plan.selfProgram = QCoreApplication::applicationFilePath();
  plan.scratch = options.scratch.isEmpty() ? scratch.path() : options.scratch;
  QDir().mkpath(plan.scratch);
  std::vector<ResultRow> rows;
  auto add = [&rows](const std::vector<ResultRow>& more) {
    rows.insert(rows.end(), more.begin(), more.end());
  };
  if (options.parts.contains(QStringLiteral("stream"))) add(readerRows(plan));
  if (options.parts.contains(QStringLiteral("bus"))) add(busRows(plan));
  if (options.parts.contains(QStringLiteral("publish"))) {
#ifdef VARENDAL_BENCH_HAS_BROKER
    add(publishRows(plan));
#else
    add({{QStringLiteral("publishing CPU per message"), QStringLiteral("—"),
          QStringLiteral("not measured: built without the tests' broker helpers (BUILD_TESTING)"),
          QStringLiteral("≤ 1.3×"), kSkip}});
#endif
  }
  if (options.parts.contains(QStringLiteral("lines16"))) add(manyLinesRows(plan));
  if (options.parts.contains(QStringLiteral("slow"))) add(slowCallRows(plan));
  if (options.parts.contains(QStringLiteral("page"))) {
#ifdef VARENDAL_BENCH_HAS_PROMETHEUS
    add(pageRows(plan));
#else
    add({{QStringLiteral("page: CPU with the page open"), QStringLiteral("—"),
          QStringLiteral(
              "not measured: built without the tests' Prometheus helper (BUILD_TESTING)"),
          QStringLiteral("≤ 1.1×"), kSkip}});
#endif
  }
  QTextStream(stdout)
      << QStringLiteral(
             "station_bench, %1 of each comparison, %2 s each (system calls: %3 s) after "
             "the first row and %4 s, nproc %5; the whole run took %6 min\n\n"
             "Machine: %7%8\n\n")
             .arg(roundCount(std::size_t(plan.repeat)))
             .arg(plan.seconds)
             .arg(plan.straceWindowMs() / 1000)
             .arg(plan.warmUpMs / 1000)
             .arg(std::thread::hardware_concurrency())
             .arg(double(monotonicNs() - startNs) / 60e9, 0, 'f', 1)
             .arg(load.summary(),
                  options.parts.contains(QStringLiteral("slow")) ||
                          options.parts.contains(QStringLiteral("page"))
                      ? QStringLiteral(" (slow and page, run once, are not in these windows)")
                      : QString())
      << markdownTable(rows);
  if (!options.smoke) return 0;
  for (const ResultRow& row : rows) {
    if (row.value.startsWith(QStringLiteral("not measured")) && row.verdict != kSkip) return 1;
  }
  return 0;
}
