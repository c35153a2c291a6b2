#include "bus_wire.h"

#include <algorithm>
#include <utility>

#include "measurement_frame.h"

namespace varendal {

namespace {

constexpr std::uint8_t kHeader[] = {0xAA, 0xAA, 0x0F};

}  // namespace

void BusWire::setByteUs(std::int64_t byteUs) {
  if (byteUs == m_byteUs) return;
  m_byteUs = byteUs;
  m_queue.clear();
  m_senderFreeUs.clear();
  m_rendered.clear();
  m_recent.clear();
  m_inBurst = false;
  m_heldFrom = 0;
}

void BusWire::push(int sender, const Emission& emission) {
  if (emission.bytes.empty() || sender < 0) return;
  if (m_senderFreeUs.size() <= std::size_t(sender))
    m_senderFreeUs.resize(std::size_t(sender) + 1, std::numeric_limits<std::int64_t>::min());
  std::int64_t& free = m_senderFreeUs[std::size_t(sender)];
  // What is already through the line cannot change: a late emission starts now.
  const std::int64_t start = std::max({emission.atUs, free, m_renderedUpToUs});
  free = start + std::int64_t(emission.bytes.size()) * m_byteUs;
  m_queue.push_back({sender, start, emission.bytes, emission.outputs, false});
}

void BusWire::drop(int sender) {
  std::erase_if(m_queue, [sender](const Pending& p) { return p.sender == sender; });
  if (m_inBurst && !covered(m_cursorUs + m_byteUs / 2)) m_inBurst = false;
  if (std::size_t(sender) < m_senderFreeUs.size())
    m_senderFreeUs[std::size_t(sender)] = std::numeric_limits<std::int64_t>::min();
}

bool BusWire::covered(std::int64_t atUs) const {
  return std::any_of(m_queue.begin(), m_queue.end(), [&](const Pending& p) {
    return atUs >= p.startUs && atUs < p.startUs + std::int64_t(p.bytes.size()) * m_byteUs;
  });
}

std::optional<std::int64_t> BusWire::firstStartUs() const {
  std::optional<std::int64_t> first;
  for (const Pending& p : m_queue) first = first ? std::min(*first, p.startUs) : p.startUs;
  return first;
}

void BusWire::render(std::int64_t nowUs) {
  while (true) {
    if (!m_inBurst) {
      const std::optional<std::int64_t> start = firstStartUs();
      if (!start || *start + m_byteUs > nowUs) return;
      m_cursorUs = *start;
      m_inBurst = true;
      m_heldFrom = m_rendered.size();
    }
    if (m_cursorUs + m_byteUs > nowUs) return;
    renderSlot();
    m_cursorUs += m_byteUs;
    m_renderedUpToUs = m_cursorUs;
    if (!covered(m_cursorUs + m_byteUs / 2)) m_inBurst = false;
  }
}

// A slot's byte is what each sender has on the line at its middle; two or more collide.
void BusWire::renderSlot() {
  const std::int64_t middle = m_cursorUs + m_byteUs / 2;
  Slot slot;
  int talkers = 0;
  for (const Pending& p : m_queue) {
    if (middle < p.startUs) continue;
    const auto index = std::size_t((middle - p.startUs) / m_byteUs);
    if (index >= p.bytes.size()) continue;
    slot.value |= p.bytes[index];
    ++talkers;
  }
  slot.collided = talkers > 1;
  if (slot.collided) {
    for (Pending& p : m_queue)
      if (middle >= p.startUs && middle < p.startUs + std::int64_t(p.bytes.size()) * m_byteUs)
        p.spoiled = true;
  }
  keepFramesSpoiled(slot);
  m_rendered.push_back(slot.value);

  // Emissions whose last byte has now gone out are done.
  std::erase_if(m_queue, [&](const Pending& p) {
    const std::int64_t endUs = p.startUs + std::int64_t(p.bytes.size()) * m_byteUs;
    if (middle + m_byteUs < endUs) return false;
    if (p.spoiled) {
      ++m_collisions;
    } else {
      m_sent.push_back({p.sender, p.bytes, p.outputs});
    }
    return true;
  });
}

// With this slot as the 15th byte after a header, a window that holds a collided byte must
// fail its check; OR-ed frames would pass it now and then.
void BusWire::keepFramesSpoiled(Slot& slot) {
  m_recent.push_back(slot);
  if (m_recent.size() > kMeasurementFrameSize) m_recent.pop_front();
  if (m_recent.size() < kMeasurementFrameSize) return;
  bool header = true;
  for (std::size_t i = 0; i < std::size(kHeader); ++i)
    header = header && m_recent[i].value == kHeader[i];
  const bool anyCollided =
      std::any_of(m_recent.begin(), m_recent.end(), [](const Slot& s) { return s.collided; });
  if (!header || !anyCollided) return;
  std::uint8_t check = 0;
  for (const Slot& s : m_recent) check ^= s.value;
  if (check != 0) return;
  slot.value ^= 0x01;
  slot.collided = true;
  m_recent.back() = slot;
}

ByteBlock BusWire::take(std::int64_t nowUs) {
  render(nowUs);
  std::size_t ready = m_rendered.size();
  // An unfinished burst waits for its end, unless it has grown past what is kept whole.
  if (m_wholeBursts && m_inBurst && m_rendered.size() - m_heldFrom < kMaxWholeBytes)
    ready = m_heldFrom;
  ByteBlock out(m_rendered.begin(), m_rendered.begin() + std::ptrdiff_t(ready));
  m_rendered.erase(m_rendered.begin(), m_rendered.begin() + std::ptrdiff_t(ready));
  m_heldFrom -= std::min(m_heldFrom, ready);
  return out;
}

std::optional<std::int64_t> BusWire::nextDueUs() const {
  std::int64_t slotUs = 0;
  std::size_t held = 0;
  if (m_inBurst) {
    slotUs = m_cursorUs;
    held = m_rendered.size() - m_heldFrom;
  } else if (const auto start = firstStartUs()) {
    slotUs = *start;
  } else {
    return std::nullopt;
  }
  if (!m_wholeBursts) return slotUs + m_byteUs;
  // Walk the burst as far as the queue tells, up to the length kept whole.
  while (held + 1 < kMaxWholeBytes && covered(slotUs + m_byteUs + m_byteUs / 2)) {
    slotUs += m_byteUs;
    ++held;
  }
  return slotUs + m_byteUs;
}

}  // namespace varendal
