#include "platform/vision/detail/PackFaceMesh.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/diagnostics/LoadFailures.h"
#include "platform/image/ImageMat.h"
#include "platform/ml/ModelError.h"

namespace veltrim::vision {

namespace {

// The square the mesh sees: 1.55 reported boxes a side, as the deep face models see a face.
constexpr int kSide = 256;
constexpr double kCropScale = 1.55;
constexpr double kMinPresence = 0.4;
constexpr int kMeshPoints = 478;

}  // namespace

HeadAngles headAnglesFromMesh(const std::vector<mlpack::MeshPoint>& mesh) {
  HeadAngles angles;
  const std::optional<mlpack::HeadAxes> axes = mlpack::headAxes(mesh);
  if (!axes) return angles;
  // The across axis runs from the subject's right to the left, which faces the image's right. A
  // head turned towards the image's right takes its left side away from the camera: the axis
  // gains depth (z grows away), so yaw = asin(depth) is positive then, and a roll of the camera
  // (a turn about the line of sight) leaves it alone. Roll is the axis's angle in the image,
  // counter-clockwise as viewed (y runs down, hence the minus).
  angles.yaw = std::asin(std::clamp(axes->across[2], -1.0, 1.0));
  angles.roll = std::atan2(-axes->across[1], axes->across[0]);
  return angles;
}

std::shared_ptr<const PackFaceMesh> PackFaceMesh::load(const std::filesystem::path& folder) {
  try {
    return std::shared_ptr<const PackFaceMesh>(new PackFaceMesh(ml::Model::load(folder)));
  } catch (const ml::ModelError& e) {
    diagnostics::recordLoadFailure(folder.string(), e.what());
    return nullptr;  // without the mesh, head angles come from the 68-point shape
  }
}

std::optional<MeshFaceReading> PackFaceMesh::read(const cv::Mat& rgb, const cv::Rect2d& box, double roll) const {
  const double side = kCropScale * std::max(box.width, box.height);
  if (rgb.empty() || !(side >= 8)) return std::nullopt;
  const auto& inputs = model_->inputDescriptionsByName();
  const auto input = inputs.find("image");
  if (input == inputs.end() || !input->second.imageConstraint) return std::nullopt;

  // Image to crop in top-left pixels: about the face's centre, turned clockwise as viewed by the
  // roll so that the face stands level, scaled to the square.
  const double k = kSide / side, c = std::cos(roll), s = std::sin(roll);
  const cv::Point2d centre(box.x + box.width / 2, box.y + box.height / 2);
  const cv::Mat toCrop = (cv::Mat_<double>(2, 3) << k * c, -k * s, kSide / 2.0 - k * (c * centre.x - s * centre.y),
                          k * s, k * c, kSide / 2.0 - k * (s * centre.x + c * centre.y));
  cv::Mat crop;
  cv::warpAffine(rgb, crop, toCrop, cv::Size(kSide, kSide), k < 1 ? cv::INTER_AREA : cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar(128, 128, 128));
  const ml::Outputs out =
      model_->prediction({{"image", ml::FeatureValue::image(imageFromMat(crop), *input->second.imageConstraint)}});
  const auto presence = out.find("presence");
  const auto landmarks = out.find("landmarks");
  if (presence == out.end() || presence->second.empty() || !(presence->second[0] >= kMinPresence)) return std::nullopt;
  if (landmarks == out.end() || landmarks->second.count() < 3 * kMeshPoints) return std::nullopt;

  // Back to the image: the crop's turn and scale undone; depth scaled like the rest.
  std::vector<mlpack::MeshPoint> mesh(kMeshPoints);
  const ml::MultiArray& l = landmarks->second;
  for (std::size_t i = 0; i < mesh.size(); ++i) {
    const double x = l[3 * i] - kSide / 2.0, y = l[3 * i + 1] - kSide / 2.0, z = l[3 * i + 2];
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return std::nullopt;
    mesh[i] = {static_cast<float>(centre.x + (c * x + s * y) / k), static_cast<float>(centre.y + (-s * x + c * y) / k),
               static_cast<float>(z / k)};
  }
  MeshFaceReading reading;
  reading.angles = headAnglesFromMesh(mesh);
  if (const auto axes = mlpack::headAxes(mesh)) {
    const auto right = mlpack::irisOffset(mesh, *axes, false), left = mlpack::irisOffset(mesh, *axes, true);
    if (right && left) reading.pupils = PupilOffsets{*right, *left};
  }
  return reading;
}

}  // namespace veltrim::vision
