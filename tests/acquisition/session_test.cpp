#include "session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "fake_clock.h"
#include "fake_serial_port.h"
#include "frames.h"
#include "log_names.h"

namespace varendal {
namespace {

// The two texts of one failureShown signal, kept in the order of arrival so that a test can count
// how often a failure was told.
struct Failure {
  QString text;
  QString detail;
};

// A session on a fake port, with a record of what it told its observers.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running with a log directory that does not
    // exist.
    ASSERT_TRUE(m_dir.isValid());
    QObject::connect(&m_session, &Session::failureShown,
                     [this](const QString& text, const QString& detail) {
                       m_failures.push_back({text, detail});
                     });
    QObject::connect(&m_session, &Session::portViewChanged,
                     [this](const PortControlView& view) { m_portViews.push_back(view); });
    QObject::connect(&m_session, &Session::commandSent,
                     [this](std::uint8_t code) { m_sent.push_back(code); });
  }

  // Opened with the toggle, streaming after the continuous-output button.
  void openAndStream() {
    // Call this with the port closed, because the toggle closes a port that is open. Opening alone
    // does not start the polling; that takes the continuous-output command.
    m_session.openToggle(QStringLiteral("1"));
    ASSERT_TRUE(m_port.isOpen());
    ASSERT_TRUE(m_session.commandPanel().sendCommand(code::kContinuousOutput, true));
  }

  // This is the state as it stands now, while m_portViews holds each view that was announced, so
  // only the latter can show how often the view changed.
  const PortControlView& view() { return m_session.portControl().view(); }

  QTemporaryDir m_dir;
  FakeSerialPort m_port;
  FakeClock m_clock;
  // The session is built from the directory, port and clock and goes on using the port, so it has
  // to be declared after them: members are built in this order and destroyed in reverse.
  Session m_session{m_port, m_dir.path(), m_clock};
  std::vector<Failure> m_failures;
  std::vector<PortControlView> m_portViews;
  std::vector<std::uint8_t> m_sent;
};

TEST_F(SessionTest, StartUpCreatesTheLogAndTakesTheAddressBoxValue) {
  const LogStatus status = m_session.startUp(QStringLiteral("7"));
  EXPECT_TRUE(status.ok);
  EXPECT_TRUE(QFile::exists(m_session.log().workingPath()));
  EXPECT_EQ(m_session.deviceAddress(), 7);
  EXPECT_TRUE(m_failures.empty());
  // Start-up alone does not tick; the timer runs only after continuous output has been asked for.
  EXPECT_FALSE(m_session.tickTimer().isActive());
}

TEST(SessionStartUp, LogDirectoryThatCannotBeMadeIsReturnedAndTold) {
  QTemporaryDir dir;
  // An ordinary file stands where the log directory should be, so a directory cannot be made there
  // whatever rights the test runs with.
  const QString notADirectory = dir.filePath(QStringLiteral("file"));
  QFile file(notADirectory);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  FakeSerialPort port;
  FakeClock clock;
  Session session(port, notADirectory, clock);
  std::vector<Failure> failures;
  QObject::connect(&session, &Session::failureShown,
                   [&](const QString& text, const QString& detail) {
                     failures.push_back({text, detail});
                   });

  const LogStatus status = session.startUp(QStringLiteral("2"));
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.shortText, QStringLiteral("日志无法创建"));
  EXPECT_FALSE(status.detail.isEmpty());
  // The failure comes back as the return value and is also told once by signal, with the same
  // short text and detail.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].text, QStringLiteral("日志无法创建"));
  EXPECT_EQ(failures[0].detail, status.detail);
  // The program goes on with its address all the same.
  EXPECT_EQ(session.deviceAddress(), 2);
}

