#pragma once
// The 68-point face shape (dlib's model, the iBUG 300-W point layout) and what the vision layer
// derives from it: the landmark regions, the reported face box and the head's yaw and roll.
#include <dlib/image_processing/shape_predictor.h>

#include <array>
#include <opencv2/core.hpp>
#include <optional>

#include "platform/mlpack/MeshBlendshapes.h"
#include "platform/vision/FaceObservation.h"

namespace veltrim::vision {

/// 68 points in top-left pixels. 0-16 jaw (image left to right), 17-21 and 22-26 brows, 27-30 nose
/// bridge, 31-35 nostrils, 36-41 the eye on the image's left (the subject's right eye), 42-47 the
/// other, 48-59 outer lips, 60-67 inner lips.
using FaceShapePoints = std::array<cv::Point2d, 68>;

/// Fits the shape inside a shape-model box (see FaceDetector.h) of a grey image.
FaceShapePoints fitFaceShape(const cv::Mat& grey, const cv::Rect2d& shapeBox, const dlib::shape_predictor& model);

/// The reported box of a fitted face, top-left pixels: square, its height 1/0.41 of the distance
/// from the eyes' centre to the mouth's, the eyes 37 % below its top, centred between the jaw's ends.
cv::Rect2d reportedBoxFromShape(const FaceShapePoints& shape);

struct HeadAngles {
  double yaw = 0;   // radians, positive when the face turns towards the image's right
  double roll = 0;  // radians, positive counter-clockwise as the image is viewed
};

/// Roll from the line through the eye centres; yaw from a 3-D head fitted to six points (nose
/// tip, chin, outer eye corners, mouth corners), seen by a camera of focal length max(W, H) looking
/// straight at the face. A fit that puts the head behind the camera gives yaw 0.
HeadAngles headAngles(const FaceShapePoints& shape, cv::Size imageSize);

/// Where the subject's right and left irises sit against eyes looking at the camera (the iris
/// network's, measured on the face mesh).
using PupilOffsets = std::array<mlpack::IrisOffset, 2>;

/// The landmark regions, as fractions of `boxPixels` (top-left pixels) with the origin at its
/// bottom-left; eyelids closed down to the visible opening. The pupils: with `pupils`, placed in
/// each eye as far from its corners' middle as the iris is from where a camera-looking one shows
/// (so that a camera-looking eye has its pupil in the middle, whatever the head's turn); else
/// located in the grey image.
FaceLandmarks landmarkRegions(const FaceShapePoints& shape, const cv::Rect2d& boxPixels, const cv::Mat& grey,
                              const std::optional<PupilOffsets>& pupils = std::nullopt);

}  // namespace veltrim::vision
