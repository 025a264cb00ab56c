#pragma once
// The scene analysis's whole verdict on one sports photo: every player, the targets the crop must
// frame (the first is the primary subject), the bystanders, the subject box with its head and feet
// lines, the salient regions, the focus verdict and the check-in backdrop boxes. Built only by the
// scene analysis, read by the crop pipeline; fields are fixed at construction and nothing is
// derived. Geometry as in DetectedPlayer. No JSON form.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/geometry/NormalizedRect.h"
#include "sports/scene/DetectedPlayer.h"
#include "sports/scene/FocusAssessment.h"

namespace veltrim {

class SportsSceneAnalysis {
 public:
  SportsSceneAnalysis(std::int64_t imageWidth, std::int64_t imageHeight, double imageAspect,
                      std::vector<DetectedPlayer> allPlayers, std::vector<DetectedPlayer> targetPlayers,
                      std::vector<NormalizedRect> bystanderBoxes, std::optional<NormalizedRect> targetSubjectBox,
                      double targetHeadTopY, double targetFeetBottomY, double targetFacingDirection,
                      std::vector<NormalizedRect> salientBoxes, FocusAssessment focus, bool usedSaliencyFallback,
                      std::optional<NormalizedRect> backdropBox, std::optional<NormalizedRect> protectedOverheadBox)
      : imageWidth_(imageWidth),
        imageHeight_(imageHeight),
        imageAspect_(imageAspect),
        allPlayers_(std::move(allPlayers)),
        targetPlayers_(std::move(targetPlayers)),
        bystanderBoxes_(std::move(bystanderBoxes)),
        targetSubjectBox_(targetSubjectBox),
        targetHeadTopY_(targetHeadTopY),
        targetFeetBottomY_(targetFeetBottomY),
        targetFacingDirection_(targetFacingDirection),
        salientBoxes_(std::move(salientBoxes)),
        focus_(std::move(focus)),
        usedSaliencyFallback_(usedSaliencyFallback),
        backdropBox_(backdropBox),
        protectedOverheadBox_(protectedOverheadBox) {}

  std::int64_t imageWidth() const { return imageWidth_; }
  std::int64_t imageHeight() const { return imageHeight_; }
  /// imageWidth / max(imageHeight, 1), as the analysis passed it.
  double imageAspect() const { return imageAspect_; }
  /// Players from body candidates, then from body poses, then from uncovered faces.
  const std::vector<DetectedPlayer>& allPlayers() const { return allPlayers_; }
  /// Empty exactly when allPlayers is; the first is the primary subject.
  const std::vector<DetectedPlayer>& targetPlayers() const { return targetPlayers_; }
  const std::vector<NormalizedRect>& bystanderBoxes() const { return bystanderBoxes_; }
  /// Absent when there is nothing to frame (the crop pipeline skips the photo).
  const std::optional<NormalizedRect>& targetSubjectBox() const { return targetSubjectBox_; }
  /// The highest head top of what the subject box holds; 0 without subject.
  double targetHeadTopY() const { return targetHeadTopY_; }
  /// The lowest feet bottom of what the subject box holds; 1 without subject.
  double targetFeetBottomY() const { return targetFeetBottomY_; }
  double targetFacingDirection() const { return targetFacingDirection_; }
  /// In the order the vision layer returned them.
  const std::vector<NormalizedRect>& salientBoxes() const { return salientBoxes_; }
  const FocusAssessment& focus() const { return focus_; }
  /// No player, and the subject box is the first salient region.
  bool usedSaliencyFallback() const { return usedSaliencyFallback_; }
  /// Check-in backdrop mode only.
  const std::optional<NormalizedRect>& backdropBox() const { return backdropBox_; }
  /// The text above the group that must stay inside the crop (check-in backdrop mode only).
  const std::optional<NormalizedRect>& protectedOverheadBox() const { return protectedOverheadBox_; }

 private:
  std::int64_t imageWidth_;
  std::int64_t imageHeight_;
  double imageAspect_;
  std::vector<DetectedPlayer> allPlayers_;
  std::vector<DetectedPlayer> targetPlayers_;
  std::vector<NormalizedRect> bystanderBoxes_;
  std::optional<NormalizedRect> targetSubjectBox_;
  double targetHeadTopY_;
  double targetFeetBottomY_;
  double targetFacingDirection_;
  std::vector<NormalizedRect> salientBoxes_;
  FocusAssessment focus_;
  bool usedSaliencyFallback_;
  std::optional<NormalizedRect> backdropBox_;
  std::optional<NormalizedRect> protectedOverheadBox_;
};

}  // namespace veltrim
