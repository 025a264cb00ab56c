#pragma once
// Printed-text rectangles: OpenCV contrib's extremal-region character detector (the two-stage
// Neumann-Matas classifiers that opencv-doc ships) on both polarities of each channel; the
// characters are chained into lines (similar heights, aligned centres, gaps under a character
// height, at least four characters) and lines that overlap are merged. Works on a copy whose
// longer side is at most 1024 pixels.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace veltrim::vision {

/// Top-left pixel boxes of the text of an RGB image; none when the classifier files are missing.
std::vector<cv::Rect2d> detectTextRegions(const cv::Mat& rgb, const std::string& classifierDir);

}  // namespace veltrim::vision
