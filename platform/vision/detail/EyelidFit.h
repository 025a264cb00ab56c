#pragma once
// The shape model places eyelids from the face around them as much as from the eye itself, so a
// shut eye can keep an open contour. This measures the eye's visible opening in the pixels and
// closes the contour down to it (it never opens a contour wider than the model drew it).
#include <array>
#include <opencv2/core.hpp>
#include <optional>

namespace veltrim::vision {

/// The six contour points of one eye (outer corner, two upper-lid points, inner corner, two
/// lower-lid points; either eye, any corner order), top-left pixels of the grey image.
using EyeContour = std::array<cv::Point2d, 6>;

/// The visible opening as a fraction of the eye's width: over the middle half of the eye, the
/// median length of the run of pixels through the eye line that differ from the skin under the
/// eye by more than max(14, a third of the strongest difference) grey levels; sclera, iris and
/// lashes differ, lid skin does not. None for an eye narrower than 10 pixels.
std::optional<double> visibleEyeOpening(const cv::Mat& grey, const EyeContour& eye);

/// The contour with its lids moved towards the corner line so that its height is at most the
/// visible opening.
EyeContour fitEyelids(const cv::Mat& grey, const EyeContour& eye);

}  // namespace veltrim::vision
