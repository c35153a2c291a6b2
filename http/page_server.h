#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "listen_address.h"

namespace varendal {

class StatusBoard;

struct ServerStart {
  bool ok = false;
  QString error;     // what failed and why, e.g. the address in use
  quint16 port = 0;  // the port listened on, the chosen one for port 0
};

// What the station sees of its status page: handed the board to read when made, told where
// to listen, it says the port or why not. Qt Core only, so that the station keeps no link to
// the network libraries behind it (the page module brings them when a run has a page).
class PageServer {
 public:
  virtual ~PageServer() = default;
  // Listens; returns once listening or failed. Once only.
  virtual ServerStart start(const ListenAddress& address) = 0;
  // Closes every connection; also done on destruction.
  virtual void stop() = 0;
};

// Makes the page's server on a board that outlives it.
using PageServerFactory = std::function<std::unique_ptr<PageServer>(const StatusBoard& board)>;

}  // namespace varendal
