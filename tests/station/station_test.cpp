// Whole stations on fake serial lines on Qt's event loop, with their intervals shortened: a
// streaming sensor, a bus, and both at once. The fakes answer at once and a streaming device
// sends while its port is open, so every wait is for what the station wrote or said.
#include "station.h"
#include "station_alarms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <map>
#include <set>

#include "bus_line.h"
#include "fake_broker_link.h"
#include "fake_serial_lines.h"
#include "record_files.h"
#include "record_writer.h"
#include "run_id.h"
#include "station_record.h"
#include "stderr_text.h"
#include "stream_line.h"
#include "wait_for.h"

namespace varendal {
namespace {

// Runs whole stations against scripted serial devices held in memory and checks what they print,
// record and publish. A station gets its ports from the fixture's FakeSerialLines; the device
// classes register a responder on the same object, see what the station writes, send frames back
// and keep a decoded copy of each. Tests build a station, start it, wait on the event loop for a
// visible result, stop it, then compare the record read from disk with those copies. The
// responders, the port factory and the printed-line hook all point at the devices or the fixture,
// so a station has to be destroyed before them. The record's closing events are there only after
// the stop.
Measurement decoded(const ByteBlock& frame) {
  return decodeMeasurement(
      std::span<const std::uint8_t, kMeasurementFrameSize>(frame.data(), kMeasurementFrameSize));
}

// A sensor on a fake device that streams once continuous output is asked: a frame every 5 ms,
// each with angles of its own, kept as sent. Unplugged, it forgets what it was asked.
class StreamingDevice {
 public:
  // The timer runs from construction on, plugged or not; send() does nothing until the station has
  // the port open and has asked for the stream. The timer is a member, so its connection ends with
  // the device that the callback points to.
  StreamingDevice(FakeSerialLines& lines, QString path, std::uint8_t address)
      : m_lines(lines), m_path(std::move(path)), m_address(address) {
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { send(); });
    m_timer.start();
  }
  void plug() {
    // The responder holds a pointer to this device and stays with the fake lines, so the device
    // has to outlive any station that may still write to the path.
    m_lines.addDevice(m_path, [this](const ByteBlock& written, int) {
      // The whole frame is compared, address included, so a speed command or a command to another
      // address starts nothing. No write gets an acknowledgement: the empty block is the reply
      // even to the command that starts the stream.
      if (written == buildCommandFrame(m_address, code::kContinuousOutput)) m_streaming = true;
      return ByteBlock{};
    });
  }
  void unplug() {
    // Cleared so that a replugged device stays silent until it is asked again. Without this,
    // frames would flow after a replug even if the station forgot to repeat its command.
    m_streaming = false;
    m_lines.unplug(m_path);
  }
  // The list runs on across unplug and replug, so rows from both sides of a loss can be checked
  // against one sequence.
  const std::vector<Measurement>& sent() const { return m_sent; }

 private:
  void send() {
    FakeSerialPort* port = m_lines.openPort(m_path);
    if (!port || !m_streaming) return;
    // The frame's index becomes its angles, which makes neighbouring frames differ. The remainder
    // keeps both n and -n inside 16 bits: frame 29999 has x = 29999, and frame 30000 starts again
    // at 0, after about 150 s of streaming at 5 ms a frame.
    const std::int16_t n = std::int16_t(m_sent.size() % 30000);
    const ByteBlock frame = measurementFrame(m_address, n, std::int16_t(-n));
    // Kept before it is delivered, because the station handles the bytes inside receive(): by the
    // time a row exists, its frame is already in the list.
    m_sent.push_back(decoded(frame));
    port->receive(frame);
  }

  FakeSerialLines& m_lines;
  QString m_path;
  std::uint8_t m_address;
  QTimer m_timer;
  bool m_streaming = false;
  std::vector<Measurement> m_sent;
};

// Sensors on a fake bus device, each answering a single-output command to its address with a
// frame of its own at once, unless muted.
class BusDevice {
 public:
  BusDevice(FakeSerialLines& lines, QString path, std::vector<std::uint8_t> addresses)
      : m_lines(lines), m_path(std::move(path)), m_addresses(std::move(addresses)) {}
  void plug() {
    // The same lifetime rule holds as for the streaming device. There is no timer here: a frame
    // leaves only as the reply to a write, so polling alone sets the rate.
    m_lines.addDevice(m_path, [this](const ByteBlock& written, int) -> ByteBlock {
      const std::optional<std::uint8_t> address = probedAddress(written);
      // An empty reply stands for silence. A write that is no probe, a muted address and an
      // address not on this bus all look the same to the station, and none of them adds to the
      // sent list.
      if (!address || m_muted.contains(*address) ||
          std::find(m_addresses.begin(), m_addresses.end(), *address) == m_addresses.end())
        return {};
      std::vector<Measurement>& sent = m_sent[*address];
      // The x value carries the address and the index, y the index alone: sensor 2's sixth frame
      // has n = 5, so x = 205 and y = -5. With n below 300, even address 255 gives at most 25799,
      // which fits 16 bits. The angles repeat after 300 frames from one sensor.
      const std::int16_t n = std::int16_t(sent.size() % 300);
      const ByteBlock frame =
          measurementFrame(*address, std::int16_t(100 * *address + n), std::int16_t(-n));
      sent.push_back(decoded(frame));
      return frame;
    });
  }
  void unplug() { m_lines.unplug(m_path); }
  // Lasts for the life of the device; unplugging and plugging in again does not lift it.
  void mute(std::uint8_t address) { m_muted.insert(address); }
  // Asking for an address that has sent nothing makes an empty list for it, so the reference is
  // valid for any address.
  const std::vector<Measurement>& sentBy(std::uint8_t address) { return m_sent[address]; }

