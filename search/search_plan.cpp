/*
 * Flattens ports and speeds into one list of steps, and builds the address order once, on first
 * use.
 */
#include "search_plan.h"

namespace varendal {

SearchPlan::SearchPlan(const QList<PortCandidate>& candidates, const SearchChoice& choice)
    : m_allAddresses(choice.allAddresses) {
  for (const PortCandidate& port : candidates) {
    if (port.devicePath.isEmpty()) continue;
    if (!choice.devicePath.isEmpty() && port.devicePath != choice.devicePath) continue;
    // Walking kBaudOrder rather than the choice makes the choice's order and repeats irrelevant:
    // 1200, 9600 still gives 9600 first.
    for (int baud : kBaudOrder) {
      if (choice.bauds.contains(baud)) m_steps.push_back({port, baud});
    }
  }
}

const std::array<std::uint8_t, SearchPlan::kAddressCount>& SearchPlan::addressOrder() {
  static const auto kOrder = [] {
    std::array<std::uint8_t, kAddressCount> order{};
    order[0] = kDefaultAddress;
    std::size_t at = 1;
    for (int address = 0; address < kAddressCount; ++address) {
      // Skipping the default keeps the entries at 256: 2, 0, 1, 3 and on to 255.
      if (address != kDefaultAddress) order[at++] = static_cast<std::uint8_t>(address);
    }
    return order;
  }();
  return kOrder;
}

}  // namespace varendal
