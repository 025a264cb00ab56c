#pragma once
// The check-in face analysis: one downscaled photo in, everything the cull keeps about it out.
// A namespace of stateless functions; several photos may be measured at once.
#include <optional>
#include <vector>

#include "analysis/AnalysisServices.h"
#include "analysis/DeepFaceSignals.h"
#include "analysis/ImageFeatureExtraction.h"
#include "analysis/QualityConfig.h"
#include "analysis/SportsYOLOScene.h"
#include "platform/image/Image.h"
#include "platform/vision/VisionGeometry.h"

namespace veltrim::FaceAnalyzer {

/// The full analysis of one upright, downscaled check-in photo: every face large enough to judge
/// measured and decided, sharpness, roll correction and body-pose verdict, and with
/// `computePrints` the feature prints, outfit histogram and group span. Of `config` the blink
/// detection switches, the eye-open threshold and the minimum face height are read. Never fails:
/// what a step cannot find it leaves out. Of `services` the vision layer, the people detector and
/// the face models are used.
ImageFeatureExtraction analyze(const Image& image, const QualityConfig& config, bool computePrints,
                               const AnalysisServices& services);

/// Distance of two outfit histograms: half the sum of the absolute differences (0 = identical,
/// 1 = disjoint); absent when the first is empty or the lengths differ (not comparable).
std::optional<double> histogramDistance(const std::vector<double>& a, const std::vector<double>& b);

/// 0..1: the photo's sharpness from the faces (vision boxes) when there are any, else from the
/// whole photo.
double computeSharpnessScore(const Image& image, const std::vector<vision::VisionRect>& faceBoxes);

/// 0..1: variance v of the 4-neighbour Laplacian of a grey rendering at most maxDim pixels on its
/// longer side, as v / (v + normHalfPoint); 0.5 (no opinion) for an image under 8 pixels a side.
double computeLaplacianSharpness(const Image& image, double maxDim, double normHalfPoint);

/// Degrees of roll correction from the backdrop's edges: 0 (no correction) or a value with
/// 0.55 <= |angle| <= 3 at one decimal. Positive when the backdrop's horizontal edges run
/// downwards to the right in the photo. Never fails.
double measureSafeBackdropRollAngle(const Image& image);

}  // namespace veltrim::FaceAnalyzer
