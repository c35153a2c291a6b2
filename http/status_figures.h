#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace varendal {

// The alarms a sensor can raise, in the figures' arrays: x, y, tilt, stale.
inline constexpr int kAlarmKinds = 4;
// "x", "y", "tilt", "stale": the words of the alarm messages and the metrics' kind label.
const char* alarmKindName(int kind);

enum class SensorKind { Stream, Bus };        // a line of its own streaming, or a polled address
const char* sensorKindName(SensorKind kind);  // "stream", "bus"

// Who a sensor is; fixed for the run, declared when the board is made.
struct SensorKey {
  QString line;  // the line's name in the station's config
  std::uint8_t address = 0;
  QString name;  // the sensor's name, unique in the station
  SensorKind kind = SensorKind::Stream;
};

// What the station counts for one sensor; counters are totals since the start.
struct SensorFigures {
  quint64 framesAccepted = 0;
  quint64 checkFailures = 0;
  quint64 pollsSent = 0;  // bus sensors only
  quint64 pollsUnanswered = 0;
  std::array<bool, kAlarmKinds> alarmRaised{};
  std::array<bool, kAlarmKinds> alarmWatched{};  // only watched kinds are shown
  double staleLimitS = 5;                        // no frame for this long greys the sensor
};

struct LineFigures {
  QString name;
  QString port;     // the device as configured
  QString state;    // the station's own word for the line, shown as given
  bool up = false;  // open and reading
  quint64 blocksDropped = 0;
  quint64 bytesDropped = 0;
  quint64 reconnects = 0;
};

struct StationFigures {
  QString station;
  qint64 run = 0;
  qint64 startMs = 0;  // UTC milliseconds since the epoch
  bool recordEnabled = false;
  quint64 recordRowsWritten = 0;
  quint64 recordRowsFailed = 0;
  bool mqttEnabled = false;
  bool mqttConnected = false;
  quint64 mqttQueued = 0;
  quint64 mqttDropped = 0;
  QString mqttState;             // the publisher's last word on the broker, shown as given
  quint64 mqttUnqueued = 0;      // sent around the disk queue, which could not take them
  quint64 mqttSyncFailures = 0;  // syncs of the queue's files that failed
  // The record's retention: its files measured, and removed past its limits.
  bool recordRetention = false;
  quint64 recordFilesRemoved = 0;
  quint64 recordBytesRemoved = 0;
  quint64 recordBytesKept = 0;
};

// One frame as the board keeps it: 32 bytes.
struct RecentPoint {
  qint64 ms = 0;  // the frame's time, UTC milliseconds
  double x = 0;   // degrees, relative zero applied
  double y = 0;
  quint64 n = 0;  // the measurement's n in the station's run, as in the record and on the broker
};

// A sensor as the server shows it: its figures and what its ring says at the snapshot's time.
struct SensorStatus {
  SensorKey key;
  SensorFigures figures;
  std::optional<RecentPoint> last;
  double ageS = 0;      // since the last frame; since the start while none came
  double ratePerS = 0;  // frames a second over the last 10 s
  bool stale() const { return ageS > figures.staleLimitS; }
};

struct Snapshot {
  qint64 nowMs = 0;
  StationFigures station;
  std::vector<LineFigures> lines;
  std::vector<SensorStatus> sensors;
};

}  // namespace varendal
