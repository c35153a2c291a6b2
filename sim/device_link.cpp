/*
 * Publishes a device under a stable name by a symbolic link and withdraws it later. pointLink
 * builds the new link beside the old one and renames it into place; removeLink deletes only a link
 * whose text still equals the target.
 */
#include "device_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace varendal {

namespace {

PtyStatus failure(const std::string& what, int error) {
  return {PtyError::LinkFailed, what + ": " + std::strerror(error)};
}

std::optional<std::string> linkTarget(const std::string& path) {
  char buffer[4096];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  // readlink cuts silently and adds no terminator, so a full buffer counts as failure and the
  // length is passed on.
  if (n < 0 || static_cast<std::size_t>(n) == sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

PtyStatus pointLink(const std::string& linkPath, const std::string& target) {
  struct stat st {};
  // lstat looks at the link itself, so a dangling link can still be replaced.
  if (lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
    return {PtyError::LinkFailed, linkPath + ": exists and is not a symbolic link"};

  // A new link under a temporary name renamed over the old one: the name never goes missing.
  const std::string temporary = linkPath + ".new-" + std::to_string(getpid());
  // A leftover of the same name would make symlink fail.
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0) return failure(linkPath, errno);
  if (rename(temporary.c_str(), linkPath.c_str()) != 0) {
    // Saved before unlink can change errno.
    const int error = errno;
    unlink(temporary.c_str());
    return failure(linkPath, error);
  }
  return {};
}

void removeLink(const std::string& linkPath, const std::string& target) {
  if (linkTarget(linkPath) == target) unlink(linkPath.c_str());
}

}  // namespace varendal
