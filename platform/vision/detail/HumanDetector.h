#pragma once
// Whole-body human rectangles: OpenCV's HOG people detector (64 x 128 window, so people from
// about 100 pixels tall), with a second pass on a doubled copy of small images for smaller people;
// large images are searched at 1600 pixels.
#include <opencv2/core.hpp>
#include <vector>

namespace veltrim::vision {

/// Top-left pixel boxes around the people of an RGB image, strongest first.
std::vector<cv::Rect2d> detectHumans(const cv::Mat& rgb);

}  // namespace veltrim::vision
