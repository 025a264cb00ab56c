#pragma once
// The scene analysis's whole verdict on one sports photo: every player, the targets the crop must
// frame (the first is the primary subject), the bystanders, the subject box with its head and feet
// lines, the salient regions, the focus verdict and the check-in backdrop boxes. Built by the
// scene analysis (by field name: several neighbours share a type), read by the crop pipeline;
// nothing is derived. Geometry as in DetectedPlayer. No JSON form.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry/NormalizedRect.h"
#include "sports/scene/DetectedPlayer.h"
#include "sports/scene/FocusAssessment.h"

namespace veltrim {

struct SportsSceneAnalysis {
  std::int64_t imageWidth = 0;
  std::int64_t imageHeight = 0;
  /// imageWidth / max(imageHeight, 1), as the analysis passed it.
  double imageAspect = 1;
  /// Players from body candidates, then from body poses, then from uncovered faces.
  std::vector<DetectedPlayer> allPlayers;
  /// Empty exactly when allPlayers is; the first is the primary subject.
  std::vector<DetectedPlayer> targetPlayers;
  std::vector<NormalizedRect> bystanderBoxes;
  /// Absent when there is nothing to frame (the crop pipeline skips the photo).
  std::optional<NormalizedRect> targetSubjectBox;
  /// The highest head top of what the subject box holds; 0 without subject.
  double targetHeadTopY = 0;
  /// The lowest feet bottom of what the subject box holds; 1 without subject.
  double targetFeetBottomY = 1;
  double targetFacingDirection = 0;
  /// In the order the vision layer returned them.
  std::vector<NormalizedRect> salientBoxes;
  FocusAssessment focus;
  /// No player, and the subject box is the first salient region.
  bool usedSaliencyFallback = false;
  /// Check-in backdrop mode only.
  std::optional<NormalizedRect> backdropBox;
  /// The text above the group that must stay inside the crop (check-in backdrop mode only).
  std::optional<NormalizedRect> protectedOverheadBox;
};

}  // namespace veltrim
