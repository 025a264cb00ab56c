#pragma once
// Whether the camera was slightly rotated, from the near-vertical straight edges of the background
// (goal posts, poles, door frames), and the small crop rotation that makes them plumb. Players are
// masked out so that their limbs do not vote.
#include <array>
#include <vector>

#include "platform/geometry/NormalizedRect.h"
#include "platform/image/Image.h"

namespace veltrim::SportsSubjectAnalyzer {

struct PlumbTilt {
  /// Degrees at one decimal: 0 when the evidence is weak, else 0.7..3.0 in magnitude; positive
  /// when the verticals lean with their tops to the right.
  double recommendedCropAngle = 0;
  /// Never set: the check recommends rotations only.
  bool allowPerspectiveUpright = false;
};

/// The check on an upright image, `excludeBoxes` (the players' body boxes) ignored. Never fails.
PlumbTilt verifyVerticalPlumbTilt(const Image& image, const std::vector<NormalizedRect>& excludeBoxes);

namespace tilt {

/// Edge-angle votes from -6 to +6 degrees in steps of 0.1 (bin b stands for b - 60 tenths).
using AngleHistogram = std::array<double, 121>;

/// The recommended angle from the vote histogram: the smoothed peak, when it stands out at least
/// 2.8 times above the mean and lies 0.7..3.5 degrees off vertical, turned into the opposite
/// rotation (limited to 3 degrees); else 0.
double angleFromHistogram(const AngleHistogram& votes);

}  // namespace tilt
}  // namespace veltrim::SportsSubjectAnalyzer
