#include "station_hand_over.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace varendal {

void handOverToStation(char** argv) {
  bool headless = false;
  for (char** a = argv + 1; *a; ++a) headless = headless || std::strcmp(*a, "--headless") == 0;
  if (!headless) return;
  // Beside the executable itself, not found through PATH: the same build or package.
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return;
  std::string directory(self, std::size_t(length));
  directory = directory.substr(0, directory.rfind('/') + 1);
  const std::string path = directory + "varendal-station";
  if (::access(path.c_str(), X_OK) == 0) ::execv(path.c_str(), argv);
}

}  // namespace varendal
