#include "answer_assembler.h"

#include "measurement_frame.h"

namespace varendal {

namespace {

constexpr std::uint8_t kHeader[] = {0xAA, 0xAA, 0x0F};

// Whether the bytes there so far agree with a header; a short run may still become one.
bool couldStartHeader(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size() && i < std::size(kHeader); ++i)
    if (bytes[i] != kHeader[i]) return false;
  return true;
}

}  // namespace

void AnswerAssembler::feed(std::span<const std::uint8_t> bytes) {
  // Compacting only here keeps next() cheap and the buffer short.
  if (m_start > 0) {
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
    m_start = 0;
  }
  m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

void AnswerAssembler::skipJunk() {
  while (m_start < m_buffer.size() && !couldStartHeader(std::span(m_buffer).subspan(m_start))) {
    ++m_start;
    ++m_junk;
  }
}

std::optional<ByteBlock> AnswerAssembler::next() {
  skipJunk();
  if (m_buffer.size() - m_start < kMeasurementFrameSize) return std::nullopt;
  const auto first = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start);
  ByteBlock frame(first, first + kMeasurementFrameSize);
  m_start += kMeasurementFrameSize;
  return frame;
}

void AnswerAssembler::clear() {
  m_junk += m_buffer.size() - m_start;
  m_buffer.clear();
  m_start = 0;
}

}  // namespace varendal