TEST_F(SessionTest, LossToldByThePortWhileNotPollingIsShownAndStartsTheReconnectLook) {
  m_session.openToggle(QStringLiteral("1"));
  ASSERT_TRUE(m_port.isOpen());
  // With no polling there is no tick that could find the loss, so all that follows must come from
  // the port's own signal.
  ASSERT_FALSE(m_session.receiveCycle().isPolling());
  // Drops the views sent while opening, so that the last one looked at below belongs to the loss.
  m_portViews.clear();

  m_port.unplug();
  EXPECT_FALSE(m_port.isOpen());
  ASSERT_FALSE(m_portViews.empty());
  EXPECT_EQ(m_portViews.back().errorText, QStringLiteral("串口已断开"));
  EXPECT_EQ(m_portViews.back().caption, QStringLiteral("打开串口"));
  EXPECT_EQ(m_portViews.back().indicator, colour::kMenuText);
  ASSERT_EQ(m_failures.size(), 1u);
  EXPECT_EQ(m_failures[0].text, QStringLiteral("串口已断开"));
  EXPECT_TRUE(m_session.autoReconnect().waiting());
  EXPECT_TRUE(m_session.reconnectTimer().isActive());
  EXPECT_EQ(m_session.reconnectTimer().interval(), Session::kReconnectLookMs);
  EXPECT_FALSE(m_session.tickTimer().isActive());
}

TEST_F(SessionTest, LossSeenByATickTakesTheSameWayAndIsToldOnce) {
  openAndStream();
  {
    // A port that has not told its loss yet.
    const QSignalBlocker quiet(m_port);
    // Signals sent while blocked are dropped, not held back, so after this only a tick can find
    // out that the port is gone.
    m_port.unplug();
  }
  // The first tick finds the loss; the second meets the closed port and must not tell the failure
  // again.
  m_session.tick();
  m_session.tick();
  EXPECT_FALSE(m_port.isOpen());
  EXPECT_EQ(view().errorText, QStringLiteral("串口已断开"));
  ASSERT_EQ(m_failures.size(), 1u);
  EXPECT_TRUE(m_session.reconnectTimer().isActive());
  // Ticks go on while the port is closed.
  EXPECT_TRUE(m_session.tickTimer().isActive());
}

TEST_F(SessionTest, DeviceThatComesBackIsReopenedAndContinuousOutputAskedForAgain) {
  openAndStream();
  EXPECT_TRUE(m_session.tickTimer().isActive());
  EXPECT_EQ(m_session.tickTimer().interval(), Session::kTickMs);
  EXPECT_EQ(m_session.tickTimer().timerType(), Qt::PreciseTimer);
  m_port.unplug();

  // The device is still away at the first look: the error text stays as it was and the timer keeps
  // running for another look.
  m_port.openFailure = SerialStatus::failure(SerialError::NoSuchPort);
  m_session.pollReconnect();
  EXPECT_EQ(view().errorText, QStringLiteral("串口已断开"));
  EXPECT_TRUE(m_session.reconnectTimer().isActive());

  m_port.openFailure = {};
  // The frame written by openAndStream is still in the record and would be counted as a second one
  // below.
  m_port.written.clear();
  m_sent.clear();
  m_portViews.clear();
  m_session.pollReconnect();
  EXPECT_TRUE(m_port.isOpen());
  ASSERT_EQ(m_portViews.size(), 1u);
  EXPECT_EQ(m_portViews[0].errorText, QStringLiteral("串口已重连"));
  EXPECT_EQ(m_portViews[0].caption, QStringLiteral("关闭串口"));
  EXPECT_EQ(m_portViews[0].indicator, colour::kRed);
  ASSERT_EQ(m_port.written.size(), 1u);
  // The address is 2 although startUp was not called, so that is the session's address until it is
  // given another.
  EXPECT_EQ(m_port.written[0], buildCommandFrame(2, code::kContinuousOutput));
  EXPECT_EQ(m_sent, std::vector<std::uint8_t>{code::kContinuousOutput});
  EXPECT_FALSE(m_session.reconnectTimer().isActive());
  // Coming back is no failure.
  EXPECT_EQ(m_failures.size(), 1u);
}

TEST_F(SessionTest, TheOperatorsOwnToggleClickOrPortEditStopsTheWatch) {
  const std::pair<const char*, std::function<void(Session&)>> cases[] = {
      {"toggle", [](Session& s) { s.openToggle(QStringLiteral("1")); }},
      {"port box", [](Session& s) { s.onPortNumberEdited(); }},
  };
  for (const auto& [what, event] : cases) {
    SCOPED_TRACE(what);
    // The case before may have left the port open, and a toggle would then close it.
    if (!m_port.isOpen()) m_session.openToggle(QStringLiteral("1"));
    ASSERT_TRUE(m_port.isOpen());
    m_port.unplug();
    ASSERT_TRUE(m_session.reconnectTimer().isActive());

    event(m_session);
    EXPECT_FALSE(m_session.autoReconnect().waiting());
    EXPECT_FALSE(m_session.reconnectTimer().isActive());
    // The two events need not leave the port in the same state, so the state is noted here and a
    // later look is only required to change nothing: no further open call, and the port as it was.
    const bool openAfter = m_port.isOpen();
    const int opens = m_port.openCalls;
    m_session.pollReconnect();
    EXPECT_EQ(m_port.openCalls, opens);
    EXPECT_EQ(m_port.isOpen(), openAfter);
  }
}