 private:
  FakeSerialLines& m_lines;
  QString m_path;
  std::vector<std::uint8_t> m_addresses;
  std::set<std::uint8_t> m_muted;
  std::map<std::uint8_t, std::vector<Measurement>> m_sent;
};

// The address has to match that of the StreamingDevice on the port, which compares whole command
// frames. The tests see speed 5 again as the kSpeed5 command and as 9600 baud in the printed line.
LineConfig streamLine(const char* name, const char* port) {
  LineConfig line;
  line.name = QString::fromLatin1(name);
  line.port = QString::fromLatin1(port);
  line.speed = 5;
  line.address = 2;
  return line;
}

// Takes the addresses to poll. They are set apart from those the fake bus answers for, so a test
// has to give both the same list unless it wants a silent sensor.
LineConfig busLine(const char* name, const char* port, std::vector<std::uint8_t> addresses) {
  LineConfig line;
  line.name = QString::fromLatin1(name);
  line.port = QString::fromLatin1(port);
  line.kind = LineConfig::Kind::Bus;
  line.bus = std::move(addresses);
  return line;
}

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  // A station "t" recording into the test's directory, its retries every 20 ms.
  std::unique_ptr<Station> makeStation(std::vector<LineConfig> lines, int statusMs = 60000,
                                       Station::BrokerFactory makeBroker = {}) {
    StationConfig config;
    config.name = QStringLiteral("t");
    config.recordDirectory = recordDir();
    config.statusIntervalMs = statusMs;
    config.recordRetention = m_retention;
    config.lines = std::move(lines);
    config.publish = bool(makeBroker);
    auto station = std::make_unique<Station>(
        std::move(config),
        [this] {
          ++m_portsMade;
          return m_lines.makePort();
        },
        Station::DeviceNamer{}, std::move(makeBroker), StationTiming{60000, 20, 20});
    QObject::connect(station.get(), &Station::printed,
                     [this](const QString& line, const SaidAbout& about) {
                       m_printed << line;
                       m_about.push_back(about);
                     });
    return station;
  }
  QString recordDir() const { return m_dir.filePath(QStringLiteral("record")); }
  qsizetype printed(const QString& line) const { return m_printed.count(line); }
  qsizetype printedWith(const QString& text) const {
    return std::count_if(m_printed.begin(), m_printed.end(),
                         [&](const QString& line) { return line.contains(text); });
  }
  std::string said() const { return m_printed.join(u'\n').toStdString(); }
  std::map<int, std::vector<RecordRow>> rowsByAddress() const {
    std::map<int, std::vector<RecordRow>> rows;
    for (const RecordRow& row : readRecordDirectory(recordDir()).rows)
      rows[row.measurement.address].push_back(row);
    return rows;
  }
  bool everyAddressHasRows(const std::vector<std::uint8_t>& addresses, std::size_t atLeast) {
    const auto rows = rowsByAddress();
    for (const std::uint8_t a : addresses) {
      const auto found = rows.find(a);
      if (found == rows.end() || found->second.size() < atLeast) return false;
    }
    return true;
  }

  QTemporaryDir m_dir;
  FakeSerialLines m_lines;
  int m_portsMade = 0;
  QStringList m_printed;
  std::vector<SaidAbout> m_about;  // for each printed line
  RecordRetention m_retention;
};

// True when every row is a sent frame, each later than the one before: frames may be missing
// but none is made up, doubled or out of order.
bool rowsInSentOrder(const std::vector<RecordRow>& rows, const std::vector<Measurement>& sent) {
  return inSentOrder(rows, sent);
}

// The numbers 1 to the count, once each.
bool numberedOnce(const std::vector<RecordRow>& rows) {
  // Compares position with number, so the rows also have to be read back in ascending order:
  // numbers 1, 2, 4 fail at the third row. An empty record passes, which is why callers first wait
  // for rows or check for them separately.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].n != i + 1) return false;
  return true;
}

class StationStreamTest : public StationTest {
 protected:
  // Built unplugged; each test decides whether the device is there before the station starts,
  // appears later or never comes.
  StreamingDevice m_sensor{m_lines, QStringLiteral("/dev/east"), 2};
};

TEST_F(StationStreamTest, PrintsAStatusLineEveryIntervalWithTheCounts) {
  m_sensor.plug();
  const auto station = makeStation({streamLine("east", "/dev/east")}, 200);
  ASSERT_EQ(station->start(), std::nullopt);
  static const QRegularExpression kStatus(QStringLiteral(
      "^status: (\\d+) frames accepted, (\\d+\\.\\d) frames/s, (\\d+) blocks dropped "
      "\\((\\d+) bytes\\), (\\d+) reconnects$"));
  const auto statusLines = [&] {
    QStringList lines;
    for (const QString& line : m_printed)
      if (kStatus.match(line).hasMatch()) lines << line;
    return lines;
  };
  // Two lines after frames came: the counts grow and the rate is that of the stream.
  ASSERT_TRUE(waitFor([&] {
    const QStringList lines = statusLines();
    return lines.size() >= 2 && kStatus.match(lines[lines.size() - 2]).captured(1).toInt() > 0;
  })) << said();
  const QStringList lines = statusLines();
  const auto last = kStatus.match(lines.back());
  const auto earlier = kStatus.match(lines[lines.size() - 2]);
  EXPECT_GE(last.captured(1).toInt(), earlier.captured(1).toInt());
  // A loaded machine may give one interval no frame; frames came, so some line has a rate.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
    return kStatus.match(line).captured(2).toDouble() > 0.0;
  })) << lines.join(u'\n').toStdString();
  EXPECT_EQ(last.captured(3), QStringLiteral("0"));
  EXPECT_EQ(last.captured(5), QStringLiteral("0"));
  // Frames may have come after the last line was printed, never fewer than it counted.
  EXPECT_LE(last.captured(1).toULongLong(), station->line(0).sensorFigures(2).framesAccepted);
  // The last status goes out as the station stops.
  const qsizetype before = statusLines().size();
  station->stop();
  EXPECT_EQ(statusLines().size(), before + 1);
}

