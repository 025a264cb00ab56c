#pragma once
// The window's folder for the thumbnails and face crops of picked reference photos:
// "lr_face_refs_" + the process id, made fresh with mode 0700 inside the user's private temporary
// base, so no other user can plant or read anything there and no earlier folder is taken over.
#include <filesystem>
#include <optional>
#include <string>

namespace veltrim {

/// The window's folder name for process `pid`.
std::string tempRefFolderName(long pid);

/// Makes `base`/"lr_face_refs_<pid>" anew (a leftover of an earlier process with the same id is
/// removed first) with mode 0700. None, with the reason, when that fails.
std::optional<std::filesystem::path> makeTempRefFolder(const std::filesystem::path& base, long pid,
                                                       std::string& error);

}  // namespace veltrim
