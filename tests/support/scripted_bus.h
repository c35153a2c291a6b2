#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "command_frames.h"
#include "fake_serial_port.h"
#include "frames.h"

namespace varendal {

// Sensors on a bus behind a FakeSerialPort, in simulated time. Each single-output command
// written to the port is answered by the sensor at its address: after the command's own
// line time and the sensor's delay, byte by byte at the line's pace. Call advanceTo(t)
// before driving the poller at t; commands written then count as sent at t.
class ScriptedBus {
 public:
  struct Sensor {
    std::int64_t delayUs = 1000;              // from the command's last byte to the answer
    std::optional<std::uint8_t> answersAs{};  // the address its frames carry, if not its own
    bool passing = true;                      // whether its frames pass their check
    bool silent = false;
  };

  ScriptedBus(FakeSerialPort& port, std::uint32_t baud)
      : m_port(port), m_byteUs((10 * 1'000'000 + baud - 1) / baud) {}

  void setSensor(std::uint8_t address, Sensor sensor) { m_sensors[address] = sensor; }
  Sensor& sensor(std::uint8_t address) { return m_sensors[address]; }
  std::int64_t byteUs() const { return m_byteUs; }

  // Takes the commands written since the last call, then hands the port every byte that has
  // wholly arrived by nowUs.
  void advanceTo(std::int64_t nowUs) {
    for (; m_seenWrites < m_port.written.size(); ++m_seenWrites)
      answer(m_port.written[m_seenWrites], m_lastUs);
    ByteBlock arrived;
    while (!m_pending.empty() && m_pending.front().first <= nowUs) {
      arrived.push_back(m_pending.front().second);
      m_pending.pop_front();
    }
    if (!arrived.empty()) m_port.receive(arrived);
    m_lastUs = nowUs;
  }

  // The addresses of the single-output commands written so far, in order.
  std::vector<std::uint8_t> polled() const {
    std::vector<std::uint8_t> addresses;
    for (const ByteBlock& w : m_port.written) addresses.push_back(w.size() > 3 ? w[3] : 0);
    return addresses;
  }

  // Frames an address has answered with so far.
  int answers(std::uint8_t address) const {
    const auto it = m_answers.find(address);
    return it == m_answers.end() ? 0 : it->second;
  }

 private:
  void answer(const ByteBlock& command, std::int64_t sentUs) {
    if (command != buildCommandFrame(command.size() > 3 ? command[3] : 0, code::kSingleOutput))
      return;
    const std::uint8_t address = command[3];
    const auto it = m_sensors.find(address);
    if (it == m_sensors.end() || it->second.silent) return;
    const Sensor& s = it->second;
    const int n = m_answers[address]++;
    const ByteBlock frame =
        measurementFrame(s.answersAs.value_or(address), std::int16_t(100 * address + n),
                         std::int16_t(-n), s.passing);
    const std::int64_t commandEnd = sentUs + std::int64_t(command.size()) * m_byteUs;
    std::int64_t at = std::max(commandEnd + s.delayUs, m_lineFreeUs);
    for (const std::uint8_t b : frame) m_pending.emplace_back(at += m_byteUs, b);
    m_lineFreeUs = at;
  }

  FakeSerialPort& m_port;
  std::int64_t m_byteUs;
  std::map<std::uint8_t, Sensor> m_sensors;
  std::map<std::uint8_t, int> m_answers;
  std::deque<std::pair<std::int64_t, std::uint8_t>> m_pending;  // when readable, the byte
  std::size_t m_seenWrites = 0;
  std::int64_t m_lastUs = 0;
  std::int64_t m_lineFreeUs = 0;
};

}  // namespace varendal
