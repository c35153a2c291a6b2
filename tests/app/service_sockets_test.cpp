// The notification and journal datagrams as a service manager and a journal of the test's own
// receive them, on sockets the test binds.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstddef>
#include <cstring>

#include "journal_socket.h"
#include "notify_socket.h"

namespace varendal {
namespace {

// The receiving end: a path, or an abstract name when it starts with '@'.
class DatagramSocket {
 public:
  explicit DatagramSocket(const QByteArray& address) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::memcpy(at.sun_path, address.constData(), std::size_t(address.size()));
    const bool abstract = address.startsWith('@');
    if (abstract) at.sun_path[0] = '\0';
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(address.size()) +
                                  (abstract ? 0 : 1));
    m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), length) == 0;
  }
  ~DatagramSocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool bound() const { return m_bound; }
  // The next datagram, whole; empty when none came.
  QByteArray take() {
    char buffer[65536];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    return n < 0 ? QByteArray() : QByteArray(buffer, n);
  }

 private:
  int m_fd = -1;
  bool m_bound = false;
};

TEST(NotifySocket, SendsOneDatagramToAPathOrAnAbstractName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray addresses[] = {
      dir.filePath(QStringLiteral("notify")).toLocal8Bit(),
      "@varendal-notify-test-" + QByteArray::number(::getpid()),
  };
  for (const QByteArray& address : addresses) {
    SCOPED_TRACE(address.toStdString());
    DatagramSocket manager(address);
    ASSERT_TRUE(manager.bound()) << std::strerror(errno);
    EXPECT_TRUE(sendNotifyDatagram(address, "READY=1\nSTATUS=running, 1 line"));
    EXPECT_EQ(manager.take(), QByteArray("READY=1\nSTATUS=running, 1 line"));
    EXPECT_TRUE(sendNotifyDatagram(address, "WATCHDOG=1"));
    EXPECT_EQ(manager.take(), QByteArray("WATCHDOG=1"));
  }
}

TEST(NotifySocket, AnAddressOfAnotherKindOrNoSocketIsNotSentTo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const QByteArray address :
       {QByteArray(), QByteArray("@"), QByteArray("relative/notify"), QByteArray("vsock:2:1234"),
        QByteArray(200, '/'), dir.filePath(QStringLiteral("nobody")).toLocal8Bit()}) {
    SCOPED_TRACE(address.toStdString());
    EXPECT_FALSE(sendNotifyDatagram(address, "READY=1"));
  }
}

TEST(NotifySocket, TheWatchdogIsThisProcesssWhenItsPidIsOursOrUnset) {
  const struct {
    const char* usec;
    const char* pid;
    long own;
    long expected;  // microseconds; 0 for none
  } cases[] = {
      {"30000000", "", 100, 30000000},
      {"200000", "100", 100, 200000},
      {"200000", "101", 100, 0},
      {"0", "", 100, 0},
      {"", "", 100, 0},
      {"x", "", 100, 0},
      {"-5", "", 100, 0},
      {"200000", "pid", 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.usec) + " / " + c.pid);
    const auto period = watchdogPeriod(c.usec, c.pid, c.own);
    EXPECT_EQ(period ? period->count() : 0, c.expected);
  }
}

TEST(JournalSocket, AValueWithALineEndTakesTheBinaryForm) {
  const QByteArray entry = journalDatagram({"MESSAGE=one line", "PRIORITY=4", "LINE=east"});
  EXPECT_EQ(entry, QByteArray("MESSAGE=one line\nPRIORITY=4\nLINE=east\n"));
  const QByteArray two = journalDatagram({"MESSAGE=first\nsecond", "PRIORITY=3"});
  const QByteArray expected =
      QByteArray("MESSAGE\n") + QByteArray("\x0c\0\0\0\0\0\0\0", 8) + "first\nsecond\nPRIORITY=3\n";
  EXPECT_EQ(two, expected);
}

TEST(JournalSocket, TheEntryIsOneDatagramOnTheJournalsSocket) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray path = dir.filePath(QStringLiteral("journal")).toLocal8Bit();
  DatagramSocket journal(path);
  ASSERT_TRUE(journal.bound()) << std::strerror(errno);
  const std::vector<QByteArray> fields{"MESSAGE=port 东 cannot open\nagain", "PRIORITY=4",
                                       "SYSLOG_IDENTIFIER=varendal", "STATION=north"};
  EXPECT_TRUE(sendJournalEntry(fields, path.constData()));
  EXPECT_EQ(journal.take(), journalDatagram(fields));
  // No journal there: not taken, so the caller falls back to the stream.
  EXPECT_FALSE(
      sendJournalEntry(fields, dir.filePath(QStringLiteral("none")).toLocal8Bit().constData()));
}

}  // namespace
}  // namespace varendal
