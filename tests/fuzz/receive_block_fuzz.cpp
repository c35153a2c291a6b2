// Drives the receive cycle with arbitrary bytes arriving in arbitrary pieces and checks that
// what is shown, counted, held back and logged agrees with the blocks that were read.
//
// Input: byte 0 picks the line speed (bits 0-2), whether the clock jumps a minute per tick
// (bit 3) and whether the stream is sent again and again, as on a full line, until it has
// passed the read bound a few times (bit 4); bytes 1-3 are a plan used in turn, each giving a
// piece size (bits 0-4, plus one) and the ticks after it (bits 5-7); the rest is the byte
// stream from the sensor.
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "angle_log.h"
#include "fake_clock.h"
#include "fake_serial_port.h"
#include "fuzz_check.h"
#include "line_settings.h"
#include "receive_cycle.h"

namespace varendal {
namespace {

constexpr std::size_t kHeaderSize = 4;
// Enough to pass the read bound three times.
constexpr std::size_t kFullLineBytes = 3 * ReceiveCycle::kReadBound + 100;
constexpr std::array<const char*, 8> kSettings = {"9600,N,8,1", "4800,N,8,1",  "2400,N,8,1",
                                                  "1200,N,8,1", "19200,N,8,1", "115200,N,8,1",
                                                  "600,N,8,1",  "300,N,8,1"};

// A fake port that also keeps every block it hands out.
class WatchedPort : public FakeSerialPort {
 public:
  ByteBlock readAll() override {
    ByteBlock block = FakeSerialPort::readAll();
    blocks.push_back(block);
    return block;
  }
  std::vector<ByteBlock> blocks;
};

const QTemporaryDir& logDirectory() {
  static const QTemporaryDir dir;
  FUZZ_CHECK(dir.isValid());
  return dir;
}

// The rules for cutting read blocks into frames, written out plainly: what the cycle must
// take from each block, what it must drop and what it must hold back for the next block.
class ExpectedFrames {
 public:
  std::vector<ByteBlock> read(const ByteBlock& block, bool atBound) {
    std::vector<ByteBlock> frames;
    // A block longer than two frames is searched even when the count stood still.
    if (atBound || block.size() > 2 * kFrame) {
      ByteBlock bytes = m_held;
      bytes.insert(bytes.end(), block.begin(), block.end());
      const std::size_t held = m_held.size();
      m_held.clear();
      search(bytes, held, frames);
      return frames;
    }
    if (!m_held.empty()) {
      ByteBlock bytes = m_held;
      bytes.insert(bytes.end(), block.begin(), block.end());
      if (beginsLikeAFrame(bytes, 0) && wholeFrames(bytes, frames)) return frames;
      // The held piece is given up: its bytes and one block.
      m_dropped += m_held.size();
      ++m_blocksDropped;
      m_held.clear();
    }
    if (block.size() == kFrame) return {block};
    if (!wholeFrames(block, frames)) {
      m_dropped += block.size();
      ++m_blocksDropped;
    }
    return frames;
  }

  quint64 dropped() const { return m_dropped; }
  quint64 blocksDropped() const { return m_blocksDropped; }
  std::size_t held() const { return m_held.size(); }

 private:
  static constexpr std::size_t kFrame = kMeasurementFrameSize;

  static bool beginsLikeAFrame(const ByteBlock& bytes, std::size_t at) {
    const std::uint8_t start[] = {0xAA, 0xAA, 0x0F};
    for (std::size_t i = 0; i < 3 && at + i < bytes.size(); ++i) {
      if (bytes[at + i] != start[i]) return false;
    }
    return true;
  }
  static bool passes(const ByteBlock& bytes, std::size_t at) {
    return xorOf(std::span(bytes).subspan(at, kFrame)) == 0;
  }

