// The built program publishing to a broker of the test's own: what arrives is the record, row
// by row, and the station's status follows the program's life.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "mosquitto_broker.h"
#include "mqtt_test_subscriber.h"
#include "wait_for.h"

namespace varendal {
namespace {

const std::string kMeasurements = "varendal/t1/2/measurement";
const std::string kStatus = "varendal/t1/status";
// A user name no message of the program has otherwise.
const MosquittoBroker::User kProgramUser{QStringLiteral("tilt-uploader"),
                                         QStringLiteral("pr0g-Pa55")};
const MosquittoBroker::User kWatcherUser{QStringLiteral("watcher"), QStringLiteral("w4tch-Pa55")};

// The measurement every record row must have been published as, built from the row's own
// texts: time_utc,port,address,x_deg,y_deg,x_raw,y_raw,check,n. Only the rows of address, if
// one is given.
std::map<std::uint64_t, std::string> expectedByNumber(const QString& directory,
                                                      const QByteArray& address = {}) {
  // The map sorts by n, so walking it gives the order in which the payloads must arrive. Rows that
  // share an n leave a single entry.
  std::map<std::uint64_t, std::string> rows;
  for (const QFileInfo& info : QDir(directory).entryInfoList({QStringLiteral("*.csv")})) {
    // The events files end in .csv too and would otherwise be read as records.
    if (info.fileName().contains(QStringLiteral("events"))) continue;
    // The run is the one the start event of the file's events names.
    QByteArray run;
    // For a record a.csv this opens a-events.csv in the same directory. If it cannot be opened,
    // run stays empty and the expected payloads match no valid message.
    QFile events(info.path() + QStringLiteral("/") + info.completeBaseName() +
                 QStringLiteral("-events.csv"));
    if (events.open(QIODevice::ReadOnly)) {
      const QByteArray text = events.readAll();
      const qsizetype at = text.indexOf(" run ");
      // The marker " run " is five characters long, so the number starts at at + 5 and ends before
      // the next space. In "start run 7 x", at is 5, the number starts at 10, the next space is at
      // 11, and the length is 11 - 5 - 5 = 1, which gives "7".
      if (at >= 0) run = text.mid(at + 5, text.indexOf(' ', at + 5) - at - 5).trimmed();
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : file.readAll().split('\n')) {
      const QList<QByteArray> f = line.split(',');
      // This passes over the header, the empty piece after the last newline, and a row whose later
      // fields are not yet written, since some tests read the record while the program is still
      // adding to it.
      if (f.size() != 9 || f[0] == "time_utc") continue;
      if (!address.isEmpty() && f[2] != address) continue;
      // The field texts go in unparsed, so the comparison is of exact text: a 1.50 in the record
      // must arrive as 1.50 and not as 1.5. A check field other than "ok" becomes false.
      rows[f[8].toULongLong()] =
          ("{\"t\":\"" + f[0] + "\",\"run\":" + run + ",\"n\":" + f[8] + ",\"x\":" + f[3] +
           ",\"y\":" + f[4] + ",\"xr\":" + f[5] + ",\"yr\":" + f[6] +
           ",\"ok\":" + (f[7] == "ok" ? "true" : "false") + "}")
              .toStdString();
    }
  }
  return rows;
}

class VarendalMqttTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running and leaves m_broker null, but TearDown still
    // runs, hence its check of the pointer.
    if (!MosquittoBroker::installed()) GTEST_SKIP() << MosquittoBroker::kMissing;
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("broker")));
    m_broker = std::make_unique<MosquittoBroker>(path("broker"));
  }

  void TearDown() override {
    // A failed ASSERT leaves the test body early with the program still running. It is ended
    // before its stderr is read, so that the printed text is complete.
    if (m_program.state() == QProcess::Running) {
      m_program.kill();
      m_program.waitForFinished(kWaitMs);
    }
    if (HasFailure()) {
      std::fprintf(stderr, "program:\n%s\n", m_program.readAllStandardError().constData());
      if (m_broker) std::fprintf(stderr, "broker log:\n%s", qPrintable(m_broker->log()));
    }
  }

  QString path(const char* name) const { return QDir(m_dir.path()).filePath(name); }

  void startProgram(QStringList extra = {}) {
    QStringList arguments{
        QStringLiteral("--headless"), QStringLiteral("--simulate"),
        QStringLiteral("--speed"),    QStringLiteral("5"),
        QStringLiteral("--record"),   path("record"),
        QStringLiteral("--mqtt"),     QStringLiteral("127.0.0.1:%1").arg(m_broker->port()),
        QStringLiteral("--station"),  QStringLiteral("t1")};
    m_program.start(QStringLiteral(VARENDAL_PROGRAM), arguments + extra);
    ASSERT_TRUE(m_program.waitForStarted(kWaitMs));
  }

  // The file holds the user name on the first line and the password on the second. EXPECT stands
  // in place of ASSERT because ASSERT returns without a value and does not compile in a function
  // that returns one.
  QString writeAuthFile(const MosquittoBroker::User& user, QFile::Permissions permissions) {
    const QString file = path("broker.auth");
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write((user.first + u'\n' + user.second + u'\n').toUtf8());
    out.close();
    EXPECT_TRUE(QFile::setPermissions(file, permissions));
    return file;
  }

  bool stopProgram() {
    ::kill(pid_t(m_program.processId()), SIGTERM);
    // A program that dies of the signal itself ends as a crash, not as NormalExit, so true means
    // that it handled SIGTERM and left by itself with code 0.
    return m_program.waitForFinished(kWaitMs) && m_program.exitStatus() == QProcess::NormalExit &&
           m_program.exitCode() == 0;
  }

  // Every row of the record arrived once, in the order of n, with the row's values.
  void expectRecordPublished(const MqttTestSubscriber& watcher) {
    // Call this after the program has stopped; rows added after this reading would be missing from
    // the expected list.
    const auto expected = expectedByNumber(path("record"));
    // Without a minimum, an empty record and a silent broker would agree and the test would pass.
    ASSERT_GT(expected.size(), 20u);
    // The wait accepts more messages than rows, so that a duplicate shows up as a difference in
    // the comparison below instead of as a timeout.
    ASSERT_TRUE(waitFor([&] { return watcher.count(kMeasurements) >= expected.size(); }))
        << watcher.count(kMeasurements) << " of " << expected.size() << " arrived";
    std::vector<std::string> wanted;
    for (const auto& [n, payload] : expected) wanted.push_back(payload);
    EXPECT_EQ(watcher.payloads(kMeasurements), wanted);
  }

  // Members are destroyed in reverse order: the process first, then the broker, and last the
  // directory that holds the broker's files and the record.
  QTemporaryDir m_dir;
  std::unique_ptr<MosquittoBroker> m_broker;
  QProcess m_program;
};

