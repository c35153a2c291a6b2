/*
 * Each timer tick refreshes the clock texts and compares the count of waiting bytes with the last
 * one; once it has settled or passed the bound, the block is read and cut into frames by the
 * assembler. Every frame then updates the readouts, the shared device address and, if there is
 * one, the log, before it is signalled. The last count and the stable ticks carry the wait from
 * tick to tick.
 */
#include "receive_cycle.h"

#include "colour.h"

namespace varendal {

namespace {

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

ReceiveCycle::ReceiveCycle(SerialPort& port, AngleLog& log, ClockTexts& clockTexts,
                           std::uint8_t& deviceAddress, const Clock& clock)
    : ReceiveCycle(port, &log, clockTexts, deviceAddress, clock) {}

ReceiveCycle::ReceiveCycle(SerialPort& port, AngleLog* log, ClockTexts& clockTexts,
                           std::uint8_t& deviceAddress, const Clock& clock)
    : m_port(port),
      m_log(log),
      m_clockTexts(clockTexts),
      m_deviceAddress(deviceAddress),
      m_clockWriter(clock),
      m_decimalMark(QLocale::system().decimalPoint().toStdString()) {}

void ReceiveCycle::startPolling() {
  if (m_polling) return;
  // Never cleared again, so pollingStarted goes out at most once.
  m_polling = true;
  emit pollingStarted();
}

int ReceiveCycle::stableTicksFor(int baud) {
  // At the 3 ms tick a slow line can leave the count standing between two bytes of one
  // frame; waiting about three byte times keeps the frame in one piece.
  if (baud >= 9600 || baud <= 0) return 1;
  if (baud >= 4800) return 2;
  // With 10 bits to a byte, one byte takes about 4.2 ms at 2400 baud; three take 12.5 ms, about
  // four ticks.
  if (baud >= 2400) return 4;
  return 8;
}

void ReceiveCycle::tick() {
  // Done before looking at the port, so the clock texts move on even when no bytes wait.
  const qint64 ms = m_clockWriter.refresh(m_clockTexts);

  const int count = m_port.bytesWaiting();
  if (m_port.isDeviceLost()) {
    m_lastInCount = 0;
    m_stableTicks = 0;
    emit deviceLost();
    return;
  }
  if (count < 1) {
    m_lastInCount = 0;
    m_stableTicks = 0;
    return;
  }
  // With one stable tick needed, counts of 7, 15 and 15 lead to a read on the third tick.
  if (count != m_lastInCount) {
    m_lastInCount = count;
    m_stableTicks = 0;
    // A stream that never pauses is read at the bound instead of growing without end.
    if (count <= kReadBound) return;
    ++m_counters.boundedReads;
  } else if (++m_stableTicks < m_stableTicksNeeded) {
    return;
  }
  readBlock(ms);
}

void ReceiveCycle::readBlock(qint64 ms) {
  // tick() reads with the count still moving only when it passed the bound.
  const bool atBound = m_stableTicks == 0;
  const ByteBlock block = m_port.readAll();
  ++m_counters.blocksRead;
  // Goes up even for a block without a frame, because the activity colour flips with every read.
  ++m_viewRevision;
  m_view.activity =
      m_view.activity == colour::kActiveTitleBar ? colour::kRed : colour::kActiveTitleBar;

  const AssembledBlock got = m_assembler.take(block, atBound);
  m_counters.bytesDropped += got.bytesDropped;
  m_counters.bytesHeld = m_assembler.heldBytes();
  m_counters.blocksDropped += got.blocksDropped;
  if (got.tailHeld) ++m_counters.tailsHeld;
  if (atBound) {
    m_counters.framesFound += got.frames.size();
  } else if (got.frames.size() > 1) {
    ++m_counters.mergedBlocks;
  }
  for (const FrameBytes& frame : got.frames) acceptFrame(frame, ms);
}

void ReceiveCycle::acceptFrame(std::span<const std::uint8_t, kMeasurementFrameSize> frame,
                               qint64 ms) {
  m_view.hexText = fromUtf8(hexDump(frame));
  const Measurement m = decodeMeasurement(frame);
  m_view.address = QString::number(m.address);
  // The command panel refers to the same byte, so later commands carry this address.
  m_deviceAddress = m.address;
  m_view.xRaw = QString::number(m.xRaw);
  m_view.yRaw = QString::number(m.yRaw);
  m_view.xAngle = fromUtf8(formatAngle(m.xCenti, m_decimalMark));
  m_view.yAngle = fromUtf8(formatAngle(m.yCenti, m_decimalMark));
  if (m_log) {
    // The log is given the angle texts just set above, so they must be formatted first.
    const LogStatus logged = m_log->appendRecord(m_view.xAngle, m_view.yAngle);
    if (!logged.ok) emit logFailed(logged);
  }
  m_view.verdict = fromUtf8(verdictText(m.checkOk));

  ++m_counters.framesAccepted;
  // The assembler passes on a lone 15-byte block unchecked, so a failed frame can arrive here; it
  // counts as accepted too.
  if (!m.checkOk) ++m_counters.checkFailures;
  emit frameAccepted(AcceptedFrame{m, ByteBlock(frame.begin(), frame.end()), ms});
}

}  // namespace varendal
