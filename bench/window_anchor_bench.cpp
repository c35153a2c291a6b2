// The window against Debian's serial terminal on streams of their own, side by side.
//
//   window_anchor_bench [--seconds N] [--rounds R]
//
// Prints a markdown table of the figures; each round's figures go to stderr. Ends with 1
// when a run went wrong (a contender did not start or let go of its device).

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <cstring>

#include "sensor_process.h"
#include "window_anchor_figures.h"
#include "window_stream_child.h"

namespace {

int numberAfter(int argc, char** argv, int& i, int fallback) {
  if (i + 1 >= argc) return fallback;
  const int value = std::atoi(argv[++i]);
  return value > 0 ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  // The children: a virtual sensor, and the window streaming from one.
  if (argc == 3 && std::strcmp(argv[1], "--serve-sensor") == 0) {
    return varendal::serveSensorChild(std::uint32_t(std::strtoul(argv[2], nullptr, 10)));
  }
  if (argc >= 4 && std::strcmp(argv[1], "--window-stream") == 0) {
    return varendal::windowStreamChild(QString::fromLocal8Bit(argv[2]),
                                       QString::fromLocal8Bit(argv[3]), argc, argv);
  }
  QCoreApplication app(argc, argv);
  varendal::WindowAnchorPlan plan;
  plan.benchProgram = QCoreApplication::applicationFilePath();
  plan.modemShim = QStringLiteral(VARENDAL_PTY_MODEM_LINES);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) {
      plan.seconds = numberAfter(argc, argv, i, plan.seconds);
    } else if (std::strcmp(argv[i], "--rounds") == 0) {
      plan.rounds = numberAfter(argc, argv, i, plan.rounds);
    } else {
      std::fprintf(stderr, "usage: window_anchor_bench [--seconds N] [--rounds R]\n");
      return 2;
    }
  }
  const auto rows = varendal::windowAnchorRows(plan);
  std::printf("%s", varendal::markdownTable(rows).toUtf8().constData());
  // A run that went wrong fails; a missing tool only says so.
  for (const varendal::ResultRow& row : rows) {
    if (row.verdict == varendal::kMiss && row.value.startsWith(QStringLiteral("not measured")))
      return 1;
  }
  return 0;
}