TEST_F(StationStreamTest, APortThatWillNotOpenIsTriedAgainAndItsReasonSaidOnce) {
  const auto station = makeStation({streamLine("east", "/dev/east")});
  ASSERT_EQ(station->start(), std::nullopt);
  // Waits for ports made and not for text, because the point is that repeated tries print nothing
  // more. With retries 20 ms apart, five ports mean that the first failure was followed by several
  // others.
  ASSERT_TRUE(waitFor([&] { return m_portsMade >= 5; }));
  const QString reason = QStringLiteral("/dev/east: no such port: /dev/east") +
                         windowWords(QStringLiteral("串口不存在")) +
                         QStringLiteral("; trying again every 0.02 s");
  EXPECT_EQ(printed(reason), 1) << said();
  // A port that has never opened is "waiting"; one that was open and went away is "lost", as the
  // replug test expects.
  EXPECT_EQ(station->line(0).figures().state, QStringLiteral("waiting"));

  m_sensor.plug();
  ASSERT_TRUE(waitFor([&] { return readRecordDirectory(recordDir()).rows.size() >= 3; }));
  EXPECT_EQ(printed(reason), 1);
  EXPECT_EQ(printed(QStringLiteral("reading /dev/east at 9600 baud")), 1) << said();
  station->stop();
  const RecordFiles record = readRecordDirectory(recordDir());
  // Neither "lost" nor "reconnected" appears, as the failed tries came before the first open. The
  // two commands are the speed and the request for the stream.
  EXPECT_EQ(record.words(),
            (std::vector<QString>{"start", "opened", "command", "command", "closed", "end"}));
  EXPECT_TRUE(rowsInSentOrder(record.rows, m_sensor.sent()));
  EXPECT_TRUE(numberedOnce(record.rows));
}

// A journal sorts what a station tells by these: `journalctl -p warning` must show a port
// that will not open and a lost one, and not the status lines.
TEST_F(StationStreamTest, EachToldLineCarriesItsPriorityItsLineAndItsSensor) {
  const auto station = makeStation({streamLine("east", "/dev/east")}, 100);
  ASSERT_EQ(station->start(), std::nullopt);
  ASSERT_TRUE(waitFor([&] { return printedWith(QStringLiteral("trying again")) == 1; }));
  m_sensor.plug();
  ASSERT_TRUE(waitFor([&] { return printedWith(QStringLiteral("reading /dev/east")) == 1; }));
  m_sensor.unplug();
  ASSERT_TRUE(waitFor([&] { return printedWith(QStringLiteral("/dev/east lost")) == 1; }));
  m_sensor.plug();
  ASSERT_TRUE(waitFor([&] { return printedWith(QStringLiteral("/dev/east reconnected")) == 1; }));
  ASSERT_TRUE(waitFor([&] { return printedWith(QStringLiteral("status: ")) >= 1; }));
  station->stop();

  const struct {
    const char* words;
    Said level;
    bool ofTheLine;
  } kCases[] = {
      {"trying again", Said::Error, true},     {"reading /dev/east", Said::Notice, true},
      {"/dev/east lost", Said::Warning, true}, {"/dev/east reconnected", Said::Notice, true},
      {"status: ", Said::Info, false},
  };
  for (const auto& c : kCases) {
    for (qsizetype i = 0; i < m_printed.size(); ++i) {
      if (!m_printed[i].contains(QString::fromLatin1(c.words))) continue;
      const SaidAbout& about = m_about[std::size_t(i)];
      EXPECT_EQ(about.level, c.level) << m_printed[i].toStdString();
      EXPECT_EQ(about.line, c.ofTheLine ? QStringLiteral("east") : QString()) << c.words;
      EXPECT_EQ(about.sensor, c.ofTheLine ? QStringLiteral("2") : QString()) << c.words;
    }
  }
}

TEST_F(StationStreamTest, KeepsTheDaysItIsGivenAndTellsEachRemovalInItsEvents) {
  const QString old = QDir(recordDir()).filePath(QStringLiteral("varendal-t-2020-01-01.csv"));
  ASSERT_TRUE(QDir().mkpath(recordDir()));
  QFile file(old);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(500, 'x'));
  file.close();
  m_retention.keepDays = 7;
  m_sensor.plug();
  const auto station = makeStation({streamLine("east", "/dev/east")});
  ASSERT_EQ(station->start(), std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(old); }));
  // Told within the writer's next sync.
  ASSERT_TRUE(waitFor(
      [&] { return readRecordDirectory(recordDir()).count(QStringLiteral("removed")) == 1; }));
  const auto figures = station->sinks().record()->writer().retentionFigures();
  ASSERT_TRUE(figures);
  EXPECT_EQ(figures->filesRemoved, 1u);
  EXPECT_EQ(figures->bytesRemoved, 500u);
  station->stop();
  const RecordFiles record = readRecordDirectory(recordDir());
  const qsizetype removed = record.find(QStringLiteral("removed"));
  ASSERT_GE(removed, 0);
  EXPECT_EQ(record.events[std::size_t(removed)].detail,
            QStringLiteral("varendal-t-2020-01-01.csv (500 bytes): older than 7 days"));
}

