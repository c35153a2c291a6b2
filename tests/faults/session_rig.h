#pragma once

#include <dirent.h>
#include <unistd.h>

#include <QLocale>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "clock.h"
#include "locale_charset.h"
#include "log_lines.h"
#include "measurement_frame.h"
#include "session.h"

namespace varendal {

inline QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Everything behind the window wired as the program wires it: the session on a port, the
// receive cycle on a real 3 ms precise timer, and a record of every frame it accepted.
class SessionRig {
 public:
  struct Frame {
    AcceptedFrame accepted;
    bool shown = false;      // the readouts showed this frame when it was accepted
    bool logFailed = false;  // its log line could not be written
  };

  SessionRig(SerialPort& port, const QString& logDirectory)
      : m_session(port, logDirectory, m_clock) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(3);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
      ++m_ticks;
      m_session.receiveCycle().tick();
    });
    ReceiveCycle& cycle = m_session.receiveCycle();
    cycle.onStartTimer([this] { m_timer.start(); });
    cycle.onDeviceLost([this] {
      ++m_lossReports;
      m_session.portControl().onDeviceLost();
    });
    cycle.onLogFailure([this](const LogStatus& failure) {
      m_logFailures.push_back(failure);
      m_pendingLogFailure = true;
    });
    cycle.onFrame([this](const AcceptedFrame& accepted) { record(accepted); });
  }

  Session& session() { return m_session; }
  ReceiveCycle& cycle() { return m_session.receiveCycle(); }
  PortControl& portControl() { return m_session.portControl(); }
  CommandPanel& commands() { return m_session.commandPanel(); }

  const std::vector<Frame>& frames() const { return m_frames; }
  const std::vector<LogStatus>& logFailures() const { return m_logFailures; }
  std::uint64_t ticks() const { return m_ticks; }
  int lossReports() const { return m_lossReports; }

  // Speed 5 (50 frames/s) and continuous output, as the two buttons send them.
  bool startStreaming() {
    return commands().sendCommand(code::kSpeed5, false) &&
           commands().sendCommand(code::kContinuousOutput, true);
  }

 private:
  void record(const AcceptedFrame& accepted) {
    const ReadoutView& view = cycle().view();
    const std::string mark = QLocale::system().decimalPoint().toStdString();
    const Measurement& m = accepted.measurement;
    const bool shown = view.hexText == QString::fromStdString(hexDump(accepted.bytes)) &&
                       view.xAngle == QString::fromStdString(formatAngle(m.xCenti, mark)) &&
                       view.yAngle == QString::fromStdString(formatAngle(m.yCenti, mark)) &&
                       view.address == QString::number(m.address) &&
                       view.verdict == qText(verdictText(m.checkOk));
    m_frames.push_back({accepted, shown, m_pendingLogFailure});
    m_pendingLogFailure = false;
  }

  SystemClock m_clock;
  Session m_session;
  QTimer m_timer;
  std::uint64_t m_ticks = 0;
  int m_lossReports = 0;
  bool m_pendingLogFailure = false;
  std::vector<Frame> m_frames;
  std::vector<LogStatus> m_logFailures;
};

// The line's start for the n-th line (from 1) of a frame: number, then both angles.
inline QString lineStart(int n, const Measurement& m) {
  const std::string mark = QLocale::system().decimalPoint().toStdString();
  return QString::number(n).leftJustified(6) +
         QStringLiteral("X轴：%1  Y轴：%2")
             .arg(QString::fromStdString(formatAngle(m.xCenti, mark)),
                  QString::fromStdString(formatAngle(m.yCenti, mark)));
}

inline Measurement decoded(const ByteBlock& frame) {
  return decodeMeasurement(
      std::span<const std::uint8_t, kMeasurementFrameSize>(frame.data(), kMeasurementFrameSize));
}

// The line cut into 15-byte frames; a shorter rest is left out.
inline std::vector<ByteBlock> framesOf(const ByteBlock& line) {
  std::vector<ByteBlock> frames;
  for (std::size_t at = 0; at + kMeasurementFrameSize <= line.size(); at += kMeasurementFrameSize)
    frames.emplace_back(line.begin() + at, line.begin() + at + kMeasurementFrameSize);
  return frames;
}

// Whether every frame lies whole in the line, in the same order, none overlapping the next.
inline bool inOrderWithin(const std::vector<SessionRig::Frame>& frames, const ByteBlock& line) {
  auto from = line.begin();
  for (const SessionRig::Frame& f : frames) {
    const ByteBlock& bytes = f.accepted.bytes;
    from = std::search(from, line.end(), bytes.begin(), bytes.end());
    if (from == line.end()) return false;
    from += std::ptrdiff_t(bytes.size());
  }
  return true;
}

// Open file descriptors of this process.
inline int openDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the directory stream's own
}

}  // namespace varendal
