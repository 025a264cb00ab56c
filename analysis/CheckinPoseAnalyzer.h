#pragma once
// Body-pose flaws of a check-in photo from the detector's persons and 17-joint poses: flung arms,
// blurred hands, wide or walking stances, turned torsos and heads, raised hands, and guests cut
// off by the frame. A namespace of stateless functions.
#include <optional>
#include <vector>

#include "analysis/CheckinPoseAnalysis.h"
#include "analysis/YOLODetection.h"
#include "analysis/YOLOPosePerson.h"
#include "platform/image/Image.h"
#include "platform/vision/VisionGeometry.h"

namespace veltrim::CheckinPoseAnalyzer {

/// The verdict on the detector's unfiltered `persons` and `poses` of one photo. `image` (empty
/// for none) is needed only for the motion-blur test; the face boxes do not enter the evaluation;
/// `referenceSharpness` is the photo's sharpness on the 0..1 scale of the patch measure. Pure.
CheckinPoseAnalysis evaluate(const Image& image, const std::vector<YOLODetection>& persons,
                             const std::vector<YOLOPosePerson>& poses,
                             const std::vector<vision::VisionRect>& validFaceBoxesVision = {},
                             double referenceSharpness = 0.7);

/// 0..1: Laplacian sharpness of the square patch of radius `radiusNorm` (fractions, origin
/// top-left) reduced to at most 64 x 64 pixels; absent for an image under 64 pixels a side or a
/// patch under 12. Internal; public for the tests.
std::optional<double> measureLocalPatchSharpness(const Image& image, double centerX, double centerY,
                                                 double radiusNorm);

}  // namespace veltrim::CheckinPoseAnalyzer
