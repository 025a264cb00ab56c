#pragma once
// Checks of a face's yaw that hold for any head pose estimate worth the name, on copies of a real
// portrait: pasted at three places across a wide frame, mirrored, and rolled by the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <iostream>
#include <optional>

#include "platform/image/ImageMat.h"
#include "platform/vision/VisionService.h"

namespace veltrim::vision::headpose {

struct HeadPortrait {
  const char* name;
  cv::Mat rgb;   ///< the portrait
  cv::Rect face;  ///< its face, top-left pixels
};

/// The yaw of the one face with landmarks in `rgb`; none (and a failure) otherwise.
inline std::optional<double> onlyYaw(VisionService& vision, const cv::Mat& rgb) {
  VisionRequest request;
  request.faceLandmarks = true;
  const VisionResults r = vision.perform(imageFromMat(rgb.clone()), request);
  EXPECT_EQ(r.faceLandmarks.size(), 1u);
  if (r.faceLandmarks.size() != 1 || !r.faceLandmarks[0].yaw) return std::nullopt;
  return *r.faceLandmarks[0].yaw;
}

/// A 2400 x 1200 frame on a flat backdrop with the portrait's head and shoulders pasted so that
/// the face is 10 % of the height and centred at `centreX` (a fraction of the width).
inline cv::Mat pastedAt(const HeadPortrait& p, double centreX) {
  cv::Mat frame(1200, 2400, CV_8UC3, cv::Scalar(120, 135, 150));
  const double scale = 120.0 / p.face.height;
  const cv::Rect around = cv::Rect(p.face.x - p.face.width, p.face.y - p.face.height / 2, 3 * p.face.width,
                                   3 * p.face.height) &
                          cv::Rect(0, 0, p.rgb.cols, p.rgb.rows);
  cv::Mat part;
  cv::resize(p.rgb(around), part, cv::Size(), scale, scale, cv::INTER_AREA);
  const double faceX = (p.face.x + p.face.width / 2.0 - around.x) * scale;
  const double faceY = (p.face.y + p.face.height / 2.0 - around.y) * scale;
  const cv::Rect at(static_cast<int>(centreX * frame.cols - faceX), static_cast<int>(0.4 * frame.rows - faceY), part.cols,
                    part.rows);
  const cv::Rect inside = at & cv::Rect(0, 0, frame.cols, frame.rows);
  part(cv::Rect(inside.x - at.x, inside.y - at.y, inside.width, inside.height)).copyTo(frame(inside));
  return frame;
}

/// The same face pasted at 12 %, 50 % and 88 % of the width reads the same yaw (within 0.1); a
/// mirrored copy the opposite one; a camera rolled by 12 degrees either way moves it at most 0.2;
/// and the portrait, a face looking into the camera, reads as frontal (|yaw| < 0.2).
inline void expectHeadPoseInvariance(VisionService& vision, const HeadPortrait& p) {
  SCOPED_TRACE(p.name);
  const std::optional<double> own = onlyYaw(vision, p.rgb);
  ASSERT_TRUE(own);
  std::cout << p.name << " yaw: portrait " << *own;
  EXPECT_LT(std::abs(*own), 0.2);

  double lo = 1e9, hi = -1e9;
  std::optional<double> centre;
  for (double x : {0.12, 0.5, 0.88}) {
    SCOPED_TRACE(x);
    const std::optional<double> yaw = onlyYaw(vision, pastedAt(p, x));
    ASSERT_TRUE(yaw);
    std::cout << ", at " << x << " " << *yaw;
    lo = std::min(lo, *yaw);
    hi = std::max(hi, *yaw);
    if (x == 0.5) centre = yaw;
  }
  EXPECT_LE(hi - lo, 0.1) << "yaw moves with the face's place in the frame";

  const cv::Mat middle = pastedAt(p, 0.5);
  cv::Mat mirrored;
  cv::flip(middle, mirrored, 1);
  const std::optional<double> mirror = onlyYaw(vision, mirrored);
  ASSERT_TRUE(mirror);
  std::cout << ", mirrored " << *mirror;
  EXPECT_NEAR(*mirror, -*centre, 0.1) << "a mirror image turns the other way";

  for (double degrees : {-12.0, 12.0}) {
    SCOPED_TRACE(degrees);
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(0.5f * middle.cols, 0.4f * middle.rows), degrees, 1);
    cv::Mat rolled;
    cv::warpAffine(middle, rolled, turn, middle.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const std::optional<double> yaw = onlyYaw(vision, rolled);
    ASSERT_TRUE(yaw);
    std::cout << ", rolled " << degrees << " " << *yaw << (degrees > 0 ? "\n" : "");
    EXPECT_NEAR(*yaw, *centre, 0.2) << "the camera's roll is no turn of the head";
  }
}

}  // namespace veltrim::vision::headpose
