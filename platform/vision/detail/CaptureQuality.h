#pragma once
// Face capture quality, a measure of our own in 0..1 (higher is better):
//   q = 0.05 + 0.9 * sharpness * (0.5 + 0.5 * frontalness) * exposure * size
// on the face box resampled to 96 x 96 grey pixels:
//   sharpness   = v / (v + 180), v the variance of the 4-neighbour Laplacian over the inner 80 %
//                 (a sharp frontal portrait gives about 0.8; a Gaussian blur of 2 px about 0.3);
//   frontalness = cos(yaw)^2 (0.5 at 45 degrees);
//   exposure    = 1 for a mean level within 50..205 and a spread (standard deviation) of at least 20,
//                 falling linearly to 0 at a mean of 0 or 255 and to 0.3 at no spread;
//   size        = min(1, sqrt(face height in pixels / 48)).
// Blurring a face never raises it: the Laplacian's variance only falls under a blur.
#include <opencv2/core.hpp>

namespace veltrim::vision {

double captureQuality(const cv::Mat& grey, const cv::Rect2d& faceBoxPixels, double yaw);

}  // namespace veltrim::vision
