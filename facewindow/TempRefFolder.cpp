#include "facewindow/TempRefFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/fs/Folders.h"

namespace veltrim {

std::optional<std::filesystem::path> privateTemporaryBase(std::string& error) {
  const std::filesystem::path base = fs::temporaryDirectory() / ("veltrim-" + std::to_string(::getuid()));
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
    error = base.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // The base sits in a shared folder: someone else may have made it first, or put a link there.
  struct stat info {};
  if (::lstat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 0077) != 0) {
    error = base.string() + ": not a private folder of this user";
    return std::nullopt;
  }
  return base;
}

std::string tempRefFolderName(long pid) { return "lr_face_refs_" + std::to_string(pid); }

std::optional<std::filesystem::path> makeTempRefFolder(const std::filesystem::path& base, long pid,
                                                       std::string& error) {
  const std::filesystem::path folder = base / tempRefFolderName(pid);
  std::error_code ignored;
  // Only this user writes in the base, so a folder already there is a leftover of a killed window
  // whose process id came round again.
  std::filesystem::remove_all(folder, ignored);
  if (::mkdir(folder.c_str(), 0700) != 0) {
    error = folder.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return folder;
}

}  // namespace veltrim
