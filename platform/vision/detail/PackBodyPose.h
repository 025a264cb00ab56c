#pragma once
// Human body poses from the model pack's pose folder ("SportsPose.mlmodelc": persons found by its
// detector network, each seen by a single-pose network), as the vision layer's named joints.
#include <filesystem>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/ml/Model.h"
#include "platform/vision/HumanBodyPose.h"

namespace veltrim::vision {

class PackBodyPose {
 public:
  /// The pose model of a pack folder; null when it does not load.
  static std::shared_ptr<const PackBodyPose> load(const std::filesystem::path& folder);

  /// The poses of an RGB image, best person first: the 17 joints of the model and the neck and
  /// root as the midpoints of the shoulders and of the hips, in fractions of the image with the
  /// origin bottom-left. Safe from many threads at once; throws ml::ModelError when the model fails.
  std::vector<HumanBodyPose> detect(const cv::Mat& rgb) const;

 private:
  explicit PackBodyPose(std::shared_ptr<const ml::Model> model) : model_(std::move(model)) {}
  std::shared_ptr<const ml::Model> model_;
};

}  // namespace veltrim::vision