TEST_F(VarendalMqttTest, EveryRowArrivesOnceAndTheStatusFollowsTheProgram) {
  ASSERT_TRUE(m_broker->start());
  // Subscribing comes before the program starts, since a message published earlier could be missed
  // and the comparison with the whole record would fail.
  MqttTestSubscriber watcher(m_broker->port(), {kMeasurements, kStatus});
  // One confirmation per topic.
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 2; }));
  startProgram();
  ASSERT_TRUE(waitFor([&] { return watcher.count(kMeasurements) >= 100; }));
  EXPECT_EQ(watcher.payloads(kStatus), std::vector<std::string>{"online"});
  ASSERT_TRUE(stopProgram()) << m_program.readAllStandardError().toStdString();
  ASSERT_TRUE(waitFor([&] { return watcher.count(kStatus) == 2; }));
  EXPECT_EQ(watcher.payloads(kStatus), (std::vector<std::string>{"online", "offline"}));
  expectRecordPublished(watcher);
}

TEST_F(VarendalMqttTest, TheHeadlessBusPublishesEachAddressAsRecorded) {
  ASSERT_TRUE(m_broker->start());
  // The order matters: the measurement topic of an address is at index address - 1, and the status
  // topic is at index 3.
  const std::vector<std::string> topics = {"varendal/b1/1/measurement", "varendal/b1/2/measurement",
                                           "varendal/b1/3/measurement", "varendal/b1/status"};
  MqttTestSubscriber watcher(m_broker->port(), topics);
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 4; }));
  m_program.start(
      QStringLiteral(VARENDAL_PROGRAM),
      {QStringLiteral("--headless"), QStringLiteral("--simulate"), QStringLiteral("--bus"),
       QStringLiteral("1-3"), QStringLiteral("--record"), path("record"), QStringLiteral("--mqtt"),
       QStringLiteral("127.0.0.1:%1").arg(m_broker->port()), QStringLiteral("--station"),
       QStringLiteral("b1")});
  ASSERT_TRUE(m_program.waitForStarted(kWaitMs));
  // All three addresses must have been heard before the stop, so that none is compared on an empty
  // record.
  ASSERT_TRUE(waitFor([&] {
    return watcher.count(topics[0]) >= 3 && watcher.count(topics[1]) >= 3 &&
           watcher.count(topics[2]) >= 3;
  }));
  ASSERT_TRUE(stopProgram()) << m_program.readAllStandardError().toStdString();
  ASSERT_TRUE(waitFor([&] { return watcher.count(topics[3]) == 2; }));
  EXPECT_EQ(watcher.payloads(topics[3]), (std::vector<std::string>{"online", "offline"}));
  for (int address = 1; address <= 3; ++address) {
    // The record is read per address because the expected rows are keyed by n alone, while each
    // address has a topic of its own.
    const auto expected = expectedByNumber(path("record"), QByteArray::number(address));
    const std::string& topic = topics[address - 1];
    ASSERT_TRUE(waitFor([&] { return watcher.count(topic) >= expected.size(); }))
        << watcher.count(topic) << " of " << expected.size() << " arrived on " << topic;
    std::vector<std::string> wanted;
    for (const auto& [n, payload] : expected) wanted.push_back(payload);
    EXPECT_EQ(watcher.payloads(topic), wanted) << topic;
  }
}