TEST_F(StationStreamTest, AReplugIsReopenedAndTheSpeedAndStreamAskedForAgain) {
  m_sensor.plug();
  const auto station = makeStation({streamLine("east", "/dev/east")});
  ASSERT_EQ(station->start(), std::nullopt);
  ASSERT_TRUE(waitFor([&] { return readRecordDirectory(recordDir()).rows.size() >= 3; }));
  m_sensor.unplug();
  const QString lost = QStringLiteral("/dev/east lost") +
                       windowWords(QStringLiteral("串口已断开")) +
                       QStringLiteral("; waiting for it to come back");
  // The loss has to be noticed before the device returns. Plugged in again too soon, it could
  // leave the station with nothing to report.
  ASSERT_TRUE(waitFor([&] { return printed(lost) == 1; })) << said();
  EXPECT_EQ(station->line(0).figures().state, QStringLiteral("lost"));
  // Taken after the loss and before the replug, so what is written from here on belongs to the
  // second opening alone.
  const std::size_t writesBefore = m_lines.writes.size();
  const std::size_t rowsBefore = readRecordDirectory(recordDir()).rows.size();
  m_sensor.plug();
  ASSERT_TRUE(
      waitFor([&] { return readRecordDirectory(recordDir()).rows.size() >= rowsBefore + 3; }));
  EXPECT_EQ(station->line(0).figures().reconnects, 1u);
  EXPECT_EQ(
      printed(QStringLiteral("/dev/east reconnected") + windowWords(QStringLiteral("串口已重连"))),
      1)
      << said();
  // The speed first, as a replugged sensor may have forgotten it, then the stream.
  std::vector<ByteBlock> asked;
  for (std::size_t i = writesBefore; i < m_lines.writes.size(); ++i)
    asked.push_back(m_lines.writes[i].bytes);
  // The lists have to be equal in full, so an extra, repeated or swapped command fails as well as
  // a missing one.
  EXPECT_EQ(asked, (std::vector<ByteBlock>{buildCommandFrame(2, code::kSpeed5),
                                           buildCommandFrame(2, code::kContinuousOutput)}));
  EXPECT_TRUE(station->statusLine().endsWith(QStringLiteral(", 1 reconnects")))
      << station->statusLine().toStdString();
  station->stop();

  const RecordFiles record = readRecordDirectory(recordDir());
  const std::vector<QString> words = record.words();
  const qsizetype reconnected = record.find(QStringLiteral("reconnected"));
  // Greater than zero, not merely found, because the next check reads the word before it.
  ASSERT_GT(reconnected, 0);
  EXPECT_EQ(words[std::size_t(reconnected - 1)], QStringLiteral("lost"));
  EXPECT_EQ(record.events[std::size_t(reconnected)].detail, QStringLiteral("/dev/east"));
  EXPECT_EQ(record.events[std::size_t(reconnected + 1)].detail, QStringLiteral("05"));
  EXPECT_EQ(record.events[std::size_t(reconnected + 2)].detail, QStringLiteral("A1"));
  // Two commands for each of the two openings.
  EXPECT_EQ(record.count(QStringLiteral("command")), 4);
  EXPECT_TRUE(rowsInSentOrder(record.rows, m_sensor.sent()));
  // The numbering is the station's and not the port's: it neither restarts nor skips over the
  // loss.
  EXPECT_TRUE(numberedOnce(record.rows));
}

TEST_F(StationStreamTest, AFrameCutAcrossReadsIsKeptWholeAndBytesWithoutOneAreCounted) {
  m_lines.addDevice(QStringLiteral("/dev/east"));
  const auto station = makeStation({streamLine("east", "/dev/east")});
  ASSERT_EQ(station->start(), std::nullopt);
  FakeSerialPort* port = m_lines.openPort(QStringLiteral("/dev/east"));
  ASSERT_TRUE(port);
  const ByteBlock a = measurementFrame(2, 11, -11);
  const ByteBlock b = measurementFrame(2, 22, -22);
  const ByteBlock c = measurementFrame(2, 33, -33);
  const ByteBlock ab = joined({a, b});
  // Each piece is read as it arrives; the line never says where a frame ends.
  port->receive(ByteBlock(ab.begin(), ab.begin() + 7));
  port->receive(ByteBlock(ab.begin() + 7, ab.begin() + 18));
  port->receive(ByteBlock(ab.begin() + 18, ab.end()));
  port->receive({0x01, 0x02, 0x03});
  port->receive(c);
  const auto* stream = dynamic_cast<const StreamLine*>(&station->line(0));
  ASSERT_TRUE(stream);
  const LinkCounters counters = stream->counters();
  EXPECT_EQ(counters.framesAccepted, 3u);
  EXPECT_EQ(counters.blocksDropped, 1u);
  EXPECT_EQ(counters.bytesDropped, 3u);
  EXPECT_EQ(counters.bytesHeld, 0u);
  EXPECT_TRUE(station->statusLine().startsWith(QStringLiteral("status: 3 frames accepted, ")));
  EXPECT_TRUE(
      station->statusLine().endsWith(QStringLiteral(", 1 blocks dropped (3 bytes), 0 reconnects")))
      << station->statusLine().toStdString();
  station->stop();
  const RecordFiles record = readRecordDirectory(recordDir());
  EXPECT_TRUE(rowsInSentOrder(record.rows, {decoded(a), decoded(b), decoded(c)}));
  EXPECT_EQ(record.rows.size(), 3u);
}

// Shared by the fake bus and the line's configuration, so the station polls exactly the addresses
// that answer. The printed line shortens this run to "1-4", while two addresses are listed as
// "1,2".
const std::vector<std::uint8_t> kBus = {1, 2, 3, 4};

class StationBusTest : public StationTest {
 protected:
  BusDevice m_bus{m_lines, QStringLiteral("/dev/bus"), kBus};
};