TEST_F(SessionTest, TheBaudBoxSetsHowLongTheCountMustStandStill) {
  ASSERT_TRUE(m_session.startUp(QStringLiteral("2")).ok);
  m_session.applyBaud(QStringLiteral("1200"));
  EXPECT_EQ(m_port.settings(), QStringLiteral("1200,N,8,1"));
  openAndStream();
  m_port.receive(measurementFrame(2, 100, 0));
  m_session.tick();  // the count rises
  const int needed = ReceiveCycle::stableTicksFor(1200);
  // One tick has seen the count rise, and this loop adds needed - 1 ticks with the count
  // unchanged. If needed were 4, ticks 2 to 4 would still read nothing and the fifth tick, after
  // the loop, would read the block.
  for (int i = 1; i < needed; ++i) m_session.tick();
  EXPECT_EQ(m_session.receiveCycle().counters().blocksRead, 0u);
  m_session.tick();
  EXPECT_EQ(m_session.receiveCycle().counters().framesAccepted, 1u);

  // A text that is none of the six rates changes neither the line nor the wait.
  m_session.applyBaud(QStringLiteral("9600 "));
  EXPECT_EQ(m_port.settings(), QStringLiteral("1200,N,8,1"));
  m_session.tick();  // nothing waiting
  m_port.receive(measurementFrame(2, 200, 0));
  m_session.tick();
  m_session.tick();
  // Two ticks are enough to read a block at the session's starting rate, as other tests here show.
  // The total staying at 1 therefore proves that the longer wait for 1200 still holds.
  EXPECT_EQ(m_session.receiveCycle().counters().framesAccepted, 1u);
}

TEST_F(SessionTest, ATickThatReadsABlockTellsReadoutsFrameAndCounters) {
  ASSERT_TRUE(m_session.startUp(QStringLiteral("2")).ok);
  std::vector<QString> told;  // in the order the signals came
  QObject::connect(&m_session, &Session::readoutsChanged, [&](const ReadoutView& v) {
    told.push_back(QStringLiteral("readouts ") + v.xAngle);
  });
  QObject::connect(&m_session, &Session::frameAccepted, [&](const AcceptedFrame& f) {
    told.push_back(QStringLiteral("frame %1").arg(f.measurement.xCenti));
  });
  QObject::connect(&m_session, &Session::countersChanged, [&](const LinkCounters& c) {
    told.push_back(QStringLiteral("counters %1").arg(c.framesAccepted));
  });
  openAndStream();
  m_port.receive(measurementFrame(2, 150, 0));
  m_session.tick();
  // The first tick only sees the count rise; the block is read by the second, once the count has
  // stood still.
  EXPECT_TRUE(told.empty());
  m_session.tick();
  m_session.tick();  // nothing waiting: nothing to tell
  // The angle travels in hundredths, so 150 is shown as 1.50. The comparison also fixes the order
  // within one tick: the frame first, then the counters, then the readouts.
  EXPECT_EQ(told, (std::vector<QString>{"frame 150", "counters 1", "readouts 1.50"}));
}

TEST_F(SessionTest, TheEndStopsTheTicksAndReleasesThePort) {
  openAndStream();
  m_session.end();
  EXPECT_FALSE(m_port.isOpen());
  EXPECT_FALSE(m_session.tickTimer().isActive());
}

TEST_F(SessionTest, TheEndAlsoEndsTheWatchForAVanishedDevice) {
  openAndStream();
  m_port.unplug();
  ASSERT_TRUE(m_session.reconnectTimer().isActive());
  m_session.end();
  EXPECT_FALSE(m_session.reconnectTimer().isActive());
  EXPECT_FALSE(m_session.tickTimer().isActive());
  // The timer being off is not enough: a look called by hand must not open the port either once
  // the session has ended.
  const int opens = m_port.openCalls;
  m_session.pollReconnect();
  EXPECT_EQ(m_port.openCalls, opens);
  EXPECT_FALSE(m_port.isOpen());
}

