#pragma once
// Printed-text rectangles from the model pack's text detector ("TextDetector.mlmodelc": PP-OCRv4's
// differentiable-binarisation network, run by OpenCV's text detection model). Finds text of any
// script and style that the extremal-region classifiers miss.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

namespace veltrim::vision {

class PackTextDetector {
 public:
  /// The detector of a pack folder; null when its network does not load.
  static std::shared_ptr<PackTextDetector> load(const std::filesystem::path& folder);

  /// Top-left pixel boxes of the text lines of an RGB image. Safe from many threads at once.
  std::vector<cv::Rect2d> detect(const cv::Mat& rgb);

 private:
  explicit PackTextDetector(std::string onnx) : onnx_(std::move(onnx)) {}
  std::unique_ptr<cv::dnn::TextDetectionModel_DB> makeModel() const;

  std::string onnx_;
  // OpenCV's models are not re-entrant: one per concurrent caller, kept for reuse.
  std::mutex lock_;
  std::vector<std::unique_ptr<cv::dnn::TextDetectionModel_DB>> idle_;
};

}  // namespace veltrim::vision