  // Whole passing frames and perhaps the start of one more, which is held.
  bool wholeFrames(const ByteBlock& bytes, std::vector<ByteBlock>& frames) {
    const std::size_t whole = bytes.size() / kFrame;
    const std::size_t rest = bytes.size() % kFrame;
    if (bytes.empty()) return false;
    for (std::size_t i = 0; i < whole; ++i) {
      if (!passes(bytes, i * kFrame)) return false;
    }
    if (rest > 0 && !beginsLikeAFrame(bytes, whole * kFrame)) return false;
    for (std::size_t i = 0; i < whole; ++i) {
      frames.emplace_back(bytes.begin() + std::ptrdiff_t(i * kFrame),
                          bytes.begin() + std::ptrdiff_t((i + 1) * kFrame));
    }
    m_held.assign(bytes.end() - std::ptrdiff_t(rest), bytes.end());
    return true;
  }

  // held: the bytes at the front that were held back before. They were given up unless they
  // begin the first frame found or are still held.
  void search(const ByteBlock& bytes, std::size_t held, std::vector<ByteBlock>& frames) {
    const std::size_t framesBefore = frames.size();
    bool heldTaken = false;
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t left = bytes.size() - at;
      if (left >= kFrame && beginsLikeAFrame(bytes, at) && passes(bytes, at)) {
        if (at == 0) heldTaken = true;
        frames.emplace_back(bytes.begin() + std::ptrdiff_t(at),
                            bytes.begin() + std::ptrdiff_t(at + kFrame));
        at += kFrame;
      } else if (left < kFrame && beginsLikeAFrame(bytes, at)) {
        if (at == 0) heldTaken = true;
        m_held.assign(bytes.begin() + std::ptrdiff_t(at), bytes.end());
        break;
      } else {
        ++m_dropped;
        ++at;
      }
    }
    if (held > 0 && !heldTaken) ++m_blocksDropped;
    if (frames.size() == framesBefore && m_held.empty()) ++m_blocksDropped;
  }

  ByteBlock m_held;
  quint64 m_dropped = 0;
  quint64 m_blocksDropped = 0;
};

int baudOf(const QString& settings) { return baudOfLineSettings(settings).value_or(0); }

QString text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Lines of the log file, each of which must end in CR LF.
quint64 logLines(const AngleLog& log) {
  QFile file(log.workingPath());
  FUZZ_CHECK(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  quint64 lines = 0;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    FUZZ_CHECK(i > 0 && bytes[i - 1] == '\r');
    ++lines;
  }
  FUZZ_CHECK(bytes.isEmpty() || bytes.endsWith("\r\n"));
  return lines;
}

class Run {
 public:
  Run(const QString& settings, bool minuteTicks)
      : m_minuteTicks(minuteTicks), m_decimalMark(QLocale::system().decimalPoint().toStdString()) {
    FUZZ_CHECK(m_log.createLog().ok);
    FUZZ_CHECK(logLines(m_log) == 0);
    FUZZ_CHECK(m_port.setSettings(settings).ok());
    FUZZ_CHECK(m_port.open().ok());
    m_cycle.setBaud(baudOf(settings));
    QObject::connect(&m_cycle, &ReceiveCycle::frameAccepted,
                     [this](const AcceptedFrame& f) { m_tickFrames.push_back(f); });
    QObject::connect(&m_cycle, &ReceiveCycle::logFailed,
                     [](const LogStatus&) { FUZZ_CHECK(!"a log line could not be written"); });
    QObject::connect(&m_cycle, &ReceiveCycle::deviceLost,
                     [] { FUZZ_CHECK(!"the device was reported lost"); });
  }
  // Ends as by the end button without save, so that the next input's start finds no log of
  // this one to keep.
  ~Run() { m_log.finishLog(); }

  void receive(std::span<const std::uint8_t> piece) {
    m_port.receive(ByteBlock(piece.begin(), piece.end()));
    m_stream.insert(m_stream.end(), piece.begin(), piece.end());
  }