TEST_F(SessionTest, ThePortsLifeIsToldInOrderForTheRecord) {
  std::vector<QString> told;
  const auto note = [&](const char* what) { told.push_back(QString::fromLatin1(what)); };
  QObject::connect(&m_session, &Session::portOpened, [&] { note("opened"); });
  QObject::connect(&m_session, &Session::portClosed, [&] { note("closed"); });
  QObject::connect(&m_session, &Session::portLost, [&] { note("lost"); });
  QObject::connect(&m_session, &Session::portReconnected, [&] { note("reconnected"); });
  QObject::connect(&m_session, &Session::commandSent, [&](std::uint8_t code) {
    // The code is written in base 16, which is why the expected list has a1.
    told.push_back(QStringLiteral("command %1").arg(code, 0, 16));
  });

  m_port.openFailure = SerialStatus::failure(SerialError::NoSuchPort);
  m_session.openToggle(QStringLiteral("1"));  // fails: nothing opened
  m_session.onPortNumberEdited();
  m_port.openFailure = {};
  m_session.openToggle(QStringLiteral("1"));
  m_session.openToggle(QStringLiteral("1"));  // the toggle closes
  m_session.openToggle(QStringLiteral("1"));
  m_session.onPortNumberEdited();
  m_session.openToggle(QStringLiteral("70000"));  // refused before the port is touched
  m_session.openToggle(QStringLiteral("2"));      // closes port 1, opens port 2
  ASSERT_TRUE(m_port.isOpen());
  m_session.commandPanel().sendCommand(code::kContinuousOutput, true);
  m_port.unplug();
  m_session.pollReconnect();
  m_session.end();
  m_session.end();  // nothing more to close

  // The open that failed, the edit straight after it and the second end leave no entry. An
  // unplugged port is told as lost and not as closed, and the second command a1 is sent by the
  // session itself after it reconnects.
  EXPECT_EQ(told,
            (std::vector<QString>{"opened", "closed", "opened", "closed", "opened", "command a1",
                                  "lost", "reconnected", "command a1", "closed"}));
}

TEST_F(SessionTest, TicksSlowDownAfterAQuietSpellAndTheFirstCountBringsThemBack) {
  // The quiet spell is given in milliseconds and lasts ten ticks here: nine leave the interval
  // alone and the tenth sets it to 20.
  m_session.setIdleTicks(10 * Session::kTickMs, 20);
  openAndStream();
  for (int i = 0; i < 9; ++i) m_session.tick();
  EXPECT_EQ(m_session.tickTimer().interval(), Session::kTickMs);
  m_session.tick();
  EXPECT_EQ(m_session.tickTimer().interval(), 20);
  EXPECT_TRUE(m_session.tickTimer().isActive());

  // The first count seen is not yet read: the same stable-count rule goes on at 3 ms.
  m_port.receive(measurementFrame(2, 100, 0));
  m_session.tick();
  EXPECT_EQ(m_session.tickTimer().interval(), Session::kTickMs);
  EXPECT_EQ(m_session.receiveCycle().counters().blocksRead, 0u);
  m_session.tick();
  EXPECT_EQ(m_session.receiveCycle().counters().framesAccepted, 1u);
  // Reading the block started the quiet spell afresh, so nine more empty ticks are again one too
  // few to slow down.
  for (int i = 0; i < 9; ++i) m_session.tick();
  EXPECT_EQ(m_session.tickTimer().interval(), Session::kTickMs);
}

TEST_F(SessionTest, WithoutIdleTicksTimer3KeepsItsInterval) {
  openAndStream();
  // At 3 ms a tick this stands for three seconds of silence, far beyond the ten ticks that slow
  // the timer in the test before.
  for (int i = 0; i < 1000; ++i) m_session.tick();
  EXPECT_EQ(m_session.tickTimer().interval(), Session::kTickMs);
}

// Runs the tick that an arrival queued, and no timer.
void runArrivalTick(Session& session) {
  QCoreApplication::sendPostedEvents(&session, QEvent::MetaCall);
}

