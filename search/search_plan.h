#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QList>
#include <QString>

#include "port_candidate.h"

namespace varendal {

// One port at one line speed: listen, then ask every address.
struct SearchStep {
  PortCandidate port;
  int baud = 0;

  friend bool operator==(const SearchStep&, const SearchStep&) = default;
};

// What the operator narrowed the search to.
struct SearchChoice {
  QString devicePath;  // empty: every candidate port
  QList<int> bauds;    // line speeds of the baud table to try; others are ignored
  // Every address on a port, not just the first: a find no longer ends the port's sweep.
  bool allAddresses = false;
};

// The order in which the search tries ports, line speeds and addresses. All speeds of one
// port come together, so the port is opened once and a find can skip its other speeds.
class SearchPlan {
 public:
  // The default 9600 first, then the faster speeds, which are quick to sweep, then the
  // slower ones, which take longest.
  static constexpr std::array<int, 6> kBaudOrder{9600, 19200, 38400, 4800, 2400, 1200};
  static constexpr std::uint8_t kDefaultAddress = 2;
  static constexpr int kAddressCount = 256;
  // Listening counts as one slot, each address as one.
  static constexpr int kSlotsPerStep = 1 + kAddressCount;

  SearchPlan() = default;
  SearchPlan(const QList<PortCandidate>& candidates, const SearchChoice& choice);

  const std::vector<SearchStep>& steps() const { return m_steps; }
  bool empty() const { return m_steps.empty(); }
  int totalSlots() const { return static_cast<int>(m_steps.size()) * kSlotsPerStep; }
  bool allAddresses() const { return m_allAddresses; }

  // The default address 2, then 0..255 without it.
  static const std::array<std::uint8_t, kAddressCount>& addressOrder();

 private:
  std::vector<SearchStep> m_steps;
  bool m_allAddresses = false;
};

}  // namespace varendal
