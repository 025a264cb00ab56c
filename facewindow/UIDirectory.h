#pragma once
// Where the window's page lives: "Resources/FaceWindowUI" of the plug-in bundle that holds the
// running tool, else "Veltrim.lrplugin/Resources/FaceWindowUI" under the working folder.
#include <filesystem>
#include <stdexcept>

namespace veltrim {

class MissingPageError : public std::runtime_error {
 public:
  MissingPageError() : std::runtime_error("Missing Resources/FaceWindowUI/index.html") {}
};

/// The first of the two folders that holds "index.html"; `executable` is the tool's path with
/// its links resolved ("…/bin/veltrim-cli"). Throws MissingPageError when neither holds one.
std::filesystem::path resolveUIDirectory(const std::filesystem::path& executable,
                                         const std::filesystem::path& workingFolder);

}  // namespace veltrim
