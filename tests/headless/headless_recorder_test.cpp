// The headless recorder in this process, with its intervals shortened, against a virtual
// sensor on a pseudo-terminal under a link the test owns.
#include "headless_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "headless_rig.h"

namespace varendal {
namespace {

class HeadlessRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  // A recorder on port 1 = the link, speed 5, with what it printed kept.
  std::unique_ptr<HeadlessRecorder> makeRecorder(HeadlessTiming timing) {
    AppOptions options;
    options.headless = true;
    options.recordDirectory = recordDir();
    options.station = QStringLiteral("t");
    options.speed = 5;
    options.baud = 9600;
    auto recorder =
        std::make_unique<HeadlessRecorder>(options, QMap<int, QString>{{1, link()}}, timing);
    QObject::connect(recorder.get(), &HeadlessRecorder::printed,
                     [this](const QString& line) { m_printed << line; });
    return recorder;
  }
  QString link() const { return m_dir.filePath(QStringLiteral("sensor")); }
  QString recordDir() const { return m_dir.filePath(QStringLiteral("record")); }
  qsizetype printedWith(const QString& text) const {
    return std::count_if(m_printed.begin(), m_printed.end(),
                         [&](const QString& line) { return line.contains(text); });
  }

  QTemporaryDir m_dir;
  PtySensor m_sensor{SensorSettings{}, link().toStdString()};
  QStringList m_printed;
};

TEST_F(HeadlessRecorderTest, PrintsAStatusLineEveryIntervalWithTheCounts) {
  ASSERT_TRUE(m_sensor.start().ok());
  const auto recorder = makeRecorder({200, 100});
  recorder->start();
  static const QRegularExpression kStatus(QStringLiteral(
      "^status: (\\d+) frames accepted, (\\d+\\.\\d) frames/s, (\\d+) blocks dropped "
      "\\((\\d+) bytes\\), (\\d+) reconnects$"));
  const auto statusLines = [&] {
    QStringList lines;
    for (const QString& line : m_printed) {
      if (kStatus.match(line).hasMatch()) lines << line;
    }
    return lines;
  };
  // Two lines after frames came: the counts grow and the rate is that of the stream.
  ASSERT_TRUE(waitFor([&] {
    const QStringList lines = statusLines();
    return lines.size() >= 2 && kStatus.match(lines[lines.size() - 2]).captured(1).toInt() > 0;
  })) << m_printed.join(u'\n').toStdString();
  const QStringList lines = statusLines();
  const auto last = kStatus.match(lines.back());
  const auto earlier = kStatus.match(lines[lines.size() - 2]);
  EXPECT_GE(last.captured(1).toInt(), earlier.captured(1).toInt());
  // A loaded machine may give one interval no frame; frames came, so some line has a rate.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
    return kStatus.match(line).captured(2).toDouble() > 0.0;
  })) << lines.join(u'\n').toStdString();
  EXPECT_EQ(last.captured(5), QStringLiteral("0"));
  // Frames may have come after the last line was printed, never fewer than it counted.
  EXPECT_LE(last.captured(1).toULongLong(),
            recorder->session().receiveCycle().counters().framesAccepted);
}

TEST_F(HeadlessRecorderTest, APortThatWillNotOpenIsTriedAgainAndItsReasonSaidOnce) {
  const auto recorder = makeRecorder({60000, 20});
  int views = 0;
  QObject::connect(&recorder->session(), &Session::portViewChanged, [&] { ++views; });
  recorder->start();
  // Each try edits the port box and clicks the toggle, as an operator would: two views.
  ASSERT_TRUE(waitFor([&] { return views >= 10; }));
  EXPECT_EQ(printedWith(QStringLiteral("串口不存在")), 1) << m_printed.join(u'\n').toStdString();
  EXPECT_FALSE(recorder->session().port().isOpen());

  ASSERT_TRUE(m_sensor.start().ok());
  ASSERT_TRUE(waitFor([&] { return rowCount(recordDir()) >= 3; }));
  EXPECT_EQ(printedWith(QStringLiteral("串口不存在")), 1);
  EXPECT_EQ(printedWith(QStringLiteral("recording ") + link()), 1);
  recorder->stop();
  const RecordFiles record = readRecordDirectory(recordDir());
  EXPECT_EQ(record.words(),
            (std::vector<QString>{"start", "opened", "command", "command", "closed", "end"}));
}

TEST_F(HeadlessRecorderTest, AReplugIsReopenedAndTheSpeedAndStreamAskedForAgain) {
  ASSERT_TRUE(m_sensor.start().ok());
  const auto recorder = makeRecorder({60000, 100});
  recorder->start();
  ASSERT_TRUE(waitFor([&] { return rowCount(recordDir()) >= 3; }));
  m_sensor.unplug();
  ASSERT_TRUE(waitFor([&] { return printedWith(QStringLiteral("串口已断开")) == 1; }));
  // Nothing comes while the device is away: the cycle looks less often.
  ASSERT_TRUE(waitFor(
      [&] { return recorder->session().tickTimer().interval() == HeadlessTiming::kIdleTickMs; }));
  const std::uint64_t commandsBefore = m_sensor.commandsAccepted();
  const qsizetype rowsBefore = rowCount(recordDir());
  ASSERT_TRUE(m_sensor.replug().ok());
  ASSERT_TRUE(waitFor([&] { return rowCount(recordDir()) >= rowsBefore + 3; }));
  EXPECT_EQ(recorder->reconnects(), 1u);
  EXPECT_EQ(m_sensor.commandsAccepted(), commandsBefore + 2);
  EXPECT_TRUE(recorder->statusLine().endsWith(QStringLiteral(", 1 reconnects")));
  recorder->stop();

  const RecordFiles record = readRecordDirectory(recordDir());
  const std::vector<QString> words = record.words();
  const qsizetype reconnected = record.find(QStringLiteral("reconnected"));
  ASSERT_GT(reconnected, 0);
  EXPECT_EQ(words[std::size_t(reconnected - 1)], QStringLiteral("lost"));
  EXPECT_EQ(record.events[std::size_t(reconnected + 1)].detail, QStringLiteral("05"));
  EXPECT_EQ(record.events[std::size_t(reconnected + 2)].detail, QStringLiteral("A1"));
  EXPECT_EQ(record.count(QStringLiteral("command")), 4);
}

}  // namespace
}  // namespace varendal
