#pragma once
// Every file the system writes goes through here, so a reader sees either the earlier file, no
// file, or the complete new one, never a partial write.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/fs/FileError.h"

namespace veltrim::fs {

/// Writes `bytes` to a temporary file in the target's folder, flushes and syncs it, and renames
/// it onto `path`. On any failure the temporary file is removed, the earlier target is left as it
/// was, and FileError is thrown.
///
/// - An existing regular file keeps its permission bits; a new file gets 0666 less the umask.
/// - A symbolic link is replaced by the new file, never followed, unless it leads to one of the
///   cases below: a link planted in a shared folder cannot redirect the write.
/// - A character device, a FIFO or a socket at `path` (or at the end of its links) is written to
///   directly: no temporary, no rename, nothing replaced. A FIFO without a reader fails at once,
///   a socket always; a block device is refused.
/// - A path that names one of this process's descriptors (/dev/stdout, /dev/fd/N) is written to
///   through that descriptor as it stands (its offset, its append mode), as a shell's >&N.
/// - The temporary is named "." + "vt" + a hash of the target's file name + "." + six random
///   characters, whatever the length of the target's name; such leftovers of this target that
///   are older than a minute (a writer killed mid-write) are removed first.
void writeFileAtomically(const std::string& path, std::string_view bytes);

/// Reads a whole regular file of at most `maxBytes` bytes. A missing file, anything but a regular
/// file (a FIFO is refused at once instead of waiting for a writer), a read error or a longer
/// file throws FileError.
std::string readWholeFile(const std::string& path, std::size_t maxBytes);

}  // namespace veltrim::fs
