/*
 * Turns the bench's command line into one options value that says which part of the work this
 * process does. The arguments are read once from left to right, each option taking its values by
 * moving the index on, so a later option overrides an earlier one. The first bad argument ends the
 * parse with only an error text set, which the caller has to test before using the rest.
 */
#include "bench_options.h"

namespace varendal {

namespace {

// Starts from fresh defaults, so nothing parsed before the bad argument survives beside the error.
BenchOptions failed(const QString& why) {
  BenchOptions o;
  o.error = why;
  return o;
}

}  // namespace

bool wants(const BenchOptions& options, const char* part) {
  return options.parts.contains(QString::fromLatin1(part));
}

BenchOptions parseBenchOptions(const QStringList& args) {
  BenchOptions o;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // An option that lacks its value matches no branch and ends up reported as unknown.
    const bool hasValue = i + 1 < args.size();
    if (a == QStringLiteral("--quick")) {
      o.quick = true;
    } else if (a == QStringLiteral("--only") && hasValue) {
      // The default list doubles as the list of valid names, so a part added there is accepted
      // here too.
      const BenchOptions all;
      // Replaces the defaults rather than adding to them; "cpu,,record" gives two parts.
      o.parts = args[++i].split(u',', Qt::SkipEmptyParts);
      for (const QString& part : o.parts) {
        if (!all.parts.contains(part)) return failed(QStringLiteral("unknown part %1").arg(part));
      }
    } else if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
      o.help = true;
    } else if (a == QStringLiteral("--serve-sensor") && hasValue) {
      bool ok = false;
      o.role = BenchOptions::Role::Sensor;
      o.sensorBaud = args[++i].toUInt(&ok);
      if (!ok) return failed(QStringLiteral("--serve-sensor needs a baud rate"));
    } else if (a == QStringLiteral("--first-window") && hasValue) {
      const QString kind = args[++i];
      if (kind == QStringLiteral("bare")) {
        o.role = BenchOptions::Role::BareWindow;
      } else if (kind == QStringLiteral("label")) {
        o.role = BenchOptions::Role::LabelWindow;
      } else if (kind == QStringLiteral("main")) {
        o.role = BenchOptions::Role::MainWindow;
      } else {
        return failed(QStringLiteral("--first-window takes bare, label or main"));
      }
    } else if (a == QStringLiteral("--idle-child") && i + 2 < args.size()) {
      // The kind and the device are both consumed here, which is why the branch asks for two
      // further arguments.
      const QString kind = args[++i];
      if (kind == QStringLiteral("headless")) {
        o.role = BenchOptions::Role::IdleHeadless;
      } else if (kind == QStringLiteral("window")) {
        o.role = BenchOptions::Role::IdleWindow;
      } else {
        return failed(QStringLiteral("--idle-child takes headless or window"));
      }
      o.idleDevice = args[++i];
    } else if (a == QStringLiteral("--spawned-at") && hasValue) {
      bool ok = false;
      o.spawnedAtNs = args[++i].toLongLong(&ok);
      if (!ok) return failed(QStringLiteral("--spawned-at needs a monotonic time in ns"));
    } else {
      return failed(QStringLiteral("unknown option %1").arg(a));
    }
  }
  return o;
}

QString benchUsage() {
  return QStringLiteral(
      "Usage: acquisition_bench [--quick] [--only PARTS]\n"
      "Drives the virtual sensor through the serial port, the receive cycle and the window\n"
      "and prints one markdown table of ratios measured in this run.\n"
      "  --quick   3 s or 100 frames per baud x speed cell and shorter CPU phases\n"
      "            (a few minutes instead of about 15)\n");
}

}  // namespace varendal
