#include "bus_poller.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "bus_timing.h"
#include "command_frames.h"
#include "serial_port.h"

namespace varendal {

namespace {

// Times are appended in call order, so the oldest are in front and the loop can stop at the first
// one inside the window. An entry exactly at oldestUs goes too.
void dropBefore(std::deque<std::int64_t>& times, std::int64_t oldestUs) {
  while (!times.empty() && times.front() <= oldestUs) times.pop_front();
}

// Divides by the whole window even when the run is younger: 30 entries in the 2 s window give 15
// per second.
double perSecond(const std::deque<std::int64_t>& times) {
  return double(times.size()) * 1e6 / double(BusPoller::kRateWindowUs);
}

}  // namespace

BusPoller::BusPoller(SerialPort& port, BusPollerSettings settings)
    : m_port(port),
      m_settings(std::move(settings)),
      m_timeoutUs(varendal::answerTimeoutUs(m_settings.baud, m_settings.busWaitUs)) {
  for (const std::uint8_t a : m_settings.addresses) m_stats.push_back({.address = a});
  // Both vectors keep the same length and order, as one index serves for both.
  m_tracks.resize(m_stats.size());
}

void BusPoller::countOnFrom(const std::vector<AddressStats>& earlier) {
  for (AddressStats& s : m_stats) {
    for (const AddressStats& e : earlier) {
      if (e.address != s.address) continue;
      s.pollsSent = e.pollsSent;
      s.framesAccepted = e.framesAccepted;
      s.pollsUnanswered = e.pollsUnanswered;
      s.crossed = e.crossed;
      s.checkFailures = e.checkFailures;
    }
  }
}

const AddressStats* BusPoller::statsOf(std::uint8_t address) const {
  for (const AddressStats& s : m_stats)
    if (s.address == address) return &s;
  return nullptr;
}

std::optional<std::uint8_t> BusPoller::waitingFor() const {
  if (!m_current) return std::nullopt;
  return m_stats[*m_current].address;
}

bool BusPoller::canPoll() const {
  return !m_stats.empty() && m_port.isOpen() && !m_port.isDeviceLost();
}

std::vector<BusFrame> BusPoller::poll(std::int64_t nowUs) {
  m_lastCallUs = nowUs;
  if (!canPoll()) return {};
  if (m_port.bytesWaiting() > 0) m_assembler.feed(m_port.readAll());
  return advance(nowUs);
}

std::vector<BusFrame> BusPoller::pollArrived(std::int64_t nowUs) {
  m_lastCallUs = nowUs;
  if (!canPoll()) return {};
  m_assembler.feed(m_port.readArrived());
  return advance(nowUs);
}

std::vector<BusFrame> BusPoller::advance(std::int64_t nowUs) {
  std::vector<BusFrame> credited;
  if (m_current) {
    const bool answered = takeAnswers(nowUs, credited);
    if (!answered && nowUs < m_deadlineUs) return credited;
    if (!answered) countMiss();
  }
  startNextPoll(nowUs);
  return credited;
}

std::int64_t BusPoller::nextPollDueUs() const {
  // With nothing awaited, or bytes of a frame already held, the next call is due at once.
  if (!m_current || m_assembler.held() > 0) return m_lastCallUs;
  const std::int64_t lineUs = busByteTimeUs(m_settings.baud);
  const std::int64_t earliestUs = m_sentUs + (kPollCommandBytes + kAnswerBytes) * lineUs;
  return std::max(m_lastCallUs, std::min(earliestUs, m_deadlineUs));
}

std::int64_t BusPoller::waitEndsUs() const {
  return m_current ? std::max(m_lastCallUs, m_deadlineUs) : m_lastCallUs;
}

bool BusPoller::takeAnswers(std::int64_t nowUs, std::vector<BusFrame>& credited) {
  AddressStats& polled = m_stats[*m_current];
  while (std::optional<ByteBlock> frame = m_assembler.next()) {
    const Measurement m = decodeMeasurement(
        std::span<const std::uint8_t, kMeasurementFrameSize>(frame->data(), frame->size()));
    if (!m.checkOk) {
      // The sensor did answer, so waiting on is pointless; but the frame shows nothing.
      ++polled.checkFailures;
      return true;
    }
    if (m.address != polled.address) {
      ++polled.crossed;  // another sensor spoke; the polled one may still answer
      continue;
    }
    credit(m, std::move(*frame), nowUs, credited);
    return true;
  }
  return false;
}

void BusPoller::credit(const Measurement& m, ByteBlock bytes, std::int64_t nowUs,
                       std::vector<BusFrame>& credited) {
  AddressStats& s = m_stats[*m_current];
  Track& t = m_tracks[*m_current];
  ++s.framesAccepted;
  s.xText = formatAngle(m.xCenti, m_settings.decimalMark);
  s.yText = formatAngle(m.yCenti, m_settings.decimalMark);
  s.state = AddressState::Normal;
  t.missesInRow = 0;
  t.skippedRounds = 0;
  t.answers.push_back(nowUs);
  measureTurnaround(nowUs);
  credited.push_back({m, std::move(bytes), nowUs});
}

void BusPoller::measureTurnaround(std::int64_t nowUs) {
  Track& t = m_tracks[*m_current];
  // The 15th byte rather than the first: an adapter hands bytes on in bursts, but the wait
  // ends at the 15th, so its time is known to within one call of poll.
  const std::int64_t us = nowUs - m_sentUs - pollLineTimeUs(m_settings.baud);
  t.turnarounds.push_back(std::max<std::int64_t>(us, 0));
  if (t.turnarounds.size() > kTurnaroundAnswers) t.turnarounds.pop_front();
  // The median, so one answer delayed by the host does not move the figure; on the stack,
  // as it is taken at every answer.
  std::array<std::int64_t, kTurnaroundAnswers> sorted{};
  const auto end = std::copy(t.turnarounds.begin(), t.turnarounds.end(), sorted.begin());
  const auto middle = sorted.begin() + long(t.turnarounds.size() / 2);
  std::nth_element(sorted.begin(), middle, end);
  m_stats[*m_current].turnaroundUs = *middle;
}

void BusPoller::countMiss() {
  AddressStats& s = m_stats[*m_current];
  Track& t = m_tracks[*m_current];
  ++s.pollsUnanswered;
  if (++t.missesInRow >= kMissesForNoAnswer && s.state == AddressState::Normal) {
    s.state = AddressState::NoAnswer;
    t.skippedRounds = 0;
  }
}

std::size_t BusPoller::chooseNext() {
  // Within this many steps some address is due, even when none answers.
  const std::size_t steps = std::size_t(kRetryEveryRounds) * m_stats.size();
  for (std::size_t step = 0; step < steps; ++step) {
    // The cursor moves on whether or not the address is chosen. The modulo needs a non-empty list,
    // which poll checks before it gets here.
    const std::size_t i = std::exchange(m_cursor, (m_cursor + 1) % m_stats.size());
    if (m_stats[i].state == AddressState::Normal) return i;
    Track& t = m_tracks[i];
    // A silent address is passed over nine times, taking skippedRounds from 0 to 9, and is chosen
    // on the tenth.
    if (t.skippedRounds + 1 >= kRetryEveryRounds) {
      t.skippedRounds = 0;
      return i;
    }
    ++t.skippedRounds;
  }
  return m_cursor;
}

void BusPoller::startNextPoll(std::int64_t nowUs) {
  const std::size_t i = chooseNext();
  // Whatever is left belongs to no poll: late bytes of the last answer, or another talker.
  m_assembler.clear();
  m_current.reset();
  if (!m_port.write(buildCommandFrame(m_stats[i].address, code::kSingleOutput)).ok()) return;
  m_current = i;
  m_sentUs = nowUs;
  m_deadlineUs = nowUs + m_timeoutUs;
  ++m_stats[i].pollsSent;
  m_tracks[i].polls.push_back(nowUs);
  refreshRates(nowUs);
}

// Goes over all addresses, not just the one polled, because the others' old entries leave the
// window as time passes.
void BusPoller::refreshRates(std::int64_t nowUs) {
  for (std::size_t i = 0; i < m_stats.size(); ++i) {
    Track& t = m_tracks[i];
    dropBefore(t.polls, nowUs - kRateWindowUs);
    dropBefore(t.answers, nowUs - kRateWindowUs);
    m_stats[i].pollsPerSecond = perSecond(t.polls);
    m_stats[i].answersPerSecond = perSecond(t.answers);
  }
}

}  // namespace varendal
