// pty_modem_lines: an LD_PRELOAD library for a serial terminal driven on a pseudo-terminal.
// A pty has no modem lines, so the kernel refuses TIOCMGET, TIOCMSET, TIOCMBIS and TIOCMBIC
// with ENOTTY, and a terminal that asks for them gives up on the port. Here such a refusal
// becomes success: the lines read as DTR, RTS, CTS, DSR and CD up, and setting them is taken.
// Every other request, and every descriptor that is not a terminal, goes to the real call.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

int ioctl(int fd, unsigned long request, ...) {
  static int (*real)(int, unsigned long, ...) = NULL;
  if (!real) real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  const int result = real(fd, request, argument);
  if (result == 0 || errno != ENOTTY) return result;
  const int saved = errno;
  if (!isatty(fd)) {
    errno = saved;
    return result;
  }
  switch (request) {
    case TIOCMGET:
      if (argument) *(int*)argument = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
      return 0;
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC:
      return 0;
    default:
      errno = saved;
      return result;
  }
}
