/*
 * Compares the first 20 bytes of a file with the ELF class, byte order and processor of this
 * build, without running the file; one that cannot be opened or read yields false.
 */
#include "update/ToolFormat.h"

#include <elf.h>

#include <cstring>
#include <fstream>

namespace veltrim {

namespace {

#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kMachine = EM_ARM;
#else
#error "name this processor's ELF machine number"
#endif

constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// Looks at the lowest-addressed byte of a 16-bit 1: it is 1 on a little-endian machine and 0 on a
// big-endian one.
bool littleEndian() {
  const std::uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace

bool isExecutableForThisMachine(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  std::ifstream in(file, std::ios::binary);
  // e_ident, then e_type and e_machine: the same offsets in both word sizes.
  unsigned char header[EI_NIDENT + 4] = {};
  // A file shorter than the header stops here, so the checks below see only bytes that came from
  // it.
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  if (std::memcmp(header, ELFMAG, SELFMAG) != 0 || header[EI_CLASS] != kClass) return false;
  const bool little = header[EI_DATA] == ELFDATA2LSB;
  // The second test matters on big-endian machines, where an invalid EI_DATA would otherwise pass
  // as big-endian.
  if (little != littleEndian() || (!little && header[EI_DATA] != ELFDATA2MSB)) return false;
  // Joins two bytes in the file's own order: 3E 00 in a little-endian file gives 0x3E, or 62,
  // which is EM_X86_64.
  auto half = [&](int offset) {
    return little ? unsigned(header[offset]) | unsigned(header[offset + 1]) << 8
                  : unsigned(header[offset]) << 8 | unsigned(header[offset + 1]);
  };
  const unsigned type = half(EI_NIDENT);
  // Position-independent executables are marked ET_DYN, so testing for ET_EXEC alone would refuse
  // them.
  return (type == ET_EXEC || type == ET_DYN) && half(EI_NIDENT + 2) == kMachine;
}

}  // namespace veltrim