  void tick() {
    const ReadoutView before = m_cycle.view();
    const std::size_t blocksBefore = m_port.blocks.size();
    const quint64 boundedBefore = m_cycle.counters().boundedReads;
    m_tickFrames.clear();
    m_clock.advanceMs(m_minuteTicks ? 60'000 : 3);
    m_cycle.tick();

    checkClockTexts();
    FUZZ_CHECK(m_port.blocks.size() <= blocksBefore + 1);
    std::vector<ByteBlock> expected;
    if (m_port.blocks.size() > blocksBefore) {
      const ByteBlock& block = m_port.blocks.back();
      // Blocks are read in arrival order with nothing lost or read twice.
      FUZZ_CHECK(!block.empty());
      FUZZ_CHECK(m_readOffset + block.size() <= m_stream.size());
      FUZZ_CHECK(std::equal(block.begin(), block.end(), m_stream.begin() + m_readOffset));
      m_readOffset += block.size();
      expected = m_expected.read(block, m_cycle.counters().boundedReads > boundedBefore);
    }
    // A count past the bound is read at once.
    FUZZ_CHECK(m_cycle.counters().boundedReads <= boundedBefore + 1);
    FUZZ_CHECK(m_cycle.counters().boundedReads == boundedBefore ||
               m_port.blocks.size() > blocksBefore);
    FUZZ_CHECK(m_tickFrames.size() == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) checkFrame(m_tickFrames[i], expected[i]);
    m_framesSeen += m_tickFrames.size();
    checkCounters();
    checkView(before);
  }

  // Ticks until a block still waiting must have been read, then checks the log.
  void drain() {
    const int quietTicks = ReceiveCycle::stableTicksFor(baudOf(m_port.settings())) + 1;
    for (int i = 0; i < quietTicks; ++i) tick();
    FUZZ_CHECK(m_port.bytesWaiting() == 0);
    FUZZ_CHECK(m_readOffset == m_stream.size());
    FUZZ_CHECK(logLines(m_log) == m_cycle.counters().framesAccepted);
  }

 private:
  void checkClockTexts() const {
    const QDateTime now = m_clock.toLocal(m_clock.nowMs());
    FUZZ_CHECK(m_texts.time == now.toString(QStringLiteral("HH:mm")));
    FUZZ_CHECK(m_texts.date == QLocale::system().toString(now.date(), QLocale::ShortFormat));
  }

  void checkFrame(const AcceptedFrame& seen, const ByteBlock& expected) {
    FUZZ_CHECK(seen.bytes == expected);
    const Measurement m = decodeMeasurement(std::span<const std::uint8_t, kMeasurementFrameSize>(
        expected.data(), kMeasurementFrameSize));
    FUZZ_CHECK(seen.measurement == m);
    FUZZ_CHECK(m.xRaw >= 0 && m.xRaw <= 0xFFFF && m.yRaw >= 0 && m.yRaw <= 0xFFFF);
    FUZZ_CHECK(m.xCenti >= -32768 && m.xCenti <= 32767 && m.yCenti >= -32768 && m.yCenti <= 32767);
    if (!m.checkOk) ++m_checkFailures;
  }

  void checkCounters() const {
    const LinkCounters& c = m_cycle.counters();
    FUZZ_CHECK(c.blocksRead == m_port.blocks.size());
    FUZZ_CHECK(c.framesAccepted == m_framesSeen);
    FUZZ_CHECK(c.checkFailures == m_checkFailures);
    FUZZ_CHECK(c.bytesDropped == m_expected.dropped());
    FUZZ_CHECK(c.blocksDropped == m_expected.blocksDropped());
    FUZZ_CHECK(c.bytesHeld == m_expected.held());
    // Every byte read is in a frame taken, dropped, or held back for the next block.
    FUZZ_CHECK(c.framesAccepted * kMeasurementFrameSize + c.bytesDropped + c.bytesHeld ==
               m_readOffset);
    FUZZ_CHECK(c.bytesHeld < kMeasurementFrameSize);
    FUZZ_CHECK(c.blocksDropped <= c.blocksRead && c.mergedBlocks <= c.blocksRead);
    FUZZ_CHECK(c.framesFound <= c.framesAccepted && c.tailsHeld <= c.blocksRead);
    // The numbering advances once per written line.
    FUZZ_CHECK(quint64(m_log.recordCounter()) == c.framesAccepted + 1);
    FUZZ_CHECK(m_deviceAddress == m_lastAddress || !m_tickFrames.empty());
  }

  void checkView(const ReadoutView& before) {
    const ReadoutView& v = m_cycle.view();
    // Every block read toggles the square, whatever its length.
    FUZZ_CHECK(v.activity ==
               (m_port.blocks.size() % 2 == 1 ? colour::kActiveTitleBar : colour::kRed));
    if (m_tickFrames.empty()) {
      FUZZ_CHECK(v.hexText == before.hexText && v.xRaw == before.xRaw && v.yRaw == before.yRaw);
      FUZZ_CHECK(v.xAngle == before.xAngle && v.yAngle == before.yAngle);
      FUZZ_CHECK(v.address == before.address && v.verdict == before.verdict);
      return;
    }
    // The readouts show the last frame taken in this tick.
    const AcceptedFrame& last = m_tickFrames.back();
    const Measurement& m = last.measurement;
    FUZZ_CHECK(v.hexText == text(hexDump(last.bytes)));
    FUZZ_CHECK(v.hexText.count(u' ') == qsizetype(kMeasurementFrameSize));
    FUZZ_CHECK(v.hexText.endsWith(u' '));
    FUZZ_CHECK(v.address == QString::number(m.address));
    FUZZ_CHECK(m_deviceAddress == m.address);
    m_lastAddress = m.address;
    FUZZ_CHECK(v.xRaw == QString::number(m.xRaw) && v.yRaw == QString::number(m.yRaw));
    FUZZ_CHECK(v.xAngle == text(formatAngle(m.xCenti, m_decimalMark)));
    FUZZ_CHECK(v.yAngle == text(formatAngle(m.yCenti, m_decimalMark)));
    FUZZ_CHECK(v.verdict == text(verdictText(m.checkOk)));
  }

  const bool m_minuteTicks;
  const std::string m_decimalMark;
  WatchedPort m_port;
  FakeClock m_clock;
  ClockTexts m_texts;
  std::uint8_t m_deviceAddress = 2;
  std::uint8_t m_lastAddress = 2;
  AngleLog m_log{logDirectory().path(), m_texts};
  ReceiveCycle m_cycle{m_port, m_log, m_texts, m_deviceAddress, m_clock};

  ExpectedFrames m_expected;
  ByteBlock m_stream;            // every byte fed so far
  std::size_t m_readOffset = 0;  // how much of it has been read
  std::vector<AcceptedFrame> m_tickFrames;
  quint64 m_framesSeen = 0;
  quint64 m_checkFailures = 0;
};

}  // namespace
}  // namespace varendal

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varendal;
  if (size <= kHeaderSize) return 0;
  Run run(QString::fromLatin1(kSettings[data[0] & 7]), (data[0] & 8) != 0);
  const bool fullLine = (data[0] & 16) != 0;
  const std::span<const std::uint8_t> plan(data + 1, kHeaderSize - 1);
  const std::span<const std::uint8_t> stream(data + kHeaderSize, size - kHeaderSize);
  const std::size_t total = fullLine ? std::max(stream.size(), kFullLineBytes) : stream.size();
  std::size_t step = 0;
  for (std::size_t fed = 0; fed < total; ++step) {
    const std::uint8_t p = plan[step % plan.size()];
    const std::size_t at = fed % stream.size();
    const std::size_t piece =
        std::min({std::size_t((p & 0x1F) + 1), stream.size() - at, total - fed});
    run.receive(stream.subspan(at, piece));
    fed += piece;
    for (int t = 0; t < (p >> 5); ++t) run.tick();
  }
  run.drain();
  return 0;
}
