#pragma once
// Zip archives and ISO 9660 disk images written at test time with libarchive, from entries or
// from a folder tree.
#include <filesystem>
#include <string>
#include <vector>

namespace veltrim::testing {

struct ArchiveEntry {
  enum class Kind { file, folder, link };
  std::string name;  ///< the entry's path inside the archive, written as given ("../x" too)
  std::string content;
  Kind kind = Kind::file;
  int mode = 0644;
  std::string linkTarget;
};

/// The items under `root` (links as links), in name order, named `prefix` + their relative path.
std::vector<ArchiveEntry> entriesOf(const std::filesystem::path& root, const std::string& prefix);

void writeZip(const std::filesystem::path& zip, const std::vector<ArchiveEntry>& entries);

/// An ISO 9660 image with Rock Ridge and Joliet names, as a Mac mounts and 7-Zip reads.
void writeIso(const std::filesystem::path& image, const std::vector<ArchiveEntry>& entries);

}  // namespace veltrim::testing
