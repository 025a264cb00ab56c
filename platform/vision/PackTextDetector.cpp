#include "platform/vision/detail/PackTextDetector.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/diagnostics/LoadFailures.h"
#include "platform/image/ImageMat.h"
#include "platform/ml/ImageTensor.h"
#include "platform/ml/ModelError.h"

namespace veltrim::vision {

namespace {

constexpr int kInput = 640;  // the network's fixed input, the image stretched to it
// PaddleOCR's own settings for this detector: pixels above 0.3 are text, a region needs a mean
// of 0.6, and boxes grow by 1.5 times their area over their perimeter (the network draws text
// shrunk by that much).
constexpr double kBinaryThreshold = 0.3;
constexpr double kBoxThreshold = 0.6;
constexpr double kUnclipRatio = 1.5;
constexpr std::size_t kMaxCandidates = 200;
// Regions thinner than this many map pixels are specks, not lines.
constexpr double kMinSide = 3;

// Mean probability inside the region's outline.
double regionScore(const cv::Mat& probability, const std::vector<cv::Point>& contour) {
  const cv::Rect bounds = cv::boundingRect(contour) & cv::Rect(0, 0, probability.cols, probability.rows);
  if (bounds.empty()) return 0;
  cv::Mat mask = cv::Mat::zeros(bounds.size(), CV_8U);
  std::vector<cv::Point> local;
  local.reserve(contour.size());
  for (const cv::Point& p : contour) local.push_back(p - bounds.tl());
  cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{local}, cv::Scalar(1));
  return cv::mean(probability(bounds), mask)[0];
}

}  // namespace

std::shared_ptr<const PackTextDetector> PackTextDetector::load(const std::filesystem::path& folder) {
  try {
    return std::shared_ptr<const PackTextDetector>(new PackTextDetector(ml::Network::fromFile(folder / "model.onnx")));
  } catch (const ml::ModelError& e) {
    diagnostics::recordLoadFailure(folder.string(), e.what());
    return nullptr;  // an unreadable or unloadable network: the vision layer keeps to its own detector
  }
}

std::vector<cv::Rect2d> PackTextDetector::linesOfProbabilityMap(const cv::Mat& probability, cv::Size imageSize) {
  std::vector<cv::Rect2d> boxes;
  if (probability.empty() || imageSize.empty()) return boxes;
  cv::Mat text;
  cv::threshold(probability, text, kBinaryThreshold, 255, cv::THRESH_BINARY);
  text.convertTo(text, CV_8U);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(text, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
  const double sx = static_cast<double>(imageSize.width) / probability.cols;
  const double sy = static_cast<double>(imageSize.height) / probability.rows;
  const cv::Rect2d image(0, 0, imageSize.width, imageSize.height);
  const std::size_t candidates = std::min(contours.size(), kMaxCandidates);
  for (std::size_t i = 0; i < candidates; ++i) {
    if (regionScore(probability, contours[i]) < kBoxThreshold) continue;
    if (const cv::Size2f mapSize = cv::minAreaRect(contours[i]).size; std::min(mapSize.width, mapSize.height) < kMinSide)
      continue;
    // The region in image pixels: the growth below is the same distance along both axes there.
    std::vector<cv::Point2f> outline;
    outline.reserve(contours[i].size());
    for (const cv::Point& p : contours[i])
      outline.emplace_back(static_cast<float>(p.x * sx), static_cast<float>(p.y * sy));
    const cv::RotatedRect core = cv::minAreaRect(outline);
    // Offsetting every side of the rectangle outwards by d = area x ratio / perimeter grows it by
    // 2d both ways, about its own centre.
    const double w = core.size.width, h = core.size.height;
    if (!(w + h > 0)) continue;
    const double d = w * h * kUnclipRatio / (2 * (w + h));
    const cv::RotatedRect grown(core.center, cv::Size2f(static_cast<float>(w + 2 * d), static_cast<float>(h + 2 * d)),
                                core.angle);
    cv::Point2f corners[4];
    grown.points(corners);
    double left = corners[0].x, right = left, top = corners[0].y, bottom = top;
    for (const cv::Point2f& c : corners) {
      left = std::min<double>(left, c.x);
      right = std::max<double>(right, c.x);
      top = std::min<double>(top, c.y);
      bottom = std::max<double>(bottom, c.y);
    }
    const cv::Rect2d box = cv::Rect2d(left, top, right - left, bottom - top) & image;
    if (box.area() > 0) boxes.push_back(box);
  }
  return boxes;
}

std::vector<cv::Rect2d> PackTextDetector::detect(const cv::Mat& rgb) const {
  if (rgb.empty()) return {};
  cv::Mat input;
  cv::resize(rgb, input, cv::Size(kInput, kInput), 0, 0, cv::INTER_LINEAR);
  // PaddleOCR feeds its detector BGR pixels normalised with ImageNet's means and deviations; one
  // deviation for all three channels (their mean, 0.226) as the detector was calibrated with.
  ml::ImageTensorFormat format;
  format.order = ml::ChannelOrder::BGR;
  format.scale = 1.0;
  format.mean = {103.53, 116.28, 123.675};
  format.stddev = {255 * 0.226, 255 * 0.226, 255 * 0.226};
  const ml::Outputs outputs =
      network_->run({{network_->graph().inputs.front().name, ml::imageToTensor(imageFromMat(input), format)}});
  if (outputs.size() != 1) throw ml::PredictionError(network_->name() + ": expected one output");
  const ml::MultiArray& map = outputs.begin()->second;
  const int rows = map.dim(map.rank() - 2), cols = map.dim(map.rank() - 1);
  if (map.rank() < 2 || rows < 1 || cols < 1 || static_cast<std::size_t>(rows) * cols != map.count())
    throw ml::PredictionError(network_->name() + ": output of shape " + map.shapeText() + " is no probability map");
  const cv::Mat probability(rows, cols, CV_32F, const_cast<float*>(map.data()));
  return linesOfProbabilityMap(probability, rgb.size());
}

}  // namespace veltrim::vision
