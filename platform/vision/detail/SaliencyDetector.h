#pragma once
// Attention-based salient regions: OpenCV's static spectral-residual saliency on a 128-pixel
// copy, thresholded at its mean plus 1.5 standard deviations (at least a quarter of its peak),
// grown a little and cut into connected regions; at most three boxes, the greatest saliency mass first.
// An image with almost no contrast (grey-level spread under 3) has no salient region.
#include <opencv2/core.hpp>
#include <vector>

namespace veltrim::vision {

/// Top-left pixel boxes of the salient regions of a grey image.
std::vector<cv::Rect2d> detectSalientRegions(const cv::Mat& grey);

}  // namespace veltrim::vision
