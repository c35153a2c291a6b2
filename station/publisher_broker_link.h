#pragma once

#include <QString>
#include <memory>

#include "broker_link.h"
#include "publisher_options.h"

namespace varendal {

// The station's link to the broker: the MQTT publisher on a thread of its own, started.
// nullptr with the reason in error when its queue cannot be used.
std::unique_ptr<BrokerLink> makePublisherBrokerLink(const PublisherOptions& options,
                                                    QString& error);

}  // namespace varendal
