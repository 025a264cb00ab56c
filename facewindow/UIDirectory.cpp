/*
 * Tries the plug-in bundle first, then the working folder, and takes the first folder whose
 * index.html is a regular file.
 */
#include "facewindow/UIDirectory.h"

#include <system_error>

namespace veltrim {

std::filesystem::path resolveUIDirectory(const std::filesystem::path& executable,
                                         const std::filesystem::path& workingFolder) {
  const std::filesystem::path candidates[] = {
      executable.parent_path().parent_path() / "Resources" / "FaceWindowUI",
      workingFolder / "Veltrim.lrplugin" / "Resources" / "FaceWindowUI",
  };
  for (const auto& folder : candidates) {
    // The error_code overload returns false instead of throwing, so a failed first lookup still
    // leaves the second to try.
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / "index.html", error)) return folder;
  }
  throw MissingPageError();
}

}  // namespace veltrim
