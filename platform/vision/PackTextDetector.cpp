#include "platform/vision/detail/PackTextDetector.h"

#include <opencv2/imgproc.hpp>

#include "platform/diagnostics/LoadFailures.h"
#include "platform/fs/AtomicFile.h"

namespace veltrim::vision {

namespace {

constexpr int kInput = 640;  // the network's fixed input, the image stretched to it
constexpr std::size_t kMaxNetworkBytes = std::size_t{256} << 20;
// PaddleOCR's own settings for this detector: pixels above 0.3 are text, a box needs a mean of
// 0.6, and boxes grow by 1.5 times their area over their perimeter (the network draws text shrunk).
constexpr float kBinaryThreshold = 0.3f;
constexpr float kBoxThreshold = 0.6f;
constexpr double kUnclipRatio = 1.5;
constexpr int kMaxCandidates = 200;

}  // namespace

std::shared_ptr<PackTextDetector> PackTextDetector::load(const std::filesystem::path& folder) {
  try {
    auto detector = std::shared_ptr<PackTextDetector>(
        new PackTextDetector(fs::readWholeFile((folder / "model.onnx").string(), kMaxNetworkBytes)));
    detector->idle_.push_back(detector->makeModel());
    return detector;
  } catch (const std::exception& e) {
    diagnostics::recordLoadFailure(folder.string(), e.what());
    return nullptr;  // an unreadable or unloadable network: the vision layer keeps to its own detector
  }
}

std::unique_ptr<cv::dnn::TextDetectionModel_DB> PackTextDetector::makeModel() const {
  const std::vector<uchar> bytes(onnx_.begin(), onnx_.end());
  auto model = std::make_unique<cv::dnn::TextDetectionModel_DB>(cv::dnn::readNetFromONNX(bytes));
  model->setBinaryThreshold(kBinaryThreshold)
      .setPolygonThreshold(kBoxThreshold)
      .setUnclipRatio(kUnclipRatio)
      .setMaxCandidates(kMaxCandidates);
  // PaddleOCR feeds its detector BGR pixels normalised with ImageNet's means and deviations; the
  // model takes one scale, so the deviations are averaged (0.229, 0.224, 0.225).
  model->setInputParams(1.0 / (255 * 0.226), cv::Size(kInput, kInput), cv::Scalar(123.675, 116.28, 103.53), true);
  return model;
}

std::vector<cv::Rect2d> PackTextDetector::detect(const cv::Mat& rgb) {
  std::vector<cv::Rect2d> boxes;
  if (rgb.empty()) return boxes;
  std::unique_ptr<cv::dnn::TextDetectionModel_DB> model;
  {
    std::lock_guard guard(lock_);
    if (!idle_.empty()) {
      model = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!model) model = makeModel();
  std::vector<std::vector<cv::Point>> quads;
  std::vector<float> confidences;
  model->detect(rgb, quads, confidences);  // swapRB: the RGB image reaches the network as BGR
  {
    std::lock_guard guard(lock_);
    idle_.push_back(std::move(model));
  }
  const cv::Rect2d image(0, 0, rgb.cols, rgb.rows);
  for (const auto& quad : quads) {
    const cv::Rect2d box = cv::Rect2d(cv::boundingRect(quad)) & image;
    if (box.area() > 0) boxes.push_back(box);
  }
  return boxes;
}

}  // namespace veltrim::vision
