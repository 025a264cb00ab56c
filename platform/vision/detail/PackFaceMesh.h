#pragma once
// The model pack's face mesh ("FaceMeshBlendshapes.mlmodelc": 478 points, the eyes refined by the
// iris network) as the vision layer reads it for each face it fits landmarks to: the head's yaw
// and roll from the mesh's 3-D points, and the pupils from the iris network's iris centres.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/ml/Model.h"
#include "platform/mlpack/MeshBlendshapes.h"
#include "platform/vision/detail/FaceShape.h"

namespace veltrim::vision {

/// What the mesh says of one face.
struct MeshFaceReading {
  HeadAngles angles;
  /// Where each iris sits against an eye looking at the camera: the subject's right eye, then the left.
  std::optional<PupilOffsets> pupils;
};

class PackFaceMesh {
 public:
  /// The mesh of a pack folder; null when the folder does not load.
  static std::shared_ptr<const PackFaceMesh> load(const std::filesystem::path& folder);

  /// Fits the mesh on the face whose reported box is `box` (top-left pixels of `rgb`), the crop
  /// levelled by `roll` (radians, the vision layer's convention). None when the mesh does not see
  /// a face there. Safe from many threads at once.
  std::optional<MeshFaceReading> read(const cv::Mat& rgb, const cv::Rect2d& box, double roll) const;

 private:
  explicit PackFaceMesh(std::shared_ptr<const ml::Model> model) : model_(std::move(model)) {}
  std::shared_ptr<const ml::Model> model_;
};

/// Yaw and roll of a head from its mesh points (at least the 468 of the face mesh), in a frame
/// with x to the image's right, y down and z away from the camera, one unit for all three; 0 and
/// 0 for a collapsed mesh.
HeadAngles headAnglesFromMesh(const std::vector<mlpack::MeshPoint>& mesh);

}  // namespace veltrim::vision
