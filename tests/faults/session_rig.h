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

// Everything behind the window as the program builds it: the session on a port, its receive
// cycle on the real 3 ms precise timer, and a record of every frame it accepted.
class SessionRig {
 public:
  struct Frame {
    AcceptedFrame accepted;
    bool shown = false;      // the readouts showed this frame when it was accepted
    bool logFailed = false;  // its log line could not be written
  };

  SessionRig(SerialPort& port, const QString& logDirectory)
      : m_session(port, logDirectory, m_clock) {
    QObject::connect(&m_session.tickTimer(), &QTimer::timeout, &m_session, [this] { ++m_ticks; });
    QObject::connect(&m_session, &Session::failureShown, &m_session,
                     [this](const QString& text, const QString& detail) {
                       if (text == QStringLiteral("串口已断开")) ++m_lossReports;
                       if (text != QString::fromUtf8(kLogWriteFailed)) return;
                       m_logFailures.push_back(LogStatus::failure(kLogWriteFailed, detail));
                       m_pendingLogFailure = true;
                     });
    QObject::connect(&m_session, &Session::frameAccepted, &m_session,
                     [this](const AcceptedFrame& accepted) { record(accepted); });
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
