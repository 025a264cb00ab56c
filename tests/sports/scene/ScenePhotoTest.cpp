// The scene measures on public-domain photos that the set-up installs (scikit-image's sample data,
// each with its licence stated in the package: the camera man is CC0, the motion-blurred clock
// public domain). Checked loosely: these are not ground truth.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image/ImageMat.h"
#include "platform/vision/VisionService.h"
#include "sports/scene/CheckinBackdrop.h"
#include "sports/scene/SportsFocusEvaluator.h"
#include "sports/scene/VerticalTilt.h"
#include "tests/support/ModelPack.h"

namespace veltrim {
namespace {

namespace analyzer = SportsSubjectAnalyzer;

const std::string kData = "/usr/lib/python3/dist-packages/skimage/data/";

cv::Mat readRgb(const std::string& name) {
  const cv::Mat bgr = cv::imread(kData + name, cv::IMREAD_COLOR);
  if (bgr.empty()) return {};
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

#define PHOTO_OR_SKIP(var, name) \
  const cv::Mat var = readRgb(name); \
  if (var.empty()) GTEST_SKIP() << kData << (name) << " is not installed (python3-skimage)"

TEST(ScenePhotos, SmearedClockReadsDirectionalAndSofterThanTheCameraMan) {
  PHOTO_OR_SKIP(clock, "clock_motion.png");
  PHOTO_OR_SKIP(camera, "camera.png");
  const Image clockImage = imageFromMat(clock), cameraImage = imageFromMat(camera);
  const auto blurred = SportsFocusEvaluator::measureRegionSharpness(clockImage, {0.35, 0.3, 0.7, 0.72});
  const auto sharp = SportsFocusEvaluator::measureRegionSharpness(cameraImage, {0.3, 0.1, 0.7, 0.5});
  std::printf("clock: sharpness %.3f, directional ratio %.3f; camera man: %.3f, %.3f\n", blurred.sharpness,
              blurred.directionalRatio, sharp.sharpness, sharp.directionalRatio);
  EXPECT_LT(blurred.directionalRatio, 0.5);
  EXPECT_GT(sharp.directionalRatio, 0.7);
  EXPECT_LT(blurred.sharpness, sharp.sharpness - 0.15);
}

// The camera man photo turned by `degrees` anticlockwise on screen (tops of its verticals to the
// left for a positive turn), cut to its middle 84 % so that no corner of the turn shows.
cv::Mat turned(const cv::Mat& photo, double degrees) {
  const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(photo.cols / 2.0f, photo.rows / 2.0f), degrees, 1.0);
  cv::Mat out;
  cv::warpAffine(photo, out, m, photo.size(), cv::INTER_LINEAR);
  const int mx = photo.cols * 8 / 100, my = photo.rows * 8 / 100;
  return out(cv::Rect(mx, my, photo.cols - 2 * mx, photo.rows - 2 * my)).clone();
}

TEST(ScenePhotos, TurnedCameraManGivesTheOppositeTilt) {
  PHOTO_OR_SKIP(camera, "camera.png");
  const double upright = analyzer::verifyVerticalPlumbTilt(imageFromMat(turned(camera, 0)), {}).recommendedCropAngle;
  const double left = analyzer::verifyVerticalPlumbTilt(imageFromMat(turned(camera, 2)), {}).recommendedCropAngle;
  const double right = analyzer::verifyVerticalPlumbTilt(imageFromMat(turned(camera, -2)), {}).recommendedCropAngle;
  std::printf("camera man: upright %.1f, turned 2 degrees anticlockwise %.1f, clockwise %.1f\n", upright, left, right);
  EXPECT_EQ(upright, 0);
  EXPECT_LE(left, -0.7);
  EXPECT_GE(left, -3.0);
  EXPECT_GE(right, 0.7);
  EXPECT_LE(right, 3.0);
}

// No photo the set-up installs shows a printed banner (the handwritten page of scikit-image is not
// found as text by either detector), so the banner is printed here: two lines of large lettering
// on a light wall above three dark-coated guests, read by the real text detectors.
struct Lettering {
  const char* text;
  cv::Point origin;  // baseline start
};
const Lettering kLines[] = {{"SPRING CUP 2026", {360, 170}}, {"FINALS", {480, 270}}};
constexpr int kFont = cv::FONT_HERSHEY_DUPLEX, kThickness = 5;
constexpr double kScale = 2.2;

cv::Mat bannerScene() {
  cv::Mat scene(900, 1200, CV_8UC3, cv::Scalar(225, 225, 220));
  for (const Lettering& line : kLines)
    cv::putText(scene, line.text, line.origin, kFont, kScale, cv::Scalar(20, 40, 110), kThickness, cv::LINE_AA);
  for (int i = 0; i < 3; ++i) {
    const int x = 330 + 190 * i;
    cv::ellipse(scene, cv::Point(x + 80, 420), cv::Size(45, 55), 0, 0, 360, cv::Scalar(150, 110, 90), cv::FILLED);
    cv::rectangle(scene, cv::Rect(x, 475, 160, 425), cv::Scalar(30, 35, 45), cv::FILLED);
  }
  return scene;
}

/// Where the printed lines are, in fractions of the scene.
NormalizedRect letteringBox() {
  cv::Rect all;
  for (const Lettering& line : kLines) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(line.text, kFont, kScale, kThickness, &baseline);
    const cv::Rect r(line.origin.x, line.origin.y - size.height, size.width, size.height + baseline);
    all = all.empty() ? r : (all | r);
  }
  return {all.x / 1200.0, all.y / 900.0, (all.x + all.width) / 1200.0, (all.y + all.height) / 900.0};
}

TEST(ScenePhotos, PrintedBannerAboveTheGuestsIsProtected) {
  const Image scene = imageFromMat(bannerScene());
  const NormalizedRect group{0.275, 0.405, 0.775, 1.0};
  const NormalizedRect lettering = letteringBox();
  const auto check = [&](const char* detector, const std::shared_ptr<vision::VisionService>& service) {
    SCOPED_TRACE(detector);
    const analyzer::CheckinBackdrop found = analyzer::detectCheckinBackdropAndText(scene, group, 0.405, *service);
    ASSERT_TRUE(found.protectedOverheadBox.has_value());
    const NormalizedRect& box = *found.protectedOverheadBox;
    std::printf("%s: overhead box %.3f %.3f %.3f %.3f (lettering %.3f %.3f %.3f %.3f)\n", detector, box.left, box.top,
                box.right, box.bottom, lettering.left, lettering.top, lettering.right, lettering.bottom);
    // On the lettering, give or take a little, and spanning both lines.
    EXPECT_GT(box.overlapFraction(lettering), 0.8);
    EXPECT_GT(lettering.overlapFraction(box), 0.8);
  };
  vision::VisionSettings plain;
  plain.useModelPack = false;
  check("extremal regions", vision::createVisionService(plain));
  const std::filesystem::path resources = testing::modelPackResources();
  if (resources.empty()) GTEST_SKIP() << "model pack not installed in the build: the PP-OCR detector is not checked";
  vision::VisionSettings pack;
  pack.modelPackDir = resources.string();
  check("PP-OCR", vision::createVisionService(pack));
}

}  // namespace
}  // namespace veltrim