TEST_F(StationBusTest, EveryRowIsAFrameItsSensorSent) {
  m_bus.plug();
  const auto station = makeStation({busLine("bus", "/dev/bus", kBus)});
  ASSERT_EQ(station->start(), std::nullopt);
  ASSERT_TRUE(waitFor([&] { return everyAddressHasRows(kBus, 10); })) << said();
  station->stop();

  const RecordFiles record = readRecordDirectory(recordDir());
  EXPECT_EQ(record.badRows, 0);
  std::map<int, std::vector<RecordRow>> rows;
  for (const RecordRow& row : record.rows) {
    // Asserted before the row is sorted by address, so a row from a wrong port or an unknown
    // sensor stops the test instead of being left out of the comparison.
    ASSERT_EQ(row.port, QStringLiteral("/dev/bus"));
    ASSERT_NE(std::find(kBus.begin(), kBus.end(), row.measurement.address), kBus.end());
    rows[row.measurement.address].push_back(row);
  }
  // Each sensor's rows are its own frames, in the order it sent them.
  for (const std::uint8_t a : kBus)
    EXPECT_TRUE(rowsInSentOrder(rows[a], m_bus.sentBy(a))) << int(a);
  EXPECT_TRUE(numberedOnce(record.rows));
  // The polls leave no "command" events, unlike the speed and stream requests of a streaming line.
  EXPECT_EQ(record.words(), (std::vector<QString>{"start", "opened", "closed", "end"}));
  EXPECT_EQ(record.events[1].detail, QStringLiteral("/dev/bus"));
  EXPECT_EQ(printed(QStringLiteral("polling 1-4 on /dev/bus at 9600 baud")), 1) << said();
}

TEST_F(StationBusTest, AMutedSensorIsNoAnswerWhileTheOthersKeepTheirRate) {
  m_bus.plug();
  const auto station = makeStation({busLine("bus", "/dev/bus", kBus)});
  ASSERT_EQ(station->start(), std::nullopt);
  ASSERT_TRUE(waitFor([&] { return everyAddressHasRows(kBus, 5); }));
  // Muted only after it has answered at least five times, so the test covers a sensor that falls
  // silent, not one that was never there.
  m_bus.mute(3);
  // The window words are escaped because they are inserted into a pattern and have to match
  // literally. The reconnect count stays 0: a silent sensor does not make the port count as lost.
  const QRegularExpression bus(
      QStringLiteral("^status: \\d+ frames accepted, \\d+\\.\\d frames/s, 0 reconnects; bus: "
                     "1 (\\d+\\.\\d)/s, 2 (\\d+\\.\\d)/s, 3 no answer%1, 4 (\\d+\\.\\d)/s$")
          .arg(QRegularExpression::escape(windowWords(QStringLiteral("无应答")))));
  QString line;
  ASSERT_TRUE(waitFor([&] {
    // Asked for directly, as the periodic line comes only once a minute here. Kept outside the
    // lambda so that the last text seen can be shown if the wait fails.
    line = station->statusLine();
    const QRegularExpressionMatch match = bus.match(line);
    if (!match.hasMatch()) return false;
    // These are capture numbers, not addresses: the third capture is sensor 4, since the muted
    // sensor 3 has no rate in the line.
    for (int i = 1; i <= 3; ++i)
      if (match.captured(i).toDouble() < 5.0) return false;
    return true;
  })) << line.toStdString();
  station->stop();
}

TEST_F(StationBusTest, AVanishedBusIsReopenedAndPollingResumes) {
  m_bus.plug();
  const auto station = makeStation({busLine("bus", "/dev/bus", kBus)});
  ASSERT_EQ(station->start(), std::nullopt);
  ASSERT_TRUE(waitFor([&] { return everyAddressHasRows(kBus, 3); }));
  m_bus.unplug();
  const QString lost = QStringLiteral("/dev/bus lost") + windowWords(QStringLiteral("串口已断开")) +
                       QStringLiteral("; waiting for it to come back");
  ASSERT_TRUE(waitFor([&] { return printed(lost) == 1; })) << said();
  std::map<std::uint8_t, SensorFigures> atLoss;
  for (const std::uint8_t a : kBus) atLoss[a] = station->line(0).sensorFigures(a);
  (void)station->statusLine();
  const std::size_t before = readRecordDirectory(recordDir()).rows.size();
  m_bus.plug();
  ASSERT_TRUE(waitFor([&] { return readRecordDirectory(recordDir()).rows.size() >= before + 12; }))
      << said();
  EXPECT_EQ(station->line(0).figures().reconnects, 1u);
  // The counts go on across the reconnect: they only grow within a run.
  const std::map<int, std::vector<RecordRow>> rows = rowsByAddress();
  for (const std::uint8_t a : kBus) {
    const SensorFigures now = station->line(0).sensorFigures(a);
    EXPECT_GE(now.framesAccepted, atLoss[a].framesAccepted + 1) << int(a);
    EXPECT_GE(now.pollsSent, atLoss[a].pollsSent) << int(a);
    EXPECT_GE(now.pollsSent, now.framesAccepted) << int(a);
    EXPECT_EQ(now.framesAccepted, rows.at(a).size()) << int(a);
  }
  static const QRegularExpression kRate(QStringLiteral(", (\\d+\\.\\d) frames/s"));
  const QString status = station->statusLine();
  EXPECT_LT(kRate.match(status).captured(1).toDouble(), 1e6) << status.toStdString();
  EXPECT_EQ(
      printed(QStringLiteral("/dev/bus reconnected") + windowWords(QStringLiteral("串口已重连"))),
      1)
      << said();
  station->stop();
  const RecordFiles record = readRecordDirectory(recordDir());
  EXPECT_EQ(record.words(),
            (std::vector<QString>{"start", "opened", "lost", "reconnected", "closed", "end"}));
  EXPECT_TRUE(numberedOnce(record.rows));
}

