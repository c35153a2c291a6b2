#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace varendal {

// What one run of the bench does: the whole table, or one of the children it starts.
struct BenchOptions {
  enum class Role { Table, Sensor, BareWindow, LabelWindow, MainWindow, IdleHeadless, IdleWindow };

  Role role = Role::Table;
  bool quick = false;
  std::uint32_t sensorBaud = 0;  // Sensor
  std::int64_t spawnedAtNs = 0;  // the window roles
  QString idleDevice;            // the idle roles
  // Parts of the table to make: stream (frames kept and latency), cpu, record, startup,
  // memory.
  QStringList parts = {QStringLiteral("stream"), QStringLiteral("cpu"), QStringLiteral("record"),
                       QStringLiteral("startup"), QStringLiteral("memory")};
  bool help = false;
  QString error;  // empty when the arguments made sense
};

bool wants(const BenchOptions& options, const char* part);

BenchOptions parseBenchOptions(const QStringList& args);

QString benchUsage();

}  // namespace varendal
