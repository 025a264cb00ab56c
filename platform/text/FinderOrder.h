#pragma once
// The order in which the file browsers list file names: digit runs compared by their numeric value
// ("img2" before "img10"), letter case ignored, accents counted (secondary strength).
#include <string_view>

namespace veltrim::text {

/// Negative, zero or positive as `a` sorts before, with, or after `b`. Thread-safe: one collator
/// is opened on first use and only read afterwards.
int finderCompare(std::string_view a, std::string_view b);

/// A less-than for ordered containers and stable sorts; texts that compare equal keep their order
/// under a stable sort.
struct FinderLess {
  bool operator()(std::string_view a, std::string_view b) const { return finderCompare(a, b) < 0; }
};

}  // namespace veltrim::text
