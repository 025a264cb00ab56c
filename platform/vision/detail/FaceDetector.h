#pragma once
// Face detection for the vision layer: the model pack's detector when it is installed, else dlib's
// HOG frontal detector and OpenCV's frontal Haar cascade; with either, the profile cascade on the
// image and its mirror for faces seen side-on. Merged into one list of faces.
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "platform/vision/detail/VisionResources.h"

namespace veltrim::vision {

/// Which way a face looks, as the detectors tell: profiles and the HOG detector's turned filters.
enum class FaceView { frontal, facingLeft, facingRight };  // the nose points to the image's left / right

struct DetectedFace {
  /// The box the shape model expects (eyebrows to chin, cheek to cheek), top-left pixels.
  cv::Rect2d shapeBox;
  FaceView view = FaceView::frontal;
  /// Found by a frontal detector: its landmarks can be fitted.
  bool frontalDetector = true;
};

/// Faces of an image, in detector order: with the model pack's face detector and the RGB image,
/// its faces, then the profile cascade's that it missed (only when it found fewer faces than
/// `peopleInView`, when that is known); otherwise HOG, then the frontal cascade, then profiles. A
/// detector whose data file is missing adds nothing.
std::vector<DetectedFace> detectFaces(const cv::Mat& grey, const cv::Mat& rgb, const VisionResources& resources,
                                      std::optional<std::size_t> peopleInView = std::nullopt);

/// Where HOG's second look confirms a face. Measured on the public-domain portraits pasted onto
/// plain, round-print and stair-corner backdrops (scripts/make_face_composites.py): real faces
/// score 0.63..1.63, cascade faces on prints and corners -0.23 at most (-1 where HOG sees nothing).
inline constexpr double kHogConfirmedFace = 0.2;

/// How surely dlib's HOG detector sees a face at `reportedBox` (top-left pixels of `grey`),
/// looking at a square three times its size around it scaled so that the face is about 100 pixels:
/// the best score of a face there of about its size (-1 for none), or none when the detector is off.
std::optional<double> hogConfirmation(const cv::Mat& grey, const cv::Rect2d& reportedBox, const VisionResources& resources);

/// Conversions between the shape model's box and the box the vision layer reports (forehead to
/// chin, square in pixels: the eyes 37 % and the mouth 78 % of its height below its top).
cv::Rect2d reportedBoxFromShapeBox(const cv::Rect2d& shapeBox);
cv::Rect2d shapeBoxFromReportedBox(const cv::Rect2d& reportedBox);
/// The shape-model box of a frontal cascade's face box.
cv::Rect2d shapeBoxFromFrontalCascadeBox(const cv::Rect2d& cascadeBox);

}  // namespace veltrim::vision
