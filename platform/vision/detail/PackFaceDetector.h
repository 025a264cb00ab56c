#pragma once
// Face rectangles from the model pack's BlazeFace detectors ("FaceDetector.mlmodelc": the
// short-range network as "model.onnx", the long-range one for small faces as "back.onnx"). The
// short-range network sees the whole image; the long-range one the whole image and, for faces too
// small for that, overlapping tiles. Far better than HOG at faces that are turned, small or dim.
#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/ml/Network.h"

namespace veltrim::vision {

struct PackFace {
  cv::Rect2d box;  ///< top-left pixels of the image
  /// The subject's right eye, left eye, nose tip, mouth centre, right ear, left ear (pixels).
  std::array<cv::Point2d, 6> keypoints{};
  double score = 0;
};

/// Where a box from another detector is a face: the face model's score on a second look around it
/// (`confirm`). Measured on the public-domain portraits pasted onto plain, round-print and
/// stair-corner backdrops (scripts/make_face_composites.py): real faces score 0.88..0.95 on the
/// second look, cascade boxes on prints and corners 0.70 at most (most nothing). Faces the model
/// itself finds keep its own threshold: blurred real faces score as low as 0.62 on a second look.
inline constexpr double kConfirmedFaceScore = 0.8;

class PackFaceDetector {
 public:
  /// The detector of a pack folder; null when the folder or one of its networks does not load.
  static std::shared_ptr<const PackFaceDetector> load(const std::filesystem::path& folder);

  /// Faces of an RGB image, best first. Safe from many threads at once.
  std::vector<PackFace> detect(const cv::Mat& rgb) const;

  /// How surely the face model sees a face at `box` (top-left pixels), looking at a square three
  /// times its size around it: the best score of a face there of about its size, 0 when none.
  /// Boxes that other detectors found are confirmed with it.
  double confirm(const cv::Mat& rgb, const cv::Rect2d& box) const;

 private:
  PackFaceDetector(std::shared_ptr<const ml::Network> front, std::shared_ptr<const ml::Network> back)
      : front_(std::move(front)), back_(std::move(back)) {}
  std::shared_ptr<const ml::Network> front_;
  std::shared_ptr<const ml::Network> back_;
};

}  // namespace veltrim::vision
