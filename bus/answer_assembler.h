#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "byte_block.h"

namespace varendal {

// Cuts 15-byte answers out of what a bus delivers: a frame starts at "AA AA 0F" and ends at
// its 15th byte, whatever the count does after. Bytes before a frame start are junk.
class AnswerAssembler {
 public:
  void feed(std::span<const std::uint8_t> bytes);

  // The next whole frame, oldest first; nullopt while none is complete.
  std::optional<ByteBlock> next();

  // Drops whatever is held (a part frame, unread frames); the bytes count as junk.
  void clear();

  std::uint64_t junkBytes() const { return m_junk; }
  // Bytes held that may belong to a frame (junk already skipped by next()).
  std::size_t held() const { return m_buffer.size() - m_start; }

 private:
  void skipJunk();

  ByteBlock m_buffer;
  std::size_t m_start = 0;  // where the unread bytes begin
  std::uint64_t m_junk = 0;
};

}  // namespace varendal
