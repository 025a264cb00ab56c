#pragma once
// A ball in the air: searched in a corridor above and beside a tall subject's head, when the
// detector found no match ball near it. Looks for a round, mostly white, patterned, sharp disc
// that is not part of a player, on a 270-pixel-wide rendering.
#include <optional>
#include <vector>

#include "platform/geometry/NormalizedRect.h"
#include "platform/image/Image.h"

namespace veltrim::SportsSubjectAnalyzer {

/// The best ball box in `corridor`, or nothing. `minSharpness` is the region sharpness the ball
/// must reach; minBallHeight..maxBallHeight the diameter as a fraction of the image height;
/// a candidate 30 % or more inside one of `playerBoxes` is a shirt or a head, not a ball.
std::optional<NormalizedRect> detectAerialBallInCorridor(const Image& image, const NormalizedRect& corridor,
                                                         double minSharpness, double minBallHeight,
                                                         double maxBallHeight,
                                                         const std::vector<NormalizedRect>& playerBoxes);

}  // namespace veltrim::SportsSubjectAnalyzer
