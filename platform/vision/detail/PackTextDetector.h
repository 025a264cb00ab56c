#pragma once
// Printed-text rectangles from the model pack's text detector ("TextDetector.mlmodelc": PP-OCRv4's
// differentiable-binarisation network, run through platform/ml like the pack's other networks).
// Finds text of any script and style that the extremal-region classifiers miss.
#include <filesystem>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/ml/Network.h"

namespace veltrim::vision {

class PackTextDetector {
 public:
  /// The detector of a pack folder; null when its network does not load.
  static std::shared_ptr<const PackTextDetector> load(const std::filesystem::path& folder);

  /// Top-left pixel boxes of the text lines of an RGB image. Safe from many threads at once.
  std::vector<cv::Rect2d> detect(const cv::Mat& rgb) const;

  /// The text lines of a probability map (one float per network pixel, 0..1) in the pixels of an
  /// image `imageSize`: the map's regions above the binary threshold whose mean probability passes
  /// the box threshold, as their smallest enclosing rotated rectangles grown back to the text's
  /// full size, then bounded.
  static std::vector<cv::Rect2d> linesOfProbabilityMap(const cv::Mat& probability, cv::Size imageSize);

 private:
  explicit PackTextDetector(std::shared_ptr<const ml::Network> network) : network_(std::move(network)) {}

  std::shared_ptr<const ml::Network> network_;
};

}  // namespace veltrim::vision
