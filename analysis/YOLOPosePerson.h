#pragma once
// One person found by the pose model: 17 joints in COCO order (0 nose, 1-4 eyes and ears,
// 5/6 shoulders, 7/8 elbows, 9/10 wrists, 11/12 hips, 13/14 knees, 15/16 ankles; left and right
// are the person's own), and the values the scene analyses derive from them.
#include <vector>

#include "analysis/YOLOPoseKeypoint.h"
#include "platform/geometry/NormalizedRect.h"

namespace veltrim {

struct YOLOPosePerson {
  /// A joint whose score is at least this is confident.
  static constexpr double confidentJoint = 0.35;

  double confidence = 0;                    ///< the person score
  NormalizedRect box;                       ///< clamped to the image
  std::vector<YOLOPoseKeypoint> keypoints;  ///< exactly 17 for every person the detector builds

  /// Confident shoulders, hips and knees with knees less than 0.42 torso lengths below the hips.
  bool isLikelySeated() const;
  /// The top of the head: above the highest confident head joint by a margin scaled to the neck
  /// length, never below the box top and never above the image.
  double estimatedHeadTopY() const;
  /// The soles: below the lowest confident ankle by a margin scaled to the shin, never above the
  /// box bottom and never below the image.
  double estimatedFeetBottomY() const;
  /// -1..1: where the nose lies against the shoulder midpoint (positive to the image's right);
  /// 0 without a confident nose and both shoulders.
  double estimatedFacingDirection() const;
};

}  // namespace veltrim
