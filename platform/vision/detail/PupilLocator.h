#pragma once
// dlib's shape has no pupils; this estimates one inside an eye contour.
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

namespace veltrim::vision {

/// Eyes narrower than this many pixels are too small to judge.
inline constexpr double kMinEyeWidthForPupil = 8;

/// The centroid of the darkest fifth of the (lightly smoothed) pixels inside the eye contour, top-left
/// pixels; none for an eye too small to judge or a contour outside the image.
std::optional<cv::Point2d> locatePupil(const cv::Mat& grey, const std::vector<cv::Point2d>& eyeContour);

}  // namespace veltrim::vision
