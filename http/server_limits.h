#pragma once

#include <QtGlobal>

namespace varendal {

// What the status server takes from its clients. Qt's HTTP server (6.4) bounds none of this
// itself: it keeps whatever a request sends and holds every connection for ever.
struct ServerLimits {
  int maxConnections = 64;             // past it the longest idle one is closed, or the new one
  int maxConnectionsPerPeer = 16;      // from one address, so that one client leaves room
  qint64 maxHeadBytes = 16 * 1024;     // request line and header fields
  qint64 maxBodyBytes = 4 * 1024;      // nothing served takes a body
  qint64 readBufferBytes = 64 * 1024;  // read from the kernel ahead of the parser
  qint64 maxPendingWriteBytes = 8 * 1024 * 1024;  // answers waiting for one slow reader
  qint64 maxQueuedBytes = 16 * 1024 * 1024;       // answers waiting, all connections together
  int idleTimeoutMs = 30000;                      // a connection with no request under way
  int requestTimeoutMs = 10000;                   // from a request's first byte to its last
  int slowRequestMs = 1000;                       // a request slower goes to make room when full
  int writeTimeoutMs = 30000;                     // an answer that does not drain
  int closeTimeoutMs = 2000;                      // a connection told to close that does not
};

}  // namespace varendal