TEST_F(SessionTest, AQuietOpenPortStopsTheTicksUntilBytesArrive) {
  openAndStream();
  m_session.tick();
  // Nothing waiting: Timer3 fires no more, so a quiet port wakes nothing.
  EXPECT_TRUE(m_session.isSleeping());
  EXPECT_FALSE(m_session.tickTimer().isActive());
  EXPECT_EQ(m_session.tickTimer().interval(), Session::kTickMs);

  m_port.receive(measurementFrame(2, 100, 0));
  EXPECT_TRUE(m_session.tickTimer().isActive());
  EXPECT_EQ(m_session.tickTimer().interval(), Session::kTickMs);
}

TEST_F(SessionTest, TheFirstBytesAfterAQuietSpellAreReadByTheStableCountRule) {
  // The arrival is the first tick; the count must then stand as long as the line's speed
  // asks, exactly as on a timer that never slept.
  const struct {
    const char* baud;
    int ticksBeforeRead;
  } cases[] = {{"9600", 1}, {"2400", ReceiveCycle::stableTicksFor(2400)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    FakeSerialPort port;
    FakeClock clock;
    Session session(port, m_dir.path(), clock);
    session.openToggle(QStringLiteral("1"));
    session.applyBaud(QString::fromLatin1(c.baud));
    ASSERT_TRUE(session.commandPanel().sendCommand(code::kContinuousOutput, true));
    session.tick();
    ASSERT_TRUE(session.isSleeping());

    // Counts 6, 15, 15: read at the third tick, in one piece.
    const ByteBlock frame = measurementFrame(2, 100, 0);
    port.receive(ByteBlock(frame.begin(), frame.begin() + 6));
    runArrivalTick(session);
    EXPECT_EQ(session.receiveCycle().lastCount(), 6);
    port.receive(ByteBlock(frame.begin() + 6, frame.end()));
    runArrivalTick(session);  // the timer runs: no tick of its own
    EXPECT_EQ(session.receiveCycle().lastCount(), 6);
    session.tick();
    for (int i = 0; i < c.ticksBeforeRead - 1; ++i) session.tick();
    EXPECT_EQ(session.receiveCycle().counters().blocksRead, 0u);
    session.tick();
    EXPECT_EQ(session.receiveCycle().counters().blocksRead, 1u);
    EXPECT_EQ(session.receiveCycle().counters().framesAccepted, 1u);
    EXPECT_EQ(session.receiveCycle().view().xAngle, QStringLiteral("1.00"));
    // Nothing is left waiting after a read: the timer sleeps again.
    EXPECT_TRUE(session.isSleeping());
  }
}

TEST_F(SessionTest, AnArrivalAfterAReadIsLookedAtAsByATimerThatRanOn) {
  // The ticks left out after a read: one a full interval after it would have seen nothing,
  // so a later arrival is the first tick to see its count and the next tick reads; sooner,
  // Timer3's next tick is the first to see it, as the tick after the read would have been.
  const struct {
    qint64 afterMs;
    int bytes;  // of the next frame, arrived so far
    quint64 readsAtNextTick;
  } cases[] = {
      // The read's own count again: read at once by the tick that sees it after the read.
      {Session::kTickMs - 1, 15, 2},
      {Session::kTickMs - 1, 6, 1},
      // Seen first by the arrival, read by the next tick once it stood.
      {Session::kTickMs, 15, 2},
      {Session::kTickMs, 6, 2},
      {50, 15, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.afterMs << " ms, " << c.bytes << " bytes");
    FakeSerialPort port;
    FakeClock clock;
    Session session(port, m_dir.path(), clock);
    session.openToggle(QStringLiteral("1"));
    ASSERT_TRUE(session.commandPanel().sendCommand(code::kContinuousOutput, true));
    port.receive(measurementFrame(2, 100, 0));
    session.tick();
    session.tick();
    ASSERT_EQ(session.receiveCycle().counters().blocksRead, 1u);
    ASSERT_TRUE(session.isSleeping());

    clock.advanceMs(c.afterMs);
    const ByteBlock frame = measurementFrame(2, 200, 0);
    port.receive(ByteBlock(frame.begin(), frame.begin() + c.bytes));
    EXPECT_TRUE(session.tickTimer().isActive());
    runArrivalTick(session);
    EXPECT_EQ(session.receiveCycle().counters().blocksRead, 1u);
    session.tick();
    EXPECT_EQ(session.receiveCycle().counters().blocksRead, c.readsAtNextTick);
  }
}

TEST_F(SessionTest, ALossWhileTheTicksSleepIsShownAndTheTicksGoOnWhileClosed) {
  openAndStream();
  m_session.tick();
  ASSERT_TRUE(m_session.isSleeping());
  m_port.unplug();
  EXPECT_FALSE(m_port.isOpen());
  EXPECT_EQ(view().errorText, QStringLiteral("串口已断开"));
  ASSERT_EQ(m_failures.size(), 1u);
  EXPECT_TRUE(m_session.tickTimer().isActive());
  m_session.tick();
  EXPECT_TRUE(m_session.tickTimer().isActive());
}

TEST_F(SessionTest, ThePortClosedByItsToggleKeepsTheTicksGoing) {
  openAndStream();
  m_session.tick();
  ASSERT_TRUE(m_session.isSleeping());
  m_session.openToggle(QStringLiteral("1"));
  ASSERT_FALSE(m_port.isOpen());
  EXPECT_TRUE(m_session.tickTimer().isActive());
  m_session.tick();
  EXPECT_TRUE(m_session.tickTimer().isActive());
}

TEST_F(SessionTest, AKeptLogIsNamedForTheMomentOfTheEndAfterTheTicksSlept) {
  ASSERT_TRUE(m_session.startUp(QStringLiteral("2")).ok);
  m_session.log().requestSave();
  openAndStream();
  m_session.tick();
  ASSERT_TRUE(m_session.isSleeping());
  m_clock.advanceMs(3 * 60 * 1000);
  ASSERT_TRUE(m_session.finishLog());
  const ClockTexts now = clockTextsAt(m_clock.toLocal(m_clock.nowMs()));
  EXPECT_TRUE(QFile::exists(QDir(m_dir.path()).filePath(finalLogName(now))))
      << QDir(m_dir.path()).entryList().join(u' ').toStdString();
}

TEST_F(SessionTest, AnArrivalAfterTheEndStartsNothing) {
  openAndStream();
  m_session.tick();
  m_port.receive(measurementFrame(2, 100, 0));
  m_session.end();  // before the arrival's tick ran
  runArrivalTick(m_session);
  EXPECT_FALSE(m_session.tickTimer().isActive());
  EXPECT_EQ(m_session.receiveCycle().counters().blocksRead, 0u);
}

TEST_F(SessionTest, AFailureOfAPartBesideTheSessionGoesToItsObservers) {
  m_session.reportFailure(QStringLiteral("记录写入失败"), QStringLiteral("/rec/x.csv: No space"));
  ASSERT_EQ(m_failures.size(), 1u);
  EXPECT_EQ(m_failures[0].text, QStringLiteral("记录写入失败"));
  EXPECT_EQ(m_failures[0].detail, QStringLiteral("/rec/x.csv: No space"));
}

TEST(SessionWithoutLog, FramesAreHandedOnAndNoFileIsWritten) {
  QTemporaryDir dir;
  const QString before = QDir::currentPath();
  // A file written under a relative path would land in this empty directory and show up in the
  // listing at the end.
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  FakeSerialPort port;
  FakeClock clock;
  std::vector<AcceptedFrame> frames;
  {
    Session session(port, clock);
    EXPECT_FALSE(session.hasLog());
    QObject::connect(&session, &Session::frameAccepted,
                     [&](const AcceptedFrame& f) { frames.push_back(f); });
    EXPECT_TRUE(session.startUp(QStringLiteral("7")).ok);
    EXPECT_EQ(session.deviceAddress(), 7);
    session.openToggle(QStringLiteral("1"));
    ASSERT_TRUE(session.commandPanel().sendCommand(code::kContinuousOutput, true));
    // Both frames arrive in one block. Each is handed on by itself, while the readout keeps the
    // later one, 101 hundredths shown as 1.01.
    port.receive(joined({measurementFrame(7, 100, -200), measurementFrame(7, 101, -201)}));
    session.tick();
    session.tick();
    EXPECT_EQ(session.receiveCycle().view().xAngle, QStringLiteral("1.01"));
    // Finishing succeeds when there is no log to finish, so a caller need not ask hasLog first.
    EXPECT_TRUE(session.finishLog());
    session.end();
  }
  // The session is gone by now, so the listing below also covers what its destructor might write.
  // The old directory is restored before the temporary one is removed.
  ASSERT_TRUE(QDir::setCurrent(before));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].measurement.yCenti, -201);
  EXPECT_TRUE(
      QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

}  // namespace
}  // namespace varendal
