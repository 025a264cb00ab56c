#pragma once
// Which files the page may have read: only those whose real path (links resolved) lies inside one
// of a few folders. A lexical check alone lets a symbolic link inside a folder reach any file.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltrim {

/// `path` with "." and ".." resolved lexically, without touching the disk; a relative path stays
/// relative.
std::filesystem::path standardizedPath(const std::filesystem::path& path);

/// Whether `path` is `root` or lies below it, compared by whole components (lexically).
bool isInsideFolder(const std::filesystem::path& path, const std::filesystem::path& root);

/// The real path of the existing file `path` when it is lexically inside one of `roots` and its
/// real path lies inside the real path of that same kind of root (any of them); none otherwise,
/// also for a text holding a NUL.
std::optional<std::filesystem::path> containedRealPath(const std::string& path,
                                                       const std::vector<std::filesystem::path>& roots);

}  // namespace veltrim
