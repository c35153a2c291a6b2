/*
 * Carries bytes both ways between one program and several sensor models that share a line. Input
 * goes to each unmuted model, stamped with the time an answer may start, and advance() lets the
 * models produce continuous output. Both move the resulting emissions straight onto m_line, from
 * which take() hands out what has come through. A member's index in m_members doubles as its
 * sender id on the line, so members must keep their places. take() produces nothing itself, so
 * advance() has to run first for the same time.
 */
#include "sensor_bus.h"

#include <algorithm>

#include "line_timing.h"

namespace varendal {

namespace {

// As for a single sensor: from 4800 baud up a burst leaves in one piece, so that a late
// thread does not open a gap inside a frame.
constexpr std::int64_t kWholeBurstByteUs = 10'000'000 / 4800 + 1;

}  // namespace

SensorBus::SensorBus(BusSettings settings)
    : m_settings(std::move(settings)), m_lineBaud(m_settings.baud) {
  std::uint32_t n = 0;
  for (const std::uint8_t address : m_settings.addresses) {
    const SensorSettings s{address, m_settings.baud, m_settings.seed + n++, m_settings.fault};
    m_members.push_back({s, SensorModel(s)});
  }
  setLineBaud(m_settings.baud);
}

std::optional<std::size_t> SensorBus::indexOf(std::uint8_t address) const {
  for (std::size_t i = 0; i < m_members.size(); ++i)
    if (m_members[i].settings.address == address) return i;
  return std::nullopt;
}

void SensorBus::setLineBaud(std::uint32_t baud) {
  m_lineBaud = baud;
  for (Member& m : m_members) m.model.setLineBaud(baud);
  // A rate of 0 falls back to the sensors' own for the byte time; the models are still told 0 and
  // treat it as a mismatch.
  const std::int64_t byteUs = byteTimeUs(baud != 0 ? baud : m_settings.baud);
  m_line.setByteUs(byteUs);
  m_line.setWholeBursts(byteUs <= kWholeBurstByteUs);
}

void SensorBus::receive(std::span<const std::uint8_t> bytes, std::int64_t nowUs) {
  if (bytes.empty()) return;
  // The pty hands the bytes over at once; on the line they take their time, and a sensor
  // acts on a command only once its last byte has arrived.
  m_inputFreeUs = std::max(m_inputFreeUs, nowUs) + std::int64_t(bytes.size()) * m_line.byteUs();
  // Writes queue behind each other. At 1000 us a byte, 5 bytes read at 0 have crossed by 5000, and
  // 5 more read at 2000 by 10000, not 7000; with a turnaround of 1000 they are answered at 11000.
  const std::int64_t answerUs = m_inputFreeUs + m_settings.turnaroundUs;
  for (std::size_t i = 0; i < m_members.size(); ++i) {
    if (m_members[i].muted) continue;
    m_members[i].model.receive(bytes, answerUs);
    collect(i);
  }
}

void SensorBus::advance(std::int64_t nowUs) {
  for (std::size_t i = 0; i < m_members.size(); ++i) {
    if (m_members[i].muted) continue;
    m_members[i].model.advance(nowUs);
    collect(i);
  }
}

void SensorBus::collect(std::size_t index) {
  for (const Emission& e : m_members[index].model.takeEmissions())
    m_line.push(static_cast<int>(index), e);
}

ByteBlock SensorBus::take(std::int64_t nowUs) {
  ByteBlock bytes = m_line.take(nowUs);
  for (BusWire::Sent& s : m_line.takeSent()) {
    Member& m = m_members[std::size_t(s.sender)];
    m.framesSent += std::uint64_t(s.outputs);
    if (m_keepSent) m.sent.push_back(std::move(s.bytes));
  }
  return bytes;
}

std::optional<std::int64_t> SensorBus::nextDueUs() const {
  std::optional<std::int64_t> next = m_line.nextDueUs();
  for (const Member& m : m_members) {
    if (m.muted) continue;
    // Muted sensors are left out because advance() would never work off their due time, and it
    // would stay in the past.
    if (const auto output = m.model.nextOutputUs()) next = next ? std::min(*next, *output) : output;
  }
  return next;
}

void SensorBus::mute(std::uint8_t address, bool muted) {
  const auto i = indexOf(address);
  if (!i || m_members[*i].muted == muted) return;
  Member& m = m_members[*i];
  m.muted = muted;
  if (muted) {
    m_line.drop(static_cast<int>(*i));
  } else {
    // The new model starts with its own rate as the line rate, so the program's rate must be set
    // again. The frame count and kept frames live in Member and carry on.
    m.model = SensorModel(m.settings);
    m.model.setLineBaud(m_lineBaud);
  }
}

bool SensorBus::isMuted(std::uint8_t address) const {
  const auto i = indexOf(address);
  return i && m_members[*i].muted;
}

std::uint64_t SensorBus::framesSent(std::uint8_t address) const {
  const auto i = indexOf(address);
  return i ? m_members[*i].framesSent : 0;
}

std::vector<ByteBlock> SensorBus::sentFrames(std::uint8_t address) const {
  const auto i = indexOf(address);
  return i ? m_members[*i].sent : std::vector<ByteBlock>{};
}

}  // namespace varendal
