#pragma once

#include <QCommandLineParser>
#include <QString>
#include <optional>

#include "alarm_thresholds.h"
#include "publisher_options.h"

namespace varendal {

// What --mqtt and its companions ask for; publishing is off without --mqtt.
struct PublishSettings {
  bool enabled = false;
  PublisherOptions publisher;  // the credentials from --mqtt-auth, never from the command line
  AlarmThresholds thresholds;
};

void describePublishOptions(QCommandLineParser& parser);
// recordDirectory (empty without a record) anchors the default queue; nullopt when all is
// well, else why not.
std::optional<QString> readPublishOptions(const QCommandLineParser& parser,
                                          const QString& recordDirectory, const QString& station,
                                          PublishSettings& settings);

}  // namespace varendal
