#pragma once
// The match ball: the detector's ball in play, the ball candidates the players measure their
// closeness to (small salient regions, white blobs on turf), and the circular ball on the turf at
// the subject's feet.
#include <optional>
#include <vector>

#include "analysis/YOLODetection.h"
#include "platform/geometry/NormalizedRect.h"
#include "platform/image/Image.h"
#include "sports/scene/ScenePerception.h"

namespace veltrim::SportsSubjectAnalyzer {

/// Share of turf-green pixels in the lower 42 % of a 120-pixel-wide rendering; 0 without one.
double measureTurfRatio(const Image& image);

/// The detector ball most likely in play: ball-sized, round, confident, not on a chair or bench,
/// sharp, near the middle. `sharpness` measures a region.
std::optional<NormalizedRect> pickActiveMatchBall(const Image& image, const std::vector<YOLODetection>& balls,
                                                  const std::vector<YOLODetection>& chairsAndBenches,
                                                  const ScenePerception& perceive);

/// Small salient boxes, then white blobs ringed by turf in the lower 58 % of a rendering of at
/// most 320 pixels a side.
std::vector<NormalizedRect> detectSoccerBalls(const Image& image, const std::vector<NormalizedRect>& salientBoxes);

/// A round, white, patterned ball ringed by green inside `search.corridor`, not part of a player
/// and not at a far bystander's feet, at least `search.minSharpness` sharp.
std::optional<NormalizedRect> detectCircularTurfBallInCorridor(const Image& image, const BallSearch& search,
                                                               const ScenePerception& perceive);

}  // namespace veltrim::SportsSubjectAnalyzer
