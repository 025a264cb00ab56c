#pragma once
// What a cache keyed by file path compares to know that a file is the one it measured.
#include <cstdint>
#include <optional>
#include <string>

namespace veltrim::fs {

struct FileStat {
  std::uint64_t size = 0;
  double modificationTime = 0;  ///< seconds since 1970, with the fraction of the second

  bool operator==(const FileStat&) const = default;
};

/// The file's size and modification time (links followed); absent when it cannot be examined or
/// the path holds a NUL (the system would examine another file).
std::optional<FileStat> fileStat(const std::string& path);

}  // namespace veltrim::fs