// Both lines have a sensor with address 2 on purpose: the address alone does not tell them apart,
// so names, rows and published calls have to be matched by line as well.
TEST_F(StationTest, TwoLinesShareOneNumberingAndTheirSensorsAreNamedByLine) {
  StreamingDevice east(m_lines, QStringLiteral("/dev/east"), 2);
  BusDevice west(m_lines, QStringLiteral("/dev/west"), {1, 2});
  east.plug();
  west.plug();
  // Only a view of the link the station owns. It is filled in by the factory and may be used until
  // the station stops.
  FakeBrokerLink* broker = nullptr;
  const auto station =
      makeStation({streamLine("east", "/dev/east"), busLine("west", "/dev/west", {1, 2})}, 60000,
                  [&broker](const PublisherOptions&, QString&) {
                    auto link = std::make_unique<FakeBrokerLink>();
                    broker = link.get();
                    return link;
                  });
  ASSERT_EQ(station->start(), std::nullopt);
  ASSERT_TRUE(broker);
  // Known from the start, in the order of the lines.
  const SensorRegistry& sensors = station->pipeline().sensors();
  // No event loop has run since the start, so the three sensors come from the configuration and
  // not from frames received.
  ASSERT_EQ(sensors.count(), 3);
  EXPECT_EQ(sensors.at(0).name, QStringLiteral("east-2"));
  EXPECT_EQ(sensors.at(1).name, QStringLiteral("west-1"));
  EXPECT_EQ(sensors.at(2).name, QStringLiteral("west-2"));
  // Filters by port and address together and reads the directory at each call, so it serves both
  // the wait and the final comparison after the stop.
  const auto rowsOf = [&](const QString& port, int address) {
    std::vector<RecordRow> rows;
    for (const RecordRow& row : readRecordDirectory(recordDir()).rows)
      if (row.port == port && row.measurement.address == address) rows.push_back(row);
    return rows;
  };
  ASSERT_TRUE(waitFor([&] {
    return rowsOf(QStringLiteral("/dev/east"), 2).size() >= 10 &&
           rowsOf(QStringLiteral("/dev/west"), 1).size() >= 10 &&
           rowsOf(QStringLiteral("/dev/west"), 2).size() >= 10;
  })) << said();
  static const QRegularExpression kStatus(QStringLiteral(
      "^status: \\d+ frames accepted, \\d+\\.\\d frames/s; east: 0 blocks dropped \\(0 bytes\\), "
      "0 reconnects; west: 0 reconnects; bus: 1 \\d+\\.\\d/s, 2 \\d+\\.\\d/s, mqtt not "
      "connected, 0 queued, 0 dropped$"));
  EXPECT_TRUE(kStatus.match(station->statusLine()).hasMatch())
      << station->statusLine().toStdString();
  // Rows are written at once and the broker is handed each as it comes: both as of now. (The
  // link goes with the station's stop.)
  const std::vector<FakeBrokerLink::MeasurementCall> published = broker->measurements;
  const std::vector<RecordRow> recorded = readRecordDirectory(recordDir()).rows;
  station->stop();

  // Said with the line's name before it.
  EXPECT_EQ(printed(QStringLiteral("east: reading /dev/east at 9600 baud")), 1) << said();
  EXPECT_EQ(printed(QStringLiteral("west: polling 1,2 on /dev/west at 9600 baud")), 1) << said();
  const RecordFiles record = readRecordDirectory(recordDir());
  EXPECT_EQ(record.badRows, 0);
  EXPECT_TRUE(numberedOnce(record.rows));
  EXPECT_TRUE(rowsInSentOrder(rowsOf(QStringLiteral("/dev/east"), 2), east.sent()));
  EXPECT_TRUE(rowsInSentOrder(rowsOf(QStringLiteral("/dev/west"), 1), west.sentBy(1)));
  EXPECT_TRUE(rowsInSentOrder(rowsOf(QStringLiteral("/dev/west"), 2), west.sentBy(2)));
  EXPECT_EQ(record.count(QStringLiteral("opened")), 2);
  EXPECT_EQ(record.count(QStringLiteral("closed")), 2);
  EXPECT_TRUE(record.events.front().detail.contains(QStringLiteral(" lines east,west")))
      << record.events.front().detail.toStdString();
  // Every row went to the broker under its sensor's name, with its number.
  std::map<std::uint64_t, const RecordRow*> byNumber;
  // The map points into recorded, which must stay unchanged while the map is in use.
  for (const RecordRow& row : recorded) byNumber[row.n] = &row;
  ASSERT_EQ(published.size(), recorded.size());
  for (const FakeBrokerLink::MeasurementCall& call : published) {
    ASSERT_TRUE(byNumber.contains(call.n)) << call.n;
    const RecordRow& row = *byNumber[call.n];
    EXPECT_EQ(call.measurement, row.measurement) << call.n;
    // The expected name is rebuilt from the row's own port and address: a row from /dev/west with
    // address 1 has to have been published as "west-1".
    const QString name = (row.port == QLatin1String("/dev/east") ? QStringLiteral("east-")
                                                                 : QStringLiteral("west-")) +
                         QString::number(row.measurement.address);
    EXPECT_EQ(call.sensor, name) << call.n;
    EXPECT_EQ(call.run, station->pipeline().run());
  }
}

