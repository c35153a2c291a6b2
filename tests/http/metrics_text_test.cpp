#include "metrics_text.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "sample_snapshot.h"

namespace varendal {
namespace {

struct LineCase {
  const char* line;  // a whole line of the exposition
};

const LineCase kLines[] = {
    {"# HELP varendal_frames_accepted_total Frames accepted from the sensor since the start."},
    {"# TYPE varendal_frames_accepted_total counter"},
    {R"(varendal_frames_accepted_total{station="north",line="pier",sensor="pier-2"} 5000)"},
    {R"(varendal_frames_accepted_total{station="north",line="bus-a",sensor="keel"} 0)"},
    {R"(varendal_frames_check_failed_total{station="north",line="pier",sensor="pier-2"} 7)"},
    {R"(varendal_bus_polls_sent_total{station="north",line="bus-a",sensor="deck"} 1000)"},
    {R"(varendal_bus_polls_unanswered_total{station="north",line="bus-a",sensor="deck"} 200)"},
    {"# TYPE varendal_frame_age_seconds gauge"},
    {R"(varendal_frame_age_seconds{station="north",line="pier",sensor="pier-2"} 0.02)"},
    {R"(varendal_frame_age_seconds{station="north",line="bus-a",sensor="keel"} 100)"},
    {"# TYPE varendal_frames_per_second gauge"},
    {R"(varendal_frames_per_second{station="north",line="pier",sensor="pier-2"} 49.9)"},
    {R"(varendal_alarm_raised{station="north",line="pier",sensor="pier-2",kind="x"} 1)"},
    {R"(varendal_alarm_raised{station="north",line="pier",sensor="pier-2",kind="y"} 0)"},
    {R"(varendal_alarm_raised{station="north",line="bus-a",sensor="deck",kind="stale"} 1)"},
    {R"(varendal_line_up{station="north",line="bus-a"} 0)"},
    {R"(varendal_line_blocks_dropped_total{station="north",line="pier"} 2)"},
    {R"(varendal_line_bytes_dropped_total{station="north",line="pier"} 31)"},
    {R"(varendal_line_reconnects_total{station="north",line="bus-a"} 4)"},
    {R"(varendal_record_rows_written_total{station="north"} 9000)"},
    {R"(varendal_record_rows_failed_total{station="north"} 3)"},
    {R"(varendal_record_files_removed_total{station="north"} 4)"},
    {R"(varendal_record_removed_bytes_total{station="north"} 5000000123)"},
    {"# TYPE varendal_record_kept_bytes gauge"},
    {R"(varendal_record_kept_bytes{station="north"} 1073741824)"},
    {R"(varendal_mqtt_connected{station="north"} 1)"},
    {"# TYPE varendal_mqtt_queued_messages gauge"},
    {R"(varendal_mqtt_queued_messages{station="north"} 12)"},
    {R"(varendal_mqtt_dropped_messages_total{station="north"} 1)"},
    {R"(varendal_mqtt_unqueued_messages_total{station="north"} 40)"},
    {R"(varendal_mqtt_queue_sync_failures_total{station="north"} 2)"},
    {R"(varendal_start_time_seconds{station="north"} 1798106400)"},
};

// Splitting lets the test compare whole lines; a search in the full text would find a line ending
// in 500 inside one ending in 5000.
QList<QByteArray> linesOf(const QByteArray& text) { return text.split('\n'); }

TEST(MetricsText, WritesEveryFigure) {
  const QList<QByteArray> lines = linesOf(metricsText(sampleSnapshot()));
  for (const auto& c : kLines) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE(lines.contains(QByteArray(c.line)));
  }
}

TEST(MetricsText, LeavesOutWhatDoesNotApply) {
  Snapshot s = sampleSnapshot();
  s.station.recordEnabled = false;
  s.station.mqttEnabled = false;
  // The sample's order is pier, deck, keel, so the two removals take both bus sensors and with
  // them the need for poll counters.
  s.sensors.pop_back();
  s.sensors.pop_back();  // only the streaming sensor is left
  const QByteArray text = metricsText(s);
  for (const char* name :
       {"varendal_record_", "varendal_mqtt_", "varendal_bus_polls", "kind=\"tilt\""}) {
    SCOPED_TRACE(name);
    // Searches the whole text, so the HELP and TYPE lines must be gone too. The tilt alarm is not
    // watched on the pier, and must be absent rather than written as 0.
    EXPECT_FALSE(text.contains(name));
  }
  EXPECT_TRUE(text.endsWith('\n'));
}

struct EscapeCase {
  const char* value;
  const char* written;
};

TEST(MetricsText, EscapesLabelValues) {
  // The value "two\nlines" holds a real line feed, while its raw-string counterpart holds a
  // backslash and an n. Text outside ASCII passes through as UTF-8.
  const EscapeCase cases[] = {
      {"plain", "plain"},          {R"(a"b)", R"(a\"b)"},
      {R"(c:\dir)", R"(c:\\dir)"}, {"two\nlines", R"(two\nlines)"},
      {"Brücke 北", "Brücke 北"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(escapeLabelValue(QString::fromUtf8(c.value)), QByteArray(c.written));
  }
  // The same escaping seen through metricsText(): the closing brace right after the value matches
  // a series whose only label is the station.
  Snapshot s = sampleSnapshot();
  s.station.station = "a\"b\\c\nd";
  EXPECT_TRUE(metricsText(s).contains(R"({station="a\"b\\c\nd"})"));
}

TEST(MetricsText, SampleValuesAreExactAndLocaleFree) {
  // 1798106400.02 needs twelve significant digits; the usual six would turn it into 1.79811e+09.
  // NaN and +Inf are the spellings of the exposition format.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {12, "12"},
      {0.1, "0.1"},
      {49.98, "49.98"},
      {-1.5, "-1.5"},
      {1798106400.02, "1798106400.02"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(formatSampleValue(value), QByteArray(text));
  }
}

// The format's own linter: promtool, from the prometheus package.
TEST(MetricsText, PassesPromtoolCheck) {
  const QString promtool = QStandardPaths::findExecutable("promtool");
  if (promtool.isEmpty()) GTEST_SKIP() << "promtool is not installed (apt-get install prometheus)";
  // The default Snapshot checks that the text is still valid when no figures have been filled in.
  for (const Snapshot& s : {sampleSnapshot(), Snapshot{}}) {
    QProcess check;
    // Brings promtool's complaints on stderr into the readAll() of the failure message.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(promtool, {"check", "metrics"});
    ASSERT_TRUE(check.waitForStarted());
    check.write(metricsText(s));
    // promtool reads its input to the end, so without this it would keep waiting until the
    // time-out.
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
  }
}

}  // namespace
}  // namespace varendal
