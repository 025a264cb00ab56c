#pragma once
// SHA-256 of a whole file, as CryptoKit's digest of the file's data.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace veltrim::crypto {

/// A file that cannot be read for hashing; the text names the file and the system's reason.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The SHA-256 digest of the file's bytes as 64 lower-case hexadecimal digits. The file is read
/// through one memory mapping. Throws CryptoError when it cannot be opened, examined or mapped.
std::string sha256Hex(const std::filesystem::path& file);

/// The same digest of bytes in memory.
std::string sha256Hex(const void* bytes, std::size_t size);

}  // namespace veltrim::crypto
