/*
 * Turns command bytes and the passing of time into timed emissions. receive() first catches up on
 * continuous output, then has m_reader assemble commands, which act() and actOnCode() apply to the
 * settings. Continuous output is a schedule held in m_nextOutputUs that advance() works off one
 * period at a time. Single and continuous output both go through emitOutput(), which applies
 * faults and garbling and queues the result until takeEmissions().
 */
#include "sensor_model.h"

#include <algorithm>
#include <utility>

#include "baud_garble.h"
#include "command_frames.h"
#include "line_timing.h"
#include "measurement_frame.h"
#include "sensor_output.h"

namespace varendal {

namespace {

// The calibration codes, x maximum to Y1-, are taken without any effect here.
constexpr bool isCalibrationCode(std::uint8_t c) {
  return c >= code::kXMaximum && c <= code::kY1Negative;
}

}  // namespace

SensorModel::SensorModel(SensorSettings settings)
    : m_settings(settings),
      m_lineBaud(settings.baud),
      m_address(settings.address),
      m_motion(settings.seed),
      m_faults(settings.fault, settings.seed) {}

void SensorModel::setLineBaud(std::uint32_t baud) {
  // A command begun at the old rate cannot be finished at the new one; setting the same rate again
  // leaves a half-read command alone.
  if (baud != m_lineBaud) m_reader.reset();
  m_lineBaud = baud;
}

void SensorModel::receive(std::span<const std::uint8_t> bytes, std::int64_t nowUs) {
  // Output due by now must go out under the old speed, zero and format, before a command changes
  // them.
  advance(nowUs);
  if (m_lineBaud != m_settings.baud) {
    // Bytes read at the wrong rate are noise; nothing is assembled across them either.
    m_reader.reset();
    return;
  }
  for (const ReceivedCommand& command : m_reader.feed(bytes)) act(command, nowUs);
}

void SensorModel::advance(std::int64_t nowUs) {
  while (m_continuous && m_nextOutputUs <= nowUs) {
    // Stamped with its due time, not nowUs, so a late call does not shift the schedule: with
    // 100000 next at 10 frames/s, a call at 350000 produces 100000, 200000 and 300000 and leaves
    // 400000 next.
    emitOutput(m_nextOutputUs);
    m_nextOutputUs += periodUs();
  }
}

std::optional<std::int64_t> SensorModel::nextOutputUs() const {
  if (!m_continuous) return std::nullopt;
  return m_nextOutputUs;
}

std::vector<Emission> SensorModel::takeEmissions() { return std::exchange(m_emissions, {}); }

void SensorModel::act(const ReceivedCommand& command, std::int64_t nowUs) {
  if (command.kind == ReceivedCommand::Kind::Address) {
    // A single sensor on its own line takes any address frame: it carries no old address.
    m_address = command.address;
    ++m_commandsAccepted;
    return;
  }
  // This is the address as it stands now: after an address frame, later commands in the same bytes
  // must already use the new one.
  if (command.address != m_address) return;
  actOnCode(command.code, nowUs);
}

void SensorModel::actOnCode(std::uint8_t code, std::int64_t nowUs) {
  if (framesPerSecondOfSpeed(code)) {
    m_speed = code;
    // The new period counts from the last output but never lands in the past. With the last output
    // at 0, a change from 1 to 10 frames/s at 40000 makes 100000 next; at 500000 it makes 500000
    // next.
    if (m_continuous) m_nextOutputUs = std::max(nowUs, m_lastOutputUs + periodUs());
  } else if (code == code::kSingleOutput) {
    m_continuous = false;
    m_lastOutputCode = code;
    emitOutput(nowUs);
  } else if (code == code::kContinuousOutput) {
    m_continuous = true;
    m_lastOutputCode = code;
    m_nextOutputUs = nowUs;
    advance(nowUs);
  } else if (code == code::kZeroX) {
    m_zero.x = m_motion.at(nowUs).x;
  } else if (code == code::kZeroY) {
    m_zero.y = m_motion.at(nowUs).y;
  } else if (code == code::kRecordZero) {
    m_zero = m_motion.at(nowUs);
  } else if (code == code::kFactoryZero) {
    m_zero = {};
  } else if (code == code::kAsciiOutput || code == code::kHexOutput) {
    m_ascii = code == code::kAsciiOutput;
  } else if (!isCalibrationCode(code)) {
    return;  // not a code this sensor knows
  }
  ++m_commandsAccepted;
}

std::int64_t SensorModel::periodUs() const {
  // The sensor cannot start a frame before the previous one has left its own line.
  const std::size_t size = m_ascii ? kTextLineSize : kMeasurementFrameSize;
  const std::int64_t lineUs = static_cast<std::int64_t>(size) * byteTimeUs(m_settings.baud);
  // The dereference holds because m_speed starts at a speed code and changes only to codes the
  // same lookup accepted. At 9600 baud a 23-byte text line takes about 24 ms, so 50 frames/s
  // stretches from 20 ms to that.
  return std::max<std::int64_t>(1'000'000 / *framesPerSecondOfSpeed(m_speed), lineUs);
}

ByteBlock SensorModel::makeOutput(std::int64_t atUs) {
  const Tilt tilt = m_motion.sample(atUs);
  const Tilt angle{tilt.x - m_zero.x, tilt.y - m_zero.y};
  if (m_ascii) return buildTextLine(angle);
  return buildSensorFrame(m_address, m_lastOutputCode, tilt, angle, kStatusByte);
}

void SensorModel::emitOutput(std::int64_t atUs) {
  m_lastOutputUs = atUs;
  const std::int64_t byteUs = byteTimeUs(m_settings.baud);
  auto emissions =
      m_faults.shape(makeOutput(atUs), atUs, byteUs, [this, atUs] { return makeOutput(atUs); });
  for (Emission& e : emissions) {
    // Garbling comes last, on whatever the fault made of the output.
    if (m_lineBaud != m_settings.baud)
      e.bytes = garbleAtWrongBaud(e.bytes, m_settings.baud, m_lineBaud);
    m_emissions.push_back(std::move(e));
  }
}

}  // namespace varendal
