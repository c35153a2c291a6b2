/*
 * Gives the display text of an address state.
 */
#include "address_stats.h"

namespace varendal {

std::string_view addressStateText(AddressState state) {
  return state == AddressState::Normal ? "正常" : "无应答";
}

}  // namespace varendal
