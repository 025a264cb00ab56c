#pragma once
// The stand-in for Core Image's face detector with eye-blink and smile: OpenCV's frontal face,
// eye and smile cascades. Each face is looked at on a 128 x 128 copy; an eye counts closed when
// the eye cascade finds nothing in its half of the eye band, the face smiles when the smile
// cascade finds a mouth in the lower part.
#include <opencv2/core.hpp>
#include <vector>

#include "platform/vision/CoreImageFace.h"
#include "platform/vision/detail/VisionResources.h"

namespace veltrim::vision {

std::vector<CoreImageFace> detectCoreImageFaces(const cv::Mat& grey, const VisionResources& resources);

}  // namespace veltrim::vision
