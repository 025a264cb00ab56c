#pragma once
// The zero-copy bridge between the image type and OpenCV, for the analyses whose pixel
// algorithms are written on cv::Mat. The view does not own the pixels: keep the Image alive.
#include <opencv2/core.hpp>

#include "platform/image/Image.h"

namespace veltrim {

/// A read-only view of the pixels (CV_8UC1/3/4, channel order R, G, B[, A]).
inline cv::Mat matView(const Image& image) {
  if (image.empty()) return {};
  return cv::Mat(image.height(), image.width(), CV_8UC(image.channels()), image.mutableData(), image.stride());
}
/// A view of a temporary would outlive its pixels at the end of the statement: name the image.
cv::Mat matView(const Image&& image) = delete;

/// Adopts a CV_8UC1/3/4 matrix whose channels are already R, G, B[, A] order, without copying:
/// the image keeps the matrix's buffer alive.
inline Image imageFromMat(const cv::Mat& mat) {
  if (mat.empty()) return {};
  CV_Assert(mat.depth() == CV_8U && (mat.channels() == 1 || mat.channels() == 3 || mat.channels() == 4));
  auto holder = std::make_shared<cv::Mat>(mat);
  std::shared_ptr<const std::uint8_t> owner(holder, holder->data);
  return Image(mat.cols, mat.rows, mat.channels(), mat.step[0], owner, holder->data);
}

}  // namespace veltrim
