#pragma once
// How sharp the subject of a sports photo is, head and body apart, and the background around it,
// turned into a focus verdict. A namespace of stateless functions: the crop pipeline's workers
// call them on several photos at once, and each call allocates its own crops and buffers.
//
// Every measure works at the analysis image's own resolution: a large region is measured on its
// centred patch, never scaled down, so the cost is bounded by the patch cap.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/geometry/NormalizedRect.h"
#include "platform/image/Image.h"
#include "sports/scene/FocusAssessment.h"
#include "sports/scene/SportsFocusConfig.h"

namespace veltrim::SportsFocusEvaluator {

/// The measurement of one region. The neutral value (0, 1) stands for "nothing measurable".
struct RegionSharpnessMetrics {
  /// 0..1, the strength of the strongest edges; 0 for a flat or unmeasurable region.
  double sharpness = 0;
  /// 0..1, sqrt(weaker / stronger) of the horizontal and vertical gradient energies: 1 when
  /// edges run every way or there are none, near 0 when they all run along one axis (streaks).
  double directionalRatio = 1;

  bool operator==(const RegionSharpnessMetrics&) const = default;
};

/// The metrics of an 8-bit grey image (`gray` row by row, one byte a pixel, rows packed); neutral
/// when a side is below 6 pixels or the byte count is not width x height.
RegionSharpnessMetrics computeMetricsFromGrayscale(const std::vector<std::uint8_t>& gray, int width, int height);

/// The metrics of `region` (image fractions), measured on its centred patch of at most
/// maxPatchDim pixels a side at the image's resolution; neutral for a region too small to measure.
RegionSharpnessMetrics measureRegionSharpness(const Image& image, const NormalizedRect& region, int maxPatchDim = 220);

/// 0..1: the median sharpness of the regions left of, right of and above the subject that are at
/// least 0.08 on both sides; 0 when none is.
double measureBackgroundSharpness(const Image& image, const NormalizedRect& subject);

/// The verdict on the subject: head (the given box, else the top of the subject box), body and
/// background measured, then classified.
FocusAssessment evaluateSubjectFocus(const Image& image, const NormalizedRect& subjectBox,
                                     const std::optional<NormalizedRect>& headBox,
                                     std::optional<double> faceCaptureQuality, const SportsFocusConfig& config);

/// The grade, score and flags from the measurements. Back focus is never graded soft.
FocusAssessment classify(double headSharpness, double bodySharpness, double backgroundSharpness,
                         std::optional<double> faceCaptureQuality, double directionalBlurRatio,
                         const SportsFocusConfig& config);

}  // namespace veltrim::SportsFocusEvaluator
