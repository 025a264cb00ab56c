#include "facewindow/TempRefFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>


namespace veltrim {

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
