#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "pty_status.h"

namespace varendal {

// Whether a pty can be set to this rate: the termios speeds from 300 to 230400 baud.
bool isStandardBaud(std::uint32_t baud);

// One pseudo-terminal pair: this process holds the master end, the program opens the slave
// path. Move-only; closing the master makes the slave vanish.
class PtyDevice {
 public:
  PtyDevice() = default;
  ~PtyDevice() { close(); }
  PtyDevice(PtyDevice&& other) noexcept;
  PtyDevice& operator=(PtyDevice&& other) noexcept;
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  // A fresh pair whose slave side starts raw at the given rate. The slave is opened once and
  // closed again, so the master reports a hang-up until the program opens it.
  PtyStatus open(std::uint32_t baud);

  void close();
  // Clears the exclusive mode (TIOCEXCL) that a reader which went without closing its port
  // (killed) left on the slave side, where the kernel keeps it while this end is open and
  // refuses everyone else. False when the slave cannot be opened to clear it (EBUSY for a
  // user without CAP_SYS_ADMIN): only a fresh pair is free then.
  bool releaseExclusive() const;
  bool isOpen() const { return m_masterFd >= 0; }
  int masterFd() const { return m_masterFd; }
  const std::string& slavePath() const { return m_slavePath; }

  // The rate currently set on the slave side, 0 when it is not a standard one.
  std::uint32_t lineBaud() const;

  // Hands every byte the program has written to received, as poll's revents allow, and
  // tells whether the program closed its side (a hang-up).
  bool readMaster(short revents,
                  const std::function<void(std::span<const std::uint8_t>)>& received) const;

 private:
  int m_masterFd = -1;
  std::string m_slavePath;
};

}  // namespace varendal
