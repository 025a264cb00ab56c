#pragma once
// The image embedding behind feature prints (see FeaturePrintGenerator.cpp for its make-up).
#include <opencv2/core.hpp>

#include "platform/vision/FeaturePrint.h"

namespace veltrim::vision {

/// The print of an RGB image; empty elements for an image smaller than 4 x 4.
FeaturePrint generateFeaturePrint(const cv::Mat& rgb);

}  // namespace veltrim::vision