TEST_F(VarendalMqttTest, AKilledProgramIsToldOfflineByTheBroker) {
  ASSERT_TRUE(m_broker->start());
  MqttTestSubscriber watcher(m_broker->port(), {kStatus});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  startProgram();
  // The first status shows that the program has connected. A client hands its last will to the
  // broker on connecting, so a kill before that would leave nothing to be told.
  ASSERT_TRUE(waitFor([&] { return watcher.count(kStatus) == 1; }));
  m_program.kill();  // SIGKILL: the broker's last will speaks
  ASSERT_TRUE(m_program.waitForFinished(kWaitMs));
  ASSERT_TRUE(waitFor([&] { return watcher.count(kStatus) == 2; }));
  // A subscriber that joins after the kill can get the status only as the broker's stored message.
  // The retained flag shows that "offline" was kept for latecomers and not merely sent to those
  // listening.
  MqttTestSubscriber newcomer(m_broker->port(), {kStatus});
  ASSERT_TRUE(waitFor([&] { return newcomer.count(kStatus) == 1; }));
  EXPECT_EQ(newcomer.payloads(kStatus).at(0), "offline");
  EXPECT_TRUE(newcomer.messages().at(0).retained);
}

TEST_F(VarendalMqttTest, ABrokerRestartLosesNothingAndKeepsTheOrder) {
  ASSERT_TRUE(m_broker->setUsers({kWatcherUser, kProgramUser}));
  ASSERT_TRUE(m_broker->start());
  MqttTestSubscriber watcher(m_broker->port(), {kMeasurements}, kWatcherUser);
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  const QString auth = writeAuthFile(kProgramUser, QFile::ReadOwner | QFile::WriteOwner);
  startProgram({QStringLiteral("--mqtt-auth"), auth});
  ASSERT_TRUE(waitFor([&] { return watcher.count(kMeasurements) >= 50; }));

  ASSERT_TRUE(m_broker->stop());
  // Rows go on into the record while the broker is away.
  const std::size_t before = expectedByNumber(path("record")).size();
  ASSERT_TRUE(waitFor([&] { return expectedByNumber(path("record")).size() >= before + 50; }));

  // Back first for the watcher only, so that it has subscribed again before the queue drains.
  ASSERT_TRUE(m_broker->setUsers({kWatcherUser}));
  ASSERT_TRUE(m_broker->start());
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 2; }));
  ASSERT_TRUE(m_broker->setUsers({kWatcherUser, kProgramUser}));
  ASSERT_TRUE(m_broker->reload());
  const std::size_t during = expectedByNumber(path("record")).size();
  // The program's next try may be up to its longest back-off (30 s) away.
  ASSERT_TRUE(waitFor([&] { return watcher.count(kMeasurements) >= during; }, 90000));
  ASSERT_TRUE(stopProgram()) << m_program.readAllStandardError().toStdString();
  expectRecordPublished(watcher);
}

TEST_F(VarendalMqttTest, AnAuthFileOthersMayReadIsRefused) {
  // Group read is the one permission added to those the restart test uses with success, so it
  // alone accounts for the refusal.
  const QString auth =
      writeAuthFile(kProgramUser, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  QProcess program;
  program.start(
      QStringLiteral(VARENDAL_PROGRAM),
      {QStringLiteral("--headless"), QStringLiteral("--record"), path("record"),
       QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1"), QStringLiteral("--mqtt-auth"), auth});
  ASSERT_TRUE(program.waitForFinished(kWaitMs));
  EXPECT_EQ(program.exitCode(), 2);
  const QString err = QString::fromUtf8(program.readAllStandardError());
  EXPECT_TRUE(err.contains(auth)) << err.toStdString();
  // The complaint has to name the file, but neither the password nor the user name in it may reach
  // stderr.
  EXPECT_FALSE(err.contains(kProgramUser.second)) << err.toStdString();
  EXPECT_FALSE(err.contains(kProgramUser.first)) << err.toStdString();
}

}  // namespace
}  // namespace varendal
