#pragma once
// The bound on what a binary property list may decode to, shared by the reader (which refuses a
// file beyond it) and the writer (which shares only values that keep its files within it).
//
// A decoded value costs kDecodedValueSize plus the bytes of its text or data as stored. A value
// stored once and referenced once costs at most a few times the bytes it takes in the file (its
// marker, payload, offset-table entry and reference). A value referenced many times costs its
// size at every reference but takes only one reference's width in the file for each: sharing it
// is what lets a small file blow up into a huge tree, so the writer shares a value only when its
// decoded size stays within kDecodedSizePerFileByte times the reference width. Containers and data
// are never shared by the writer. Every file it writes thus decodes to at most
// kDecodedSizePerFileByte times its size, while a crafted file whose references multiply its
// contents is refused.
#include <cstdint>

namespace veltrim::plist {

// Deeper trees are neither written nor read: each level is a frame of the recursive walks.
inline constexpr int kMaxDepth = 256;

inline constexpr std::uint64_t kDecodedValueSize = 8;
inline constexpr std::uint64_t kDecodedSizePerFileByte = 16;
// Small files are never refused for their size: a few hundred thousand values are no threat.
inline constexpr std::uint64_t kDecodedSizeFloor = std::uint64_t{1} << 20;

inline constexpr std::uint64_t decodedSizeBound(std::uint64_t fileBytes) {
  return kDecodedSizePerFileByte * fileBytes + kDecodedSizeFloor;
}

/// Whether a value whose text or data takes `storedBytes` may be shared by references of
/// `referenceWidth` bytes.
inline constexpr bool mayShare(std::uint64_t storedBytes, unsigned referenceWidth) {
  return kDecodedValueSize + storedBytes <= kDecodedSizePerFileByte * referenceWidth;
}

}  // namespace veltrim::plist
