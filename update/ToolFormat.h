#pragma once
// Whether a package's tool can start on this machine: the plug-in's packages for other platforms
// carry the tool in other formats (a Mach-O binary, another processor's ELF).
#include <filesystem>

namespace veltrim {

/// True when `file` is a regular file (links followed) holding an ELF executable or
/// position-independent executable of this build's word size, byte order and processor.
bool isExecutableForThisMachine(const std::filesystem::path& file);

}  // namespace veltrim
