#include "station_hand_over.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace varendal {

bool handOverToStation(int& argc, char** argv) {
  // The station program has no --headless: it is what --headless asks for.
  int kept = 1;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--headless") != 0) argv[kept++] = argv[i];
  if (kept == argc) return false;
  argc = kept;
  argv[argc] = nullptr;
  // Beside the executable itself, not found through PATH: the same build or package.
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return true;
  std::string directory(self, std::size_t(length));
  directory = directory.substr(0, directory.rfind('/') + 1);
  const std::string path = directory + "varendal-station";
  if (::access(path.c_str(), X_OK) == 0) ::execv(path.c_str(), argv);
  return true;
}

}  // namespace varendal
