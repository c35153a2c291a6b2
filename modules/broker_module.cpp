// The broker link as a module: libmosquitto, and the TLS library behind it, come with it into
// a run that publishes.
#include <type_traits>

#include "module_entry.h"
#include "publisher_broker_link.h"

extern "C" {

Q_DECL_EXPORT const char* varendal_module_version() { return VARENDAL_VERSION; }

Q_DECL_EXPORT varendal::BrokerLink* varendal_make_broker_link(
    const varendal::PublisherOptions& options, QString& error) {
  return varendal::makePublisherBrokerLink(options, error).release();
}
}

static_assert(std::is_same_v<decltype(&varendal_make_broker_link), varendal::MakeBrokerLink>);
static_assert(std::is_same_v<decltype(&varendal_module_version), varendal::ModuleVersion>);
