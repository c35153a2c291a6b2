#include "metrics_text.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace varendal {

// Works on the UTF-8 bytes, which is sound because backslash, quote and line feed cannot occur
// inside a multi-byte character. A value a"b comes out as a\"b; an unescaped quote would end the
// label early and a line feed would break the sample in two.
QByteArray escapeLabelValue(const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  QByteArray escaped;
  escaped.reserve(utf8.size());
  for (char c : utf8) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// NaN and the infinities are handled first because to_chars spells them differently. For the rest
// it gives the shortest text that reads back as the same double, whatever the locale: 0.5 stays
// 0.5, and 100000 becomes 1e+05 because that is shorter. The longest such text has 24 characters,
// so the buffer suffices. to_chars adds no terminating zero, hence the length taken from
// result.ptr.
QByteArray formatSampleValue(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return QByteArray(text, static_cast<qsizetype>(result.ptr - text));
}

namespace {

using Labels = std::vector<std::pair<const char*, QString>>;

// Gathers the page in m_text. m_name is the family being written, set by family() and read by
// sample(), so sample() belongs inside the callback given to family(); called elsewhere it would
// write under the previous family's name.
class Exposition {
 public:
  // HELP and TYPE once, then each sample the body adds.
  void family(const char* name, const char* type, const char* help,
              const std::function<void()>& samples) {
    // Remembered so that the header can be taken back: it has to be written before the callback
    // runs, and only afterwards is it known whether samples followed.
    const qsizetype before = m_text.size();
    m_text += QByteArray("# HELP ") + name + ' ' + help + '\n';
    m_text += QByteArray("# TYPE ") + name + ' ' + type + '\n';
    const qsizetype header = m_text.size();
    m_name = name;
    // Runs before family() returns, which is why the callbacks below may capture locals by
    // reference.
    samples();
    // A family with no sample says nothing.
    if (m_text.size() == header) m_text.truncate(before);
  }

  // Appends one line, such as varendal_line_up{station="A",line="L1"} 1. Label names go out as
  // given, so they must already be valid; only the values are escaped.
  void sample(const Labels& labels, double value) {
    m_text += m_name;
    m_text += '{';
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) m_text += ',';
      m_text += labels[i].first;
      m_text += "=\"";
      m_text += escapeLabelValue(labels[i].second);
      m_text += '"';
    }
    m_text += "} ";
    m_text += formatSampleValue(value);
    m_text += '\n';
  }

  QByteArray text() const { return m_text; }

 private:
  QByteArray m_text;
  QByteArray m_name;
};

}  // namespace

