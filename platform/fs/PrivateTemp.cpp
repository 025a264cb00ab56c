#include "platform/fs/PrivateTemp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs/FileError.h"
#include "platform/fs/Folders.h"

namespace veltrim::fs {

namespace {

// A folder of ours that is neither a link nor open to others.
bool isPrivateFolder(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Our own folder at `path`, made when missing. A folder of ours with a wider mode (made by an
// older run under another umask) is narrowed; one that belongs to someone else, or a link, is refused.
bool ownPrivateFolder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Opened without following a link, so the checks and the chmod apply to the folder itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::filesystem::path privateTemporaryBase(const char* xdgRuntimeDir, const std::filesystem::path& temporaryDirectory) {
  if (xdgRuntimeDir && *xdgRuntimeDir) {
    const std::filesystem::path runtime(xdgRuntimeDir);
    if (runtime.is_absolute() && isPrivateFolder(runtime)) return runtime;
  }
  const std::filesystem::path named = temporaryDirectory / ("veltrim-" + std::to_string(::geteuid()));
  if (ownPrivateFolder(named)) return named;
  std::string pattern = named.string() + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) != nullptr) return std::filesystem::path(buffer.data());
  throw FileError("no private temporary folder under " + temporaryDirectory.string() + ": " + std::strerror(errno));
}

std::filesystem::path privateTemporaryBase() {
  return privateTemporaryBase(std::getenv("XDG_RUNTIME_DIR"), temporaryDirectory());
}

}  // namespace veltrim::fs
