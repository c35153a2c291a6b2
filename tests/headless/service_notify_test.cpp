// The station as systemd runs a Type=notify unit: the test is the service manager, with a
// datagram socket of its own in NOTIFY_SOCKET and a watchdog period in WATCHDOG_USEC.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>

#include "wait_for.h"

namespace varendal {
namespace {

constexpr int kWatchdogUsec = 200000;

// The manager's end: what the station sent, one datagram a message.
class NotifySocket {
 public:
  explicit NotifySocket(const QString& path) : m_path(path.toLocal8Bit()) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_path.constData(), sizeof address.sun_path - 1);
    m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotifySocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool bound() const { return m_bound; }
  // Every message that has come since the last call.
  QList<QByteArray> take() {
    QList<QByteArray> messages;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n < 0) break;
      messages << QByteArray(buffer, n);
    }
    return messages;
  }

 private:
  QByteArray m_path;
  int m_fd = -1;
  bool m_bound = false;
};

class ServiceNotify : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(m_socket.bound()) << std::strerror(errno);
  }
  void TearDown() override {
    if (m_process.state() == QProcess::NotRunning) return;
    ::kill(pid_t(m_process.processId()), SIGCONT);
    m_process.kill();
    m_process.waitForFinished();
  }
  void start(const QStringList& arguments, const QString& journalStream = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "JOURNAL_STREAM"})
      environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), socketPath());
    environment.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(kWatchdogUsec));
    if (!journalStream.isEmpty())
      environment.insert(QStringLiteral("JOURNAL_STREAM"), journalStream);
    m_process.setProcessEnvironment(environment);
    // A file, not a pipe: what the station wrote before it sent a message is in the file when
    // the message comes.
    m_process.setStandardErrorFile(errorPath());
    m_process.start(QStringLiteral(VARENDAL_PROGRAM), arguments);
  }
  QStringList stationArguments() const {
    return {QStringLiteral("--headless"), QStringLiteral("--simulate"),
            QStringLiteral("--record"),   m_dir.filePath(QStringLiteral("record")),
            QStringLiteral("--station"),  QStringLiteral("test")};
  }
  // Collects messages until one holds the text; what came before it stays in m_messages.
  bool waitForMessage(const QByteArray& text) {
    return waitFor([&] {
             for (const QByteArray& message : m_socket.take()) m_messages << message;
             for (const QByteArray& message : m_messages)
               if (message.contains(text)) return true;
             return m_process.state() == QProcess::NotRunning;
           }) &&
           std::any_of(m_messages.begin(), m_messages.end(),
                       [&](const QByteArray& m) { return m.contains(text); });
  }
  QByteArray errorText() const {
    QFile file(errorPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QString socketPath() const { return m_dir.filePath(QStringLiteral("notify")); }
  QString errorPath() const { return m_dir.filePath(QStringLiteral("stderr")); }
  bool stopped() const {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "T";
  }

  QTemporaryDir m_dir;
  NotifySocket m_socket{m_dir.filePath(QStringLiteral("notify"))};
  QProcess m_process;
  QList<QByteArray> m_messages;
};

TEST_F(ServiceNotify, ReadyComesOnlyAfterTheLinesStartedAndTheRecordOpened) {
  start(stationArguments());
  ASSERT_TRUE(waitForMessage("READY=1")) << errorText().toStdString();
  // The line was open and reading, and the record begun, before the station said it is ready.
  const QByteArray said = errorText();
  EXPECT_TRUE(said.contains("reading ")) << said.toStdString();
  EXPECT_FALSE(QDir(m_dir.filePath(QStringLiteral("record"))).isEmpty());
  const QByteArray& ready =
      *std::find_if(m_messages.begin(), m_messages.end(),
                    [](const QByteArray& m) { return m.contains("READY=1"); });
  EXPECT_EQ(ready, QByteArray("READY=1\nSTATUS=running, 1 line"));
  for (const QByteArray& earlier : m_messages) {
    if (earlier == ready) break;
    EXPECT_FALSE(earlier.startsWith("STATUS=")) << earlier.toStdString();
  }
  ::kill(pid_t(m_process.processId()), SIGTERM);
  ASSERT_TRUE(waitForMessage("STOPPING=1"));
  ASSERT_TRUE(waitFor([&] { return m_process.state() == QProcess::NotRunning; }));
  EXPECT_EQ(m_process.exitCode(), 0);
  // The last status line, told as the station stopped, is the unit's status too.
  ASSERT_TRUE(waitForMessage("STATUS=status: "));
}

TEST_F(ServiceNotify, TheWatchdogIsFedWhilePollingRunsAndNotWhileItIsStopped) {
  start(stationArguments());
  ASSERT_TRUE(waitForMessage("READY=1")) << errorText().toStdString();
  const auto watchdogs = [&] {
    for (const QByteArray& message : m_socket.take()) m_messages << message;
    return m_messages.count("WATCHDOG=1");
  };
  ASSERT_TRUE(waitFor([&] { return watchdogs() >= 3; }));

  ::kill(pid_t(m_process.processId()), SIGSTOP);
  ASSERT_TRUE(waitFor([&] { return stopped(); }));
  const qsizetype before = watchdogs();
  // Five whole periods with the polling thread stopped: systemd would have restarted it.
  QElapsedTimer stoppedFor;
  stoppedFor.start();
  while (stoppedFor.elapsed() < 5 * kWatchdogUsec / 1000) QTest::qWait(50);
  EXPECT_EQ(watchdogs(), before);
  EXPECT_TRUE(stopped());

  ::kill(pid_t(m_process.processId()), SIGCONT);
  ASSERT_TRUE(waitFor([&] { return watchdogs() > before; }));
}

// stderr is the journal's stream, but no journal takes entries on its socket: each line goes
// to the stream with its priority before it, as the journal reads a stream. (Where journald
// runs, the entries go to it instead; the booted container's test reads them there.)
TEST_F(ServiceNotify, OnTheJournalsStreamEachLineCarriesItsPriority) {
  if (QFileInfo::exists(QStringLiteral("/run/systemd/journal/socket")))
    GTEST_SKIP() << "a journal runs here: the lines go to it, not to the stream";
  QFile made(errorPath());
  ASSERT_TRUE(made.open(QIODevice::WriteOnly));
  made.close();
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(errorPath()).constData(), &status), 0);
  // A line whose port will not open: the station starts, waiting for it.
  start(
      {QStringLiteral("--headless"), QStringLiteral("--port"), QStringLiteral("1=/dev/no-such-tty"),
       QStringLiteral("--record"), m_dir.filePath(QStringLiteral("record")),
       QStringLiteral("--station"), QStringLiteral("test")},
      QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino));
  ASSERT_TRUE(waitForMessage("READY=1")) << errorText().toStdString();
  ::kill(pid_t(m_process.processId()), SIGTERM);
  ASSERT_TRUE(waitFor([&] { return m_process.state() == QProcess::NotRunning; }));
  const QList<QByteArray> lines = errorText().split('\n');
  const auto lineWith = [&](const char* words) {
    for (const QByteArray& line : lines)
      if (line.contains(words)) return line;
    return QByteArray();
  };
  EXPECT_TRUE(lineWith("no such port").startsWith("<3>varendal: 1: no such port: /dev/no-such-tty"))
      << errorText().toStdString();
  EXPECT_TRUE(lineWith("status: ").startsWith("<6>varendal: status: "))
      << errorText().toStdString();
  for (const QByteArray& line : lines)
    EXPECT_TRUE(line.isEmpty() || line.startsWith('<')) << line.toStdString();
}

TEST_F(ServiceNotify, ABadStationFileEndsTheStartBeforeReady) {
  const QString file = m_dir.filePath(QStringLiteral("bad.conf"));
  QFile bad(file);
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("[station]\nname = test\nno_such_key = 1\n");
  bad.close();
  start({QStringLiteral("--headless"), QStringLiteral("--config"), file});
  ASSERT_TRUE(waitFor([&] { return m_process.state() == QProcess::NotRunning; }));
  EXPECT_NE(m_process.exitCode(), 0);
  EXPECT_FALSE(errorText().isEmpty());
  for (const QByteArray& message : m_socket.take())
    EXPECT_FALSE(message.contains("READY=1")) << message.toStdString();
}

}  // namespace
}  // namespace varendal