QByteArray metricsText(const Snapshot& snapshot) {
  const StationFigures& station = snapshot.station;
  const Labels stationLabels = {{"station", station.station}};
  const auto lineLabels = [&](const LineFigures& line) {
    return Labels{{"station", station.station}, {"line", line.name}};
  };
  const auto sensorLabels = [&](const SensorStatus& sensor) {
    return Labels{
        {"station", station.station}, {"line", sensor.key.line}, {"sensor", sensor.key.name}};
  };
  const auto eachSensor = [&](const std::function<void(const SensorStatus&)>& body) {
    for (const SensorStatus& sensor : snapshot.sensors) body(sensor);
  };
  const auto eachBusSensor = [&](const std::function<void(const SensorStatus&)>& body) {
    for (const SensorStatus& sensor : snapshot.sensors) {
      if (sensor.key.kind == SensorKind::Bus) body(sensor);
    }
  };
  const auto eachLine = [&](const std::function<void(const LineFigures&)>& body) {
    for (const LineFigures& line : snapshot.lines) body(line);
  };

  Exposition out;
  out.family("varendal_start_time_seconds", "gauge",
             "When the station started, in seconds since the epoch.",
             [&] { out.sample(stationLabels, station.startMs / 1000.0); });

  out.family("varendal_frames_accepted_total", "counter",
             "Frames accepted from the sensor since the start.", [&] {
               eachSensor([&](const SensorStatus& s) {
                 out.sample(sensorLabels(s), double(s.figures.framesAccepted));
               });
             });
  out.family("varendal_frames_check_failed_total", "counter",
             "Frames from the sensor whose check failed, since the start.", [&] {
               eachSensor([&](const SensorStatus& s) {
                 out.sample(sensorLabels(s), double(s.figures.checkFailures));
               });
             });
  out.family("varendal_bus_polls_sent_total", "counter",
             "Polls sent to the sensor's address on its bus, since the start.", [&] {
               eachBusSensor([&](const SensorStatus& s) {
                 out.sample(sensorLabels(s), double(s.figures.pollsSent));
               });
             });
  out.family("varendal_bus_polls_unanswered_total", "counter",
             "Polls of the sensor's address that went unanswered, since the start.", [&] {
               eachBusSensor([&](const SensorStatus& s) {
                 out.sample(sensorLabels(s), double(s.figures.pollsUnanswered));
               });
             });
  out.family("varendal_frame_age_seconds", "gauge",
             "Seconds since the sensor's last frame (since the start while none came).", [&] {
               eachSensor([&](const SensorStatus& s) { out.sample(sensorLabels(s), s.ageS); });
             });
  out.family("varendal_frames_per_second", "gauge",
             "Frames a second from the sensor over the last 10 seconds.", [&] {
               eachSensor([&](const SensorStatus& s) { out.sample(sensorLabels(s), s.ratePerS); });
             });
  out.family("varendal_alarm_raised", "gauge",
             "1 while the sensor's alarm of this kind is raised, else 0; watched kinds only.", [&] {
               eachSensor([&](const SensorStatus& s) {
                 for (int kind = 0; kind < kAlarmKinds; ++kind) {
                   if (!s.figures.alarmWatched[kind]) continue;
                   Labels labels = sensorLabels(s);
                   labels.emplace_back("kind", QString::fromLatin1(alarmKindName(kind)));
                   out.sample(labels, s.figures.alarmRaised[kind] ? 1 : 0);
                 }
               });
             });

  out.family("varendal_line_up", "gauge", "1 while the line's port is open and read, else 0.", [&] {
    eachLine([&](const LineFigures& l) { out.sample(lineLabels(l), l.up ? 1 : 0); });
  });
  out.family(
      "varendal_line_blocks_dropped_total", "counter",
      "Blocks read on the line that held no whole frame, since the start.", [&] {
        eachLine([&](const LineFigures& l) { out.sample(lineLabels(l), double(l.blocksDropped)); });
      });
  out.family(
      "varendal_line_bytes_dropped_total", "counter",
      "Bytes read on the line outside any accepted frame, since the start.", [&] {
        eachLine([&](const LineFigures& l) { out.sample(lineLabels(l), double(l.bytesDropped)); });
      });
  out.family(
      "varendal_line_reconnects_total", "counter",
      "Times the line's port was opened again after it was lost, since the start.", [&] {
        eachLine([&](const LineFigures& l) { out.sample(lineLabels(l), double(l.reconnects)); });
      });

  if (station.recordEnabled) {
    out.family("varendal_record_rows_written_total", "counter",
               "Rows written to the measurement record since the start.",
               [&] { out.sample(stationLabels, double(station.recordRowsWritten)); });
    out.family("varendal_record_rows_failed_total", "counter",
               "Rows that could not be written to the measurement record, since the start.",
               [&] { out.sample(stationLabels, double(station.recordRowsFailed)); });
  }
  if (station.recordEnabled && station.recordRetention) {
    out.family("varendal_record_files_removed_total", "counter",
               "Old record and events files removed by the keep limits, since the start.",
               [&] { out.sample(stationLabels, double(station.recordFilesRemoved)); });
    out.family("varendal_record_removed_bytes_total", "counter",
               "Bytes of the record files removed by the keep limits, since the start.",
               [&] { out.sample(stationLabels, double(station.recordBytesRemoved)); });
    out.family("varendal_record_kept_bytes", "gauge",
               "Bytes of the station's record and events files on disk at the last look.",
               [&] { out.sample(stationLabels, double(station.recordBytesKept)); });
  }
  if (station.mqttEnabled) {
    out.family("varendal_mqtt_connected", "gauge", "1 while the MQTT broker is connected, else 0.",
               [&] { out.sample(stationLabels, station.mqttConnected ? 1 : 0); });
    out.family("varendal_mqtt_queued_messages", "gauge",
               "Messages waiting in the disk queue for the broker.",
               [&] { out.sample(stationLabels, double(station.mqttQueued)); });
    out.family("varendal_mqtt_dropped_messages_total", "counter",
               "Messages dropped from the full disk queue, since the start.",
               [&] { out.sample(stationLabels, double(station.mqttDropped)); });
    out.family("varendal_mqtt_unqueued_messages_total", "counter",
               "Messages the disk queue could not take (a full disk), sent directly or held in "
               "memory instead, since the start.",
               [&] { out.sample(stationLabels, double(station.mqttUnqueued)); });
    out.family("varendal_mqtt_queue_sync_failures_total", "counter",
               "Syncs of the disk queue's files that failed, since the start.",
               [&] { out.sample(stationLabels, double(station.mqttSyncFailures)); });
  }
  return out.text();
}

}  // namespace varendal
