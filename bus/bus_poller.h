#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "address_stats.h"
#include "answer_assembler.h"
#include "bus_timing.h"
#include "byte_block.h"
#include "measurement_frame.h"

namespace varendal {

class SerialPort;

struct BusPollerSettings {
  std::uint32_t baud = 9600;            // the rate the port is open at
  std::vector<std::uint8_t> addresses;  // polled in this order
  // How long past the line time a sensor may take to answer; see kBusWaitDefaultMs.
  std::int64_t busWaitUs = kBusWaitDefaultMs * 1000;
  std::string decimalMark = ".";  // the locale's, for the angle texts
};

// One answer, credited to the address that was polled.
struct BusFrame {
  Measurement measurement;
  ByteBlock bytes;
  std::int64_t atUs = 0;  // when the poller took it
};

// Polls several sensors on one half-duplex line: single output (A0) to each address in turn,
// then the wait for that sensor's 15-byte answer, which ends at the answer's 15th byte or at
// the time-out (answerTimeoutUs: the line time and the bus wait). Each answer's turnaround
// is measured into the address's stats. An address that misses three polls in a row is marked
// "无应答" and polled only every 10th round until it answers again. Plain class on the
// SerialPort seam: the caller owns the timer and hands in the time, in microseconds of any
// steady clock; every 1 ms is fine, or on the port's read notification and at the time-out.
class BusPoller {
 public:
  static constexpr int kMissesForNoAnswer = 3;
  static constexpr int kRetryEveryRounds = 10;
  static constexpr std::int64_t kRateWindowUs = 2'000'000;
  // Answers behind the measured turnaround: few, so a changed sensor shows soon, and odd, so
  // the median is one of them.
  static constexpr std::size_t kTurnaroundAnswers = 5;

  BusPoller(SerialPort& port, BusPollerSettings settings);

  // Counts on from an earlier poller's counts of the same addresses (the line's before a
  // reconnect), so that they only grow; rates, texts and states begin anew.
  void countOnFrom(const std::vector<AddressStats>& earlier);

  // Reads what arrived, ends the wait when the answer is whole or the time is up, and then
  // polls the next address at once. Does nothing while the port is closed or lost. Returns
  // the frames credited in this call, oldest first.
  std::vector<BusFrame> poll(std::int64_t nowUs);
  // The same on the bytes the event loop already took from the device (readArrived), asking
  // the driver for nothing: what a caller woken by the port's read notification wants.
  std::vector<BusFrame> pollArrived(std::int64_t nowUs);

  // When a call can first end the wait: not before the command and the answer have crossed
  // the line, unless bytes are already in. A caller may sleep until then to save timer
  // ticks; calling earlier does no harm.
  std::int64_t nextPollDueUs() const;
  // When the wait ends without an answer: the time-out of the poll sent, or the last call's
  // time while none is awaited. A caller woken by the read notification needs no call before.
  std::int64_t waitEndsUs() const;

  // One entry per address, in the list's order; rates as of the last poll sent.
  const std::vector<AddressStats>& stats() const { return m_stats; }
  const AddressStats* statsOf(std::uint8_t address) const;

  // The address whose answer is awaited; nullopt before the first poll.
  std::optional<std::uint8_t> waitingFor() const;
  // Bytes skipped outside frames: before a frame start, or left over when a poll begins.
  std::uint64_t junkBytes() const { return m_assembler.junkBytes(); }
  std::int64_t answerTimeoutUs() const { return m_timeoutUs; }

 private:
  struct Track {
    std::deque<std::int64_t> polls;  // times within the rate window
    std::deque<std::int64_t> answers;
    std::deque<std::int64_t> turnarounds;  // of the last answers, oldest first
    int missesInRow = 0;
    int skippedRounds = 0;
  };

  bool canPoll() const;
  std::vector<BusFrame> advance(std::int64_t nowUs);
  bool takeAnswers(std::int64_t nowUs, std::vector<BusFrame>& credited);
  void credit(const Measurement& m, ByteBlock bytes, std::int64_t nowUs,
              std::vector<BusFrame>& credited);
  void measureTurnaround(std::int64_t nowUs);
  void countMiss();
  std::size_t chooseNext();
  void startNextPoll(std::int64_t nowUs);
  void refreshRates(std::int64_t nowUs);

  SerialPort& m_port;
  BusPollerSettings m_settings;
  std::int64_t m_timeoutUs;
  std::vector<AddressStats> m_stats;
  std::vector<Track> m_tracks;
  AnswerAssembler m_assembler;
  std::optional<std::size_t> m_current;  // index of the address waited for
  std::int64_t m_sentUs = 0;
  std::int64_t m_deadlineUs = 0;
  std::int64_t m_lastCallUs = 0;
  std::size_t m_cursor = 0;  // index of the next address in round order
};

}  // namespace varendal
