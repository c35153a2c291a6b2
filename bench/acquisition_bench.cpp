// acquisition_bench: drives the virtual sensor through the real serial port, receive cycle
// and window, and prints one markdown table of ratios measured in the same run.

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <vector>

#include "bench_options.h"
#include "cpu_figures.h"
#include "memory_figure.h"
#include "record_figures.h"
#include "result_table.h"
#include "sensor_process.h"
#include "startup_figures.h"
#include "stream_figures.h"
#include "window_child.h"

namespace varendal {

namespace {

struct RunPlan {
  CellLimits cells;
  CpuLimits cpu;
  RecordLimits record;
  int startupRepeats = 5;
  QString description;
};

RunPlan planFor(bool quick) {
  if (quick) {
    return {{3000, 100, 0},
            {3000, 1000, 6},
            {1500, 4, 1000, 6},
            3,
            QStringLiteral("quick run: 3 s or 100 frames per cell (a full line does not reach "
                           "the read bound), idle CPU 6 rounds of 1 s a side, record cost 4 "
                           "rounds of 1.5 s a side, 3 start-ups each")};
  }
  // 90 s of a full line at 1200 baud are 10 800 bytes: past the 4096-byte bound twice.
  return {{20000, 1000, 90000},
          {20000, 2000, 10},
          {5000, 6, 2000, 10},
          5,
          QStringLiteral("full run: 20 s or 1000 frames per cell (a full line: 90 s or 1000 "
                         "frames), idle CPU 10 rounds of 2 s a side, record cost 6 rounds of 5 s "
                         "a side, 5 start-ups each")};
}

void append(std::vector<ResultRow>& rows, const std::vector<ResultRow>& more) {
  rows.insert(rows.end(), more.begin(), more.end());
}

int runTable(const BenchOptions& options, int argc, char** argv) {
  // Every figure is taken without a display, so runs on different machines compare.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The window figure shows and destroys a window; that must not end later event loops.
  app.setQuitOnLastWindowClosed(false);
  const QString self = QCoreApplication::applicationFilePath();
  const RunPlan plan = planFor(options.quick);

  // Shortest first; the table keeps the order of the figures.
  std::vector<ResultRow> memory, startup, cpu, record, kept, latency;
  if (wants(options, "memory")) memory.push_back(memoryGrowthRow());
  if (wants(options, "startup")) startup = startupRows(self, plan.startupRepeats);
  if (wants(options, "cpu")) cpu = cpuRows(self, plan.cpu);
  if (wants(options, "record")) record = recordRows(self, plan.record);
  if (wants(options, "stream")) {
    const std::vector<CellResult> cells = runAllCells(plan.cells);
    kept = framesKeptRows(cells);
    latency = latencyRows(cells);
  }

  std::vector<ResultRow> rows;
  for (const auto* part : {&kept, &cpu, &record, &latency, &startup, &memory}) append(rows, *part);
  std::printf("acquisition_bench, %s; 1 tick = %d ms\n\n%s", qPrintable(plan.description), 3,
              markdownTable(rows).toUtf8().constData());
  return 0;
}

}  // namespace

}  // namespace varendal

int main(int argc, char** argv) {
  using namespace varendal;
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const BenchOptions options = parseBenchOptions(args);
  if (!options.error.isEmpty()) {
    std::fprintf(stderr, "acquisition_bench: %s\n%s", qPrintable(options.error),
                 qPrintable(benchUsage()));
    return 2;
  }
  if (options.help) {
    std::printf("%s", qPrintable(benchUsage()));
    return 0;
  }
  switch (options.role) {
    case BenchOptions::Role::Sensor:
      return serveSensorChild(options.sensorBaud);
    case BenchOptions::Role::BareWindow:
      return firstWindowChild(WindowKind::Bare, options.spawnedAtNs, argc, argv);
    case BenchOptions::Role::LabelWindow:
      return firstWindowChild(WindowKind::Label, options.spawnedAtNs, argc, argv);
    case BenchOptions::Role::MainWindow:
      return firstWindowChild(WindowKind::Main, options.spawnedAtNs, argc, argv);
    case BenchOptions::Role::IdleHeadless:
      return idleRecorderChild(true, options.idleDevice, argc, argv);
    case BenchOptions::Role::IdleWindow:
      return idleRecorderChild(false, options.idleDevice, argc, argv);
    case BenchOptions::Role::Table:
      break;
  }
  return runTable(options, argc, argv);
}
