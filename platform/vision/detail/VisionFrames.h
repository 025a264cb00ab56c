#pragma once
// Conversions between the vision layer's frames and OpenCV pixels, for the implementations.
// OpenCV works top-left with y down; the boundary is bottom-left with y up.
#include <opencv2/core.hpp>

#include "platform/image/Image.h"
#include "platform/vision/VisionGeometry.h"

namespace veltrim::vision {

/// A grey copy of the image (8-bit, one channel).
cv::Mat greyOf(const Image& image);
/// An RGB copy or view of the image (8-bit, three channels, R, G, B).
cv::Mat rgbOf(const Image& image);
/// The view of an RGB temporary would outlive its pixels: name the image.
cv::Mat rgbOf(const Image&& image) = delete;

/// The rectangle clipped to a size; empty when nothing is left. Every region of interest goes
/// through it, since OpenCV throws on a region reaching outside its matrix.
cv::Rect clipToSize(const cv::Rect2d& rect, cv::Size size);
/// The region of `mat` inside `rect` after clipping (shares the pixels); empty when nothing is left.
cv::Mat clippedRegion(const cv::Mat& mat, const cv::Rect2d& rect);

/// Intersection over union of two pixel rectangles; 0 when they do not overlap.
double pixelIou(const cv::Rect2d& a, const cv::Rect2d& b);

/// Top-left pixels to a bottom-left fractional box of an image of `size`, and back.
VisionRect toVisionRect(const cv::Rect2d& pixels, cv::Size size);
cv::Rect2d toPixelRect(const VisionRect& box, cv::Size size);
/// A top-left pixel point to bottom-left fractions of a face box given in top-left pixels.
VisionPoint toBoxFraction(const cv::Point2d& point, const cv::Rect2d& boxPixels);

}  // namespace veltrim::vision
