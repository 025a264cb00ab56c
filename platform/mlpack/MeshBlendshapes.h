#pragma once
// The face-mesh folder's derived parts: the 478-point mesh refined with the iris network's lids
// and irises, and the blend-shape scores (the 52-value ARKit order) measured on it. No blend-shape
// network is available as a package: the mesh and the iris fits are learned, the formulas that turn
// them into blend shapes are ours (constants in MeshBlendshapes.cpp). Only the shapes this system
// reads are derived: eye blink, look down/in/out/up and squint, jaw open, mouth frown, funnel,
// pucker and smile; the others are 0.
#include <array>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace veltrim::mlpack {

inline constexpr int kMeshPoints = 468;
inline constexpr int kRefinedMeshPoints = 478;
inline constexpr int kBlendshapes = 52;

struct MeshPoint {
  float x = 0;  ///< pixels of the mesh's image, origin top-left
  float y = 0;
  float z = 0;
};

/// The square an iris network sees of one eye: centred between the eye's corners, 2.3 times their
/// distance on a side; the left eye is mirrored, since the network is made for right eyes.
struct EyeRegion {
  float centerX = 0;
  float centerY = 0;
  float side = 0;
  bool mirrored = false;

  /// The affine map from the mesh's image into the network's `inputSize` square input.
  cv::Mat toInput(int inputSize) const;
};

/// The iris region of the subject's left eye (mesh corners 362, 263) or right eye (33, 133).
EyeRegion irisRegion(const std::vector<MeshPoint>& mesh, bool leftEye);

/// Adds the iris network's output (71 contour and 5 iris points, x y z, in its `inputSize` input)
/// for `region` to `mesh`: its 16 lid points replace the eye's mesh points and its iris points
/// become points 468..472 (right eye) or 473..477 (left eye). `mesh` must have 478 points.
void refineEye(std::vector<MeshPoint>& mesh, const float* irisOutput, const EyeRegion& region, bool leftEye,
               int inputSize);

/// The head's own axes in the mesh's frame (x to the image's right, y down, z away from the
/// camera), unit vectors: `across` from the subject's right to the left, `down` from brow to chin,
/// `back` into the head (away from the face).
struct HeadAxes {
  cv::Vec3d across;
  cv::Vec3d down;
  cv::Vec3d back;
};

/// The axes of a mesh of at least 468 points from points that mirror each other across the face
/// and from its midline; none for a collapsed mesh.
std::optional<HeadAxes> headAxes(const std::vector<MeshPoint>& mesh);

/// Where an eye's iris centre sits against where it shows when the eye looks at the camera (in
/// line with the eye's centre of rotation, a quarter of the eye's width behind the middle of its
/// corners): `across` along the head's across axis as the image shows it, in half eye widths,
/// positive towards the image's right; `down` square to it, in eye widths, positive downwards.
/// The widths are the eye's own, not its foreshortened image. None for a mesh without irises.
struct IrisOffset {
  double across = 0;
  double down = 0;
};
std::optional<IrisOffset> irisOffset(const std::vector<MeshPoint>& mesh, const HeadAxes& axes, bool leftEye);

/// The blend shapes of a refined 478-point mesh, each in 0..1. The eye-look shapes say how far
/// each eye looks away from the camera, whichever way the head is turned.
std::array<float, kBlendshapes> blendshapesFromMesh(const std::vector<MeshPoint>& mesh);

}  // namespace veltrim::mlpack
