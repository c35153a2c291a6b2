// A publisher in a process of its own, for the test that kills it: connects to the broker on
// 127.0.0.1 at the given port and prints "connected" once it is.
#include <QCoreApplication>
#include <cstdio>

#include "mqtt_publisher.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  if (arguments.size() != 4) {
    std::fprintf(stderr, "usage: publish_test_child PORT STATION QUEUE_DIR\n");
    return 2;
  }
  varendal::PublisherOptions options;
  options.host = QStringLiteral("127.0.0.1");
  options.port = arguments[1].toInt();
  options.station = arguments[2];
  options.queueDirectory = arguments[3];
  varendal::PublisherStart started = varendal::MqttPublisher::create(options);
  if (!started.publisher) {
    std::fprintf(stderr, "%s\n", qPrintable(started.error));
    return 2;
  }
  QObject::connect(started.publisher.get(), &varendal::MqttPublisher::connectedChanged,
                   [](bool connected) {
                     if (!connected) return;
                     std::fputs("connected\n", stdout);
                     std::fflush(stdout);
                   });
  started.publisher->start();
  return app.exec();
}
