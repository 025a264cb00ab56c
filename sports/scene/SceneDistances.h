#pragma once
// Distances in image fractions, shared by the steps of the scene analysis.
#include <algorithm>
#include <cmath>

#include "platform/geometry/NormalizedRect.h"

namespace veltrim::SportsSubjectAnalyzer {

inline double distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

/// Distance from (x, y) to the nearest point of `box` (0 inside; an inverted box is its top-left edge).
inline double distanceToBox(double x, double y, const NormalizedRect& box) {
  return distance(x, y, std::clamp(x, box.left, std::max(box.left, box.right)),
                  std::clamp(y, box.top, std::max(box.top, box.bottom)));
}

}  // namespace veltrim::SportsSubjectAnalyzer
