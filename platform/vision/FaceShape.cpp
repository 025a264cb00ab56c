#include "platform/vision/detail/FaceShape.h"

#include <dlib/opencv.h>

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>

#include "platform/vision/detail/EyelidFit.h"
#include "platform/vision/detail/PupilLocator.h"
#include "platform/vision/detail/VisionFrames.h"

namespace veltrim::vision {

namespace {

cv::Point2d mean(const FaceShapePoints& s, int from, int to) {
  cv::Point2d sum(0, 0);
  for (int i = from; i <= to; ++i) sum += s[i];
  return sum / static_cast<double>(to - from + 1);
}

FaceLandmarkRegion region(const FaceShapePoints& s, std::initializer_list<int> indices, const cv::Rect2d& box) {
  FaceLandmarkRegion out;
  for (int i : indices) out.normalizedPoints.push_back(toBoxFraction(s[i], box));
  return out;
}

FaceLandmarkRegion range(const FaceShapePoints& s, int from, int to, const cv::Rect2d& box) {
  FaceLandmarkRegion out;
  for (int i = from; i <= to; ++i) out.normalizedPoints.push_back(toBoxFraction(s[i], box));
  return out;
}

FaceLandmarkRegion pupil(const FaceShapePoints& s, int from, const cv::Rect2d& box, const cv::Mat& grey) {
  std::vector<cv::Point2d> contour(s.begin() + from, s.begin() + from + 6);
  FaceLandmarkRegion out;
  if (auto p = locatePupil(grey, contour)) out.normalizedPoints.push_back(toBoxFraction(*p, box));
  return out;
}

}  // namespace

FaceShapePoints fitFaceShape(const cv::Mat& grey, const cv::Rect2d& shapeBox, const dlib::shape_predictor& model) {
  dlib::cv_image<unsigned char> pixels(grey);
  const dlib::drectangle box(shapeBox.x, shapeBox.y, shapeBox.x + shapeBox.width, shapeBox.y + shapeBox.height);
  const dlib::full_object_detection fitted = model(pixels, dlib::rectangle(box));
  FaceShapePoints out;
  for (int i = 0; i < 68; ++i)
    out[i] = cv::Point2d(static_cast<double>(fitted.part(i).x()), static_cast<double>(fitted.part(i).y()));
  return out;
}

cv::Rect2d reportedBoxFromShape(const FaceShapePoints& shape) {
  const cv::Point2d eyes = (mean(shape, 36, 41) + mean(shape, 42, 47)) / 2;
  const cv::Point2d mouth = mean(shape, 48, 67);
  const double side = std::max(cv::norm(mouth - eyes) / 0.41, 1.0);
  const double cx = (shape[0].x + shape[16].x) / 2;
  const double top = eyes.y - 0.37 * side;
  return {cx - side / 2, top, side, side};
}

HeadAngles headAngles(const FaceShapePoints& shape, cv::Size imageSize) {
  HeadAngles angles;
  // Eye centres: 42-47 lie on the image's right of a frontal face. The image's y runs down, the
  // reported frame's up, hence the minus.
  const cv::Point2d imageLeftEye = mean(shape, 36, 41), imageRightEye = mean(shape, 42, 47);
  angles.roll = std::atan2(-(imageRightEye.y - imageLeftEye.y), imageRightEye.x - imageLeftEye.x);

  // The head: nose tip, chin, outer eye corners, mouth corners, in the proportions of the face
  // mesh's mean face (the astronaut and Grace Hopper, and their mirror images, in eye-corner
  // distances), x to the image's right, y down, z away from the camera, the nose tip at 0. The
  // chin sits almost half an eye distance behind the nose tip; a shallower head reads every turn
  // as larger than it is.
  static const std::vector<cv::Point3d> head = {{0, 0, 0},           {0, 0.73, 0.46},    {-0.5, -0.43, 0.44},
                                                {0.5, -0.43, 0.44},   {-0.31, 0.2, 0.42}, {0.31, 0.2, 0.42}};
  const std::vector<cv::Point2d> seen = {shape[30], shape[8], shape[36], shape[45], shape[48], shape[54]};
  // The principal point at the face, not the image's centre: a face off to one side is seen from
  // an angle, and a yaw measured against the image's axis would change as the face moves across
  // the frame. Seen from straight ahead, a face's yaw is its own.
  cv::Point2d at(0, 0);
  for (const cv::Point2d& p : seen) at += p / static_cast<double>(seen.size());
  const double f = std::max(imageSize.width, imageSize.height);
  const cv::Mat camera = (cv::Mat_<double>(3, 3) << f, 0, at.x, 0, f, at.y, 0, 0, 1);
  // Start from a frontal head straight ahead at the distance its eye corners give, so that the
  // fit does not wander off to the mirror solution behind the camera.
  const double eyes = cv::norm(shape[45] - shape[36]);
  if (!(eyes > 1)) return angles;
  cv::Mat rotation = cv::Mat::zeros(3, 1, CV_64F);
  cv::Mat translation = (cv::Mat_<double>(3, 1) << 0, 0, f / eyes);
  try {
    if (cv::solvePnP(head, seen, camera, cv::Mat(), rotation, translation, true, cv::SOLVEPNP_ITERATIVE) &&
        translation.at<double>(2) > 0) {
      cv::Mat r;
      cv::Rodrigues(rotation, r);
      // The head's across axis in the camera's frame is the first column; its depth is the sine of
      // the turn, positive when the subject's left side (the image's right) moves away, that is
      // when the face turns towards the image's right.
      const double yaw = std::asin(std::clamp(r.at<double>(2, 0), -1.0, 1.0));
      if (std::isfinite(yaw)) angles.yaw = yaw;
    }
  } catch (const cv::Exception&) {
    // Degenerate points (a collapsed fit): the yaw stays 0, as for a face without angles.
  }
  return angles;
}

FaceLandmarks landmarkRegions(const FaceShapePoints& fitted, const cv::Rect2d& box, const cv::Mat& grey,
                              const std::optional<PupilOffsets>& pupils) {
  FaceShapePoints s = fitted;
  for (int first : {36, 42}) {
    EyeContour eye;
    std::copy(s.begin() + first, s.begin() + first + 6, eye.begin());
    eye = fitEyelids(grey, eye);
    std::copy(eye.begin(), eye.end(), s.begin() + first);
  }
  FaceLandmarks out;
  out.faceContour = range(s, 0, 16, box);
  out.rightEyebrow = range(s, 17, 21, box);
  out.leftEyebrow = range(s, 22, 26, box);
  out.noseCrest = range(s, 27, 30, box);
  out.nose = range(s, 31, 35, box);
  out.rightEye = range(s, 36, 41, box);
  out.leftEye = range(s, 42, 47, box);
  out.outerLips = range(s, 48, 59, box);
  out.innerLips = range(s, 60, 67, box);
  out.medianLine = region(s, {27, 28, 29, 30, 33, 51, 62, 66, 57, 8}, box);
  if (pupils) {
    // In each eye's own axes: along its corners and square to them (down in the image).
    auto place = [&](int outer, int inner, const mlpack::IrisOffset& offset) {
      FaceLandmarkRegion region;
      const cv::Point2d a = s[outer], b = s[inner];
      const double width = cv::norm(b - a);
      if (width < kMinEyeWidthForPupil) return region;  // too small to judge, whoever locates it
      const cv::Point2d along = (a.x <= b.x ? b - a : a - b) / width;  // towards the image's right
      const cv::Point2d down(-along.y, along.x);
      const cv::Point2d p = (a + b) / 2 + along * (offset.across * width / 2) + down * (offset.down * width);
      region.normalizedPoints.push_back(toBoxFraction(p, box));
      return region;
    };
    out.rightPupil = place(36, 39, (*pupils)[0]);
    out.leftPupil = place(45, 42, (*pupils)[1]);
  } else {
    out.rightPupil = pupil(s, 36, box, grey);
    out.leftPupil = pupil(s, 42, box, grey);
  }
  return out;
}

}  // namespace veltrim::vision