// A loss means the same on every kind of line: each sensor of a lost line goes stale after its
// limit, and clears with its first frame after the reconnect.
TEST_F(StationTest, EverySensorOfALostLineGoesStaleAndClearsWithItsFirstFrameBack) {
  StreamingDevice east(m_lines, QStringLiteral("/dev/east"), 2);
  BusDevice west(m_lines, QStringLiteral("/dev/west"), {1, 2});
  east.plug();
  west.plug();
  LineConfig stream = streamLine("east", "/dev/east");
  LineConfig bus = busLine("west", "/dev/west", {1, 2});
  stream.alarm.staleMs = 100;
  bus.alarm.staleMs = 100;
  FakeBrokerLink* broker = nullptr;
  const auto station =
      makeStation({stream, bus}, 60000, [&broker](const PublisherOptions&, QString&) {
        auto link = std::make_unique<FakeBrokerLink>();
        broker = link.get();
        return link;
      });
  ASSERT_EQ(station->start(), std::nullopt);
  const QStringList sensors = {QStringLiteral("east-2"), QStringLiteral("west-1"),
                               QStringLiteral("west-2")};
  // The stale events of each sensor in the record, in order: "raised", "cleared".
  const auto staleWords = [&](const QString& sensor) {
    QStringList words;
    for (const RecordFiles::Event& e : readRecordDirectory(recordDir()).events) {
      if (e.word != QLatin1String("alarm") ||
          !e.detail.startsWith(QStringLiteral("sensor %1 ").arg(sensor)) ||
          !e.detail.contains(QStringLiteral(" stale ")))
        continue;
      words << e.detail.section(u' ', 5, 5);
    }
    return words;
  };
  const auto every = [&](const QStringList& words) {
    return std::all_of(sensors.begin(), sensors.end(),
                       [&](const QString& s) { return staleWords(s) == words; });
  };
  ASSERT_TRUE(waitFor([&] {
    return everyAddressHasRows({1, 2}, 3) && rowsByAddress()[2].size() > 6;
  }));
  east.unplug();
  west.unplug();
  ASSERT_TRUE(waitFor([&] { return every({QStringLiteral("raised")}); })) << said();
  EXPECT_TRUE(station->statusLine().contains(QStringLiteral("west: 0 reconnects; bus lost")))
      << station->statusLine().toStdString();
  east.plug();
  west.plug();
  ASSERT_TRUE(waitFor([&] {
    return every({QStringLiteral("raised"), QStringLiteral("cleared")});
  })) << said();
  // On the retained topics too: after the state published at the start, one raise, one clear.
  // Read before the stop, which lets the broker link go.
  ASSERT_TRUE(broker);
  for (const QString& sensor : sensors) {
    std::vector<AlarmState> states;
    for (const FakeBrokerLink::AlarmCall& call : broker->alarms)
      if (call.sensor == sensor && call.event.kind == AlarmKind::Stale)
        states.push_back(call.event.state);
    EXPECT_EQ(states, (std::vector<AlarmState>{AlarmState::Cleared, AlarmState::Raised,
                                               AlarmState::Cleared}))
        << sensor.toStdString();
  }
  station->stop();
}

