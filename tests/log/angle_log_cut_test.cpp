// The log when a part line cannot be cut off: ftruncate is taken over in this test program
// (the log library is linked in statically, so its calls come here first).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "angle_log.h"
#include "log_dir_fixture.h"

extern "C" int ftruncate(int, off_t) {
  errno = EIO;
  return -1;
}

namespace varendal {
namespace {

// The file may grow by only a few bytes and the part line stays: it is ended before the
// next line, so that line and every later one start on a line of their own.
using AngleLogCutDeathTest = LogDirTest;
TEST_F(AngleLogCutDeathTest, APartLineThatCannotBeCutOffIsEndedBeforeTheNextLine) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  ASSERT_TRUE(log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00")).ok);
  const qint64 before = bytesOf(log.workingPath()).size();
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit unlimited = limit;
        limit.rlim_cur = static_cast<rlim_t>(before + 10);
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool failed = !log.appendRecord(QStringLiteral("3.00"), QStringLiteral("4.00")).ok;
        setrlimit(RLIMIT_FSIZE, &unlimited);
        const bool next = log.appendRecord(QStringLiteral("5.00"), QStringLiteral("6.00")).ok;
        const QList<QByteArray> lines = bytesOf(log.workingPath()).split('\n');
        // The first line, the part line, the next line whole, and nothing after the last end.
        const bool whole = lines.size() == 4 && lines[1].size() == 11 && lines[1].endsWith('\r') &&
                           lines[2].startsWith("2     ") && lines[2].endsWith('\r') &&
                           lines[3].isEmpty();
        std::_Exit(failed && next && whole ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace varendal
