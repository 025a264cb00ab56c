#pragma once
// Copying a photo into a folder the user keeps, where an existing file is never replaced and a
// copy that fails never leaves part of a file under the target's name (a later run would count it
// as already there).
#include <string>

namespace veltrim::fs {

struct CopyResult {
  enum class Outcome {
    copied,        ///< the target now holds the whole source
    targetExists,  ///< something stood at the target; it was left alone
    failed         ///< nothing was created at the target; `reason` says why
  };
  Outcome outcome = Outcome::failed;
  std::string reason;  ///< the system's reason, for `failed` only
};

/// Copies the regular file `source` (links followed) to `target`, keeping its permission bits and
/// times. The bytes go to a hidden temporary in the target's folder, are synced, and the temporary
/// is then given the target's name without replacing anything (renameat2 RENAME_NOREPLACE, else
/// link and unlink); on any failure the temporary is removed. A source that is not a regular file
/// (a FIFO, a device, a folder) fails without being opened for long: a FIFO is not waited on.
CopyResult copyFileWithoutReplacing(const std::string& source, const std::string& target);

}  // namespace veltrim::fs