TEST_F(StationTest, ARunIdNeverRepeatsAlsoWhenTheClockIsSetBack) {
  // A run kept from a clock far ahead: as a board without a clock booting to an earlier time.
  const std::int64_t ahead = QDateTime::currentMSecsSinceEpoch() + 86400000;
  {
    QDir().mkpath(recordDir() + QStringLiteral("/state"));
    QFile kept(runIdFile(recordDir() + QStringLiteral("/state")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write(QByteArray::number(qint64(ahead)) + '\n');
  }
  std::vector<std::int64_t> runs;
  for (int i = 0; i < 2; ++i) {
    const auto station = makeStation({streamLine("east", "/dev/east")});
    ASSERT_EQ(station->start(), std::nullopt);
    runs.push_back(station->pipeline().run());
    station->stop();
  }
  EXPECT_EQ(runs, (std::vector<std::int64_t>{ahead + 1, ahead + 2}));
  // Named in each start event.
  qsizetype starts = 0;
  for (const RecordFiles::Event& e : readRecordDirectory(recordDir()).events) {
    if (e.word != QLatin1String("start")) continue;
    EXPECT_TRUE(e.detail.contains(QStringLiteral(" run %1 ").arg(runs[std::size_t(starts)])))
        << e.detail.toStdString();
    ++starts;
  }
  EXPECT_EQ(starts, 2);
}

// The first station stays alive to the end of the test and so keeps the name taken. Both live in
// this process, which is why the refusal names the test's own pid.
TEST_F(StationTest, ASecondStationOfTheSameNameDoesNotStart) {
  const auto first = makeStation({streamLine("east", "/dev/east")});
  ASSERT_EQ(first->start(), std::nullopt);
  const auto second = makeStation({streamLine("east", "/dev/east")});
  const std::optional<QString> refused = second->start();
  ASSERT_TRUE(refused);
  EXPECT_TRUE(
      refused->startsWith(QStringLiteral("station t is running already (pid %1)").arg(::getpid())))
      << refused->toStdString();
}

TEST_F(StationTest, AStationThatCannotStartSaysWhy) {
  // A plain file where a directory would be needed: nothing can be created beneath it, so the
  // record path "file/record" cannot be made.
  QFile blocker(m_dir.filePath(QStringLiteral("file")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const struct {
    const char* what;
    std::function<void(StationConfig&)> change;
    QString says;
  } cases[] = {
      {"no name", [](StationConfig& c) { c.name = QStringLiteral("North Pier"); },
       QStringLiteral("the station name 'North Pier' is not a name (ASCII letters")},
      {"a record that cannot be written",
       [&](StationConfig& c) {
         c.recordDirectory = m_dir.filePath(QStringLiteral("file/record"));
         // Set to a usable place of its own, so the refusal is about the record and not about
         // state kept beside it.
         c.stateDirectory = m_dir.filePath(QStringLiteral("state"));
       },
       QStringLiteral("cannot write the record in %1: ").arg(m_dir.filePath("file/record"))},
      {"a broker that cannot be used", [](StationConfig& c) { c.publish = true; },
       QStringLiteral("the queue is broken")},
  };
  // Each case changes a configuration that is otherwise in order. The station lives for one turn
  // of the loop, so its name "t" is free again for the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StationConfig config;
    config.name = QStringLiteral("t");
    config.recordDirectory = recordDir();
    config.lines = {streamLine("east", "/dev/east")};
    c.change(config);
    // The broker factory fails in all the cases, but only the one that turns publishing on is
    // expected to report its error.
    Station station(
        config, [this] { return m_lines.makePort(); }, Station::DeviceNamer{},
        [](const PublisherOptions&, QString& error) -> std::unique_ptr<BrokerLink> {
          error = QStringLiteral("the queue is broken");
          return nullptr;
        });
    const std::optional<QString> refused = station.start();
    ASSERT_TRUE(refused);
    // Only the beginning is compared, since the record's message goes on with a reason that is not
    // fixed here.
    EXPECT_TRUE(refused->startsWith(c.says)) << refused->toStdString();
    // A refused start must leave no port open, whichever step refused it.
    EXPECT_FALSE(m_lines.anyOpen());
  }
}

}  // namespace
}  // namespace varendal

namespace varendal {
namespace {

TEST_F(StationTest, AReloadKeepsTheLinesThatDidNotChangeAndRemakesTheOthers) {
  StreamingDevice east(m_lines, QStringLiteral("/dev/east"), 2);
  BusDevice west(m_lines, QStringLiteral("/dev/west"), {1, 2});
  StreamingDevice north(m_lines, QStringLiteral("/dev/north"), 2);
  east.plug();
  west.plug();
  north.plug();
  const auto station =
      makeStation({streamLine("east", "/dev/east"), busLine("west", "/dev/west", {1, 2})});
  ASSERT_EQ(station->start(), std::nullopt);
  const auto rowsOf = [&](const QString& port) {
    std::vector<RecordRow> rows;
    for (const RecordRow& row : readRecordDirectory(recordDir()).rows)
      if (row.port == port) rows.push_back(row);
    return rows;
  };
  ASSERT_TRUE(waitFor([&] {
    return rowsOf(QStringLiteral("/dev/east")).size() >= 5 &&
           rowsOf(QStringLiteral("/dev/west")).size() >= 5;
  })) << said();
  StationLine* eastLine = &station->line(0);
  const int eastIndex = eastLine->index();

  // east gets limits, west polls one address less, north is new.
  StationConfig next = station->config();
  next.lines[0].alarm.xCenti = 1;
  next.lines[1].bus = {1};
  next.lines.push_back(streamLine("north", "/dev/north"));
  EXPECT_EQ(station->reload(next), std::nullopt) << said();
  EXPECT_EQ(printed(QStringLiteral("reloaded: west changed; east limits changed; north added")), 1)
      << said();
  ASSERT_EQ(station->lineCount(), 3);
  EXPECT_EQ(&station->line(0), eastLine) << "east went on as it was";
  EXPECT_EQ(station->sinks().alarms()->watched(eastIndex)[0], true);
  ASSERT_TRUE(waitFor([&] { return rowsOf(QStringLiteral("/dev/north")).size() >= 5; })) << said();

  // What takes a restart, or a line without a port: refused, nothing changed.
  for (const auto& change : std::vector<std::function<void(StationConfig&)>>{
           [&](StationConfig& c) { c.recordDirectory = m_dir.filePath(QStringLiteral("other")); },
           [](StationConfig& c) { c.lines.clear(); }}) {
    StationConfig refused = station->config();
    change(refused);
    EXPECT_TRUE(station->reload(refused)) << said();
    EXPECT_EQ(station->lineCount(), 3);
  }
  EXPECT_EQ(printedWith(QStringLiteral("reload refused, nothing changed: [station] record "
                                       "changed, which takes a restart")),
            1)
      << said();
  // west removed: its port let go of, the others on.
  StationConfig fewer = station->config();
  fewer.lines.erase(fewer.lines.begin() + 1);
  EXPECT_EQ(station->reload(fewer), std::nullopt) << said();
  EXPECT_EQ(printed(QStringLiteral("reloaded: west removed")), 1) << said();
  ASSERT_EQ(station->lineCount(), 2);
  EXPECT_EQ(&station->line(0), eastLine);
  const std::size_t eastRows = rowsOf(QStringLiteral("/dev/east")).size();
  ASSERT_TRUE(waitFor([&] { return rowsOf(QStringLiteral("/dev/east")).size() >= eastRows + 5; }))
      << said();
  station->stop();

  const RecordFiles record = readRecordDirectory(recordDir());
  EXPECT_TRUE(numberedOnce(record.rows));
  // east was never closed nor opened again; west was closed and opened anew.
  const auto events = [&](const char* word, const char* device) {
    return std::count_if(record.events.begin(), record.events.end(), [&](const auto& e) {
      return e.word == QLatin1String(word) && e.detail == QLatin1String(device);
    });
  };
  EXPECT_EQ(events("opened", "/dev/east"), 1);
  EXPECT_EQ(events("opened", "/dev/west"), 2);
  EXPECT_EQ(events("closed", "/dev/west"), 2);
  EXPECT_EQ(events("opened", "/dev/north"), 1);
  EXPECT_TRUE(rowsInSentOrder(rowsOf(QStringLiteral("/dev/east")), east.sent()));
  EXPECT_EQ(rowsOf(QStringLiteral("/dev/east")).size(), east.sent().size());
  EXPECT_EQ(record.count(QStringLiteral("reload")), 4);
}

}  // namespace
}  // namespace varendal
