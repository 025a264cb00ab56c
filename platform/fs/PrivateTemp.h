#pragma once
// A temporary folder only this user can reach. A fixed name straight under a shared /tmp lets
// another user create it first and read, replace or plant what we write there.
#include <filesystem>

namespace veltrim::fs {

/// This user's private base for temporary files: $XDG_RUNTIME_DIR when it is an absolute path to
/// a folder of ours (not a symbolic link) that no one else may enter; else
/// `<temporaryDirectory()>/veltrim-<uid>`, created with mode 0700, and used only when it is a
/// folder (not a link) owned by us, its mode then narrowed to 0700; else a fresh folder made
/// by mkdtemp beside it. Throws FileError only when none of the three can be had.
std::filesystem::path privateTemporaryBase();

/// The same choice with the environment's values given (tests).
std::filesystem::path privateTemporaryBase(const char* xdgRuntimeDir, const std::filesystem::path& temporaryDirectory);

}  // namespace veltrim::fs
