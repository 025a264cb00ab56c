// The 68-point shape's head angles on exact points: a head of the mean face's proportions seen
// by a camera looking at it, turned, rolled and placed anywhere in the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/calib3d.hpp>

#include "platform/vision/detail/FaceShape.h"

namespace veltrim::vision {
namespace {

// Nose tip, chin, outer eye corners, mouth corners in eye-corner distances (x right, y down,
// z away), as a real head: the mean face of the mesh, a little off so that the fit is not exact.
const std::vector<cv::Point3d> kHead = {{0, 0, 0},           {0, 0.75, 0.48},   {-0.5, -0.42, 0.45},
                                        {0.5, -0.42, 0.45},  {-0.3, 0.21, 0.41}, {0.3, 0.21, 0.41}};

// The head turned by `yaw` (towards the image's right, positive) and rolled counter-clockwise as
// viewed, 12 eye distances before a camera of focal length 1600 looking at it, its image then
// moved by `shift` pixels as a photo's face is anywhere in the frame.
FaceShapePoints seen(double yaw, double roll, cv::Point2d at) {
  const cv::Mat r = (cv::Mat_<double>(3, 1) << 0, 0, 0);
  cv::Mat turn;
  cv::Rodrigues(cv::Vec3d(0, -yaw, 0), turn);  // about the vertical axis (y down): the left side back
  cv::Mat rollM;
  cv::Rodrigues(cv::Vec3d(0, 0, -roll), rollM);
  cv::Mat rv;
  cv::Rodrigues(rollM * turn, rv);
  const cv::Mat camera = (cv::Mat_<double>(3, 3) << 1600, 0, at.x, 0, 1600, at.y, 0, 0, 1);
  std::vector<cv::Point2d> image;
  cv::projectPoints(kHead, rv, cv::Vec3d(0, 0, 12), camera, cv::Mat(), image);
  FaceShapePoints s{};
  for (auto& p : s) p = image[0];
  const int at6[6] = {30, 8, 36, 45, 48, 54};
  for (int i = 0; i < 6; ++i) s[at6[i]] = image[i];
  for (int i = 36; i <= 41; ++i) s[i] = image[2];  // the eyes' centres on their outer corners
  for (int i = 42; i <= 47; ++i) s[i] = image[3];
  return s;
}

TEST(HeadAngles, TheTurnIsTheHeadsOwnWhereverItSitsAndHoweverTheCameraRolls) {
  const cv::Size frame(2400, 1600);
  for (double yaw : {-0.5, 0.0, 0.3, 0.6}) {
    for (double roll : {-0.21, 0.0, 0.21}) {
      for (double x : {150.0, 1200.0, 2250.0}) {
        SCOPED_TRACE(::testing::Message() << "yaw " << yaw << " roll " << roll << " at " << x);
        const HeadAngles a = headAngles(seen(yaw, roll, {x, 700}), frame);
        EXPECT_NEAR(a.yaw, yaw, 0.08);
        EXPECT_NEAR(a.roll, roll, 0.05 + 0.1 * std::abs(yaw));
      }
    }
  }
}

}  // namespace
}  // namespace veltrim::vision
