#pragma once
// One person found in a sports photo, with the measurements the choice of subject rests on. Built
// only by the scene analysis; the target selection reorders and splits lists of them. Geometry is
// in fractions of the analysed (upright, downscaled) image, origin top-left, y downwards. No JSON
// form: the record never leaves the process.
#include <optional>

#include "platform/geometry/NormalizedRect.h"

namespace veltrim {

struct DetectedPlayer {
  NormalizedRect bodyBox;
  /// The face matched to this person; absent without one.
  std::optional<NormalizedRect> headBox;
  double headTopY = 0;
  double feetBottomY = 1;
  /// -1..1, 0 = frontal or not measured.
  double facingDirection = 0;
  std::optional<double> faceCaptureQuality;
  double localSharpness = 0.5;
  double saliencyOverlap = 0;
  bool hasBallNearby = false;
  /// The ranking score of the primary subject: higher is more likely the subject.
  double actionScore = 0;

  DetectedPlayer() = default;
  /// Without head and feet lines they are the body box's top and bottom.
  DetectedPlayer(const NormalizedRect& bodyBox, std::optional<NormalizedRect> headBox,
                 std::optional<double> headTopY = std::nullopt, std::optional<double> feetBottomY = std::nullopt,
                 double facingDirection = 0, std::optional<double> faceCaptureQuality = std::nullopt,
                 double localSharpness = 0.5, double saliencyOverlap = 0, bool hasBallNearby = false,
                 double actionScore = 0)
      : bodyBox(bodyBox),
        headBox(headBox),
        headTopY(headTopY.value_or(bodyBox.top)),
        feetBottomY(feetBottomY.value_or(bodyBox.bottom)),
        facingDirection(facingDirection),
        faceCaptureQuality(faceCaptureQuality),
        localSharpness(localSharpness),
        saliencyOverlap(saliencyOverlap),
        hasBallNearby(hasBallNearby),
        actionScore(actionScore) {}

  bool operator==(const DetectedPlayer&) const = default;
};

}  // namespace veltrim
