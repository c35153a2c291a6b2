#pragma once

#include <pty.h>
#include <unistd.h>

#include <QString>

#include "byte_block.h"

namespace varendal {

// A pseudo-terminal whose slave node stands while the pair lives: the test plays the device
// on the master side, the code under test opens the slave's path.
class PtyPair {
 public:
  PtyPair() {
    char name[256] = {};
    int slave = -1;
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0) return;
    ::close(slave);
    m_path = QString::fromLocal8Bit(name);
  }
  ~PtyPair() { closeMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return m_master >= 0; }
  const QString& path() const { return m_path; }

  bool send(const ByteBlock& bytes) {
    return ::write(m_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // The device goes away: the slave side sees a hang-up.
  void closeMaster() {
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
  }

 private:
  int m_master = -1;
  QString m_path;
};

}  // namespace varendal
