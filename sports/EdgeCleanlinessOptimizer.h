#pragma once
// Edge clutter of a crop, and the nudge of a proposed crop towards cleaner edges: bystanders cut
// by the crop and busy border bands cost; the refinement tries scaled and shifted variants and
// crops that stop short of a bystander, and weighs the clutter saved against how far the crop
// moved. A namespace of stateless functions, safe to call from several workers at once.
#include <optional>
#include <vector>

#include "platform/geometry/NormalizedRect.h"
#include "sports/DistractorIntegralMap.h"

namespace veltrim {

struct EdgeCleanConfig;

namespace EdgeCleanlinessOptimizer {

struct EdgeEvaluation {
  double partialPersonPenalty = 0;
  double borderDistractorPenalty = 0;
  /// 0.7 x partialPersonPenalty + 0.6 x borderDistractorPenalty.
  double totalClutter = 0;
};

struct OptimizationResult {
  NormalizedRect bestCrop;
  /// The total clutter of bestCrop.
  double clutterScore = 0;
  /// clutterScore above 0.45.
  bool hasResidualClutter = false;
};

/// The clutter of `crop` (image fractions): bystanders' body boxes cut by it, and, with a map,
/// the distraction in its four border bands, each `borderRingFraction` of the crop's width or
/// height deep.
EdgeEvaluation evaluateEdgeClutter(const NormalizedRect& crop, const std::vector<NormalizedRect>& bystanderBoxes,
                                   const std::optional<DistractorIntegralMap>& distractorMap,
                                   double borderRingFraction);

/// The best of `baseCrop` and its scaled, shifted and bystander-avoiding variants that contain
/// `requiredBox` (within 0.002). Aspects are width over height in pixels; `minCropScale` is the
/// smallest crop side as an image fraction. With `config.enabled` false or a strength of 0.01 or
/// less, `baseCrop` comes back unchanged with its own clutter.
OptimizationResult refineForCleanEdges(const NormalizedRect& baseCrop, const NormalizedRect& requiredBox,
                                       double imageAspect, double targetAspect, double minCropScale,
                                       const std::vector<NormalizedRect>& bystanderBoxes,
                                       const std::optional<DistractorIntegralMap>& distractorMap,
                                       const EdgeCleanConfig& config);

}  // namespace EdgeCleanlinessOptimizer
}  // namespace veltrim
