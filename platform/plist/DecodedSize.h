#pragma once
// The bound on what a binary property list may decode to.
//
// A decoded value costs kDecodedValueSize plus the bytes of its text or data as stored. A value
// stored once and referenced once costs at most a few times the bytes it takes in the file (its
// marker, payload, offset-table entry and reference). A value referenced many times costs its
// size at every reference but takes only one reference's width in the file for each: that is what
// lets a crafted file blow up into a huge tree, and what a legitimate file does only in moderation
// (equal keys, equal measurements of byte-identical photos).
#include <cstdint>

namespace veltrim::plist {

inline constexpr std::uint64_t kDecodedValueSize = 8;
inline constexpr std::uint64_t kDecodedSizePerFileByte = 16;
// Small files are never refused for their size: a few hundred thousand values are no threat.
inline constexpr std::uint64_t kDecodedSizeFloor = std::uint64_t{1} << 20;

inline constexpr std::uint64_t decodedSizeBound(std::uint64_t fileBytes) {
  return kDecodedSizePerFileByte * fileBytes + kDecodedSizeFloor;
}

}  // namespace veltrim::plist
