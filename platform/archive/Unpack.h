#pragma once
// Unpacking downloaded packages, as ditto -x -k (zip archives) and hdiutil (disk images) do on
// the Mac: a zip through libarchive, a disk image's files through 7-Zip instead of a mount.
#include <filesystem>
#include <stdexcept>

namespace veltrim::archive {

/// An archive that cannot be unpacked, or that holds an entry which would land outside the
/// folder it is unpacked into; the text names the entry or the reader's reason.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Unpacks the zip archive `archive` into the existing folder `destination`, with the entries'
/// modes less the umask (never set-id bits). Refuses the whole archive (ArchiveError, with what
/// was unpacked so far left in `destination`) at an absolute path, a ".." component, a hard link,
/// an entry that would be written through a symbolic link, or a symbolic link whose target is
/// absolute or leads out of `destination`. The resource-fork copies of a Mac archive
/// ("__MACOSX/" and "._" files) are skipped.
void extractZip(const std::filesystem::path& archive, const std::filesystem::path& destination);

/// Unpacks the files of the disk image `image` into the existing folder `destination` with 7zz,
/// which refuses links leading out of it. False when 7zz is not installed or fails.
bool extractDiskImage(const std::filesystem::path& image, const std::filesystem::path& destination);

}  // namespace veltrim::archive
