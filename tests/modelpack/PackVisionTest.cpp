// The vision layer's model-backed detectors with the model pack on public-domain photos: faces
// (large, small, none), a standing person's body pose, and a generated page of printed text.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/image/ImageMat.h"
#include "platform/vision/detail/PackBodyPose.h"
#include "platform/vision/detail/PackFaceDetector.h"
#include "platform/vision/detail/PackTextDetector.h"
#include "platform/vision/VisionService.h"
#include "tests/platform/vision/HeadPoseChecks.h"
#include "tests/support/GeneratedPhotos.h"
#include "tests/support/ModelPack.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace veltrim::vision {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAstronaut = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
constexpr const char* kHopper = "/usr/share/doc/facedetect/examples/grace_hopper_512x512.jpg";
constexpr const char* kPerson = "/usr/share/darknet/data/person.jpg";

cv::Mat rgbPhoto(const char* path) {
  cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  if (bgr.empty()) return bgr;
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

#define REQUIRE_PHOTO(var, path) \
  const cv::Mat var = rgbPhoto(path); \
  if (var.empty()) GTEST_SKIP() << path << " is not installed"

#define REQUIRE_TEXT_PAGE(var)                                       \
  std::string var##Error;                                            \
  const fs::path& var##Path = testing::textPage(&var##Error);        \
  ASSERT_FALSE(var##Path.empty()) << var##Error;                     \
  const cv::Mat var = rgbPhoto(var##Path.c_str())

TEST(PackVision, PortraitFacesAreFoundWithTheirEyes) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  const auto detector = PackFaceDetector::load(resources / "FaceDetector.mlmodelc");
  ASSERT_TRUE(detector);
  for (const char* path : {kAstronaut, kHopper}) {
    SCOPED_TRACE(path);
    REQUIRE_PHOTO(photo, path);
    const auto faces = detector->detect(photo);
    ASSERT_EQ(faces.size(), 1u);
    const PackFace& f = faces.front();
    EXPECT_GT(f.score, 0.8);
    EXPECT_GT(f.box.width, photo.cols * 0.12);
    EXPECT_LT(f.box.width, photo.cols * 0.6);
    // The subject's right eye is on the image's left, both above the mouth, inside the box.
    EXPECT_LT(f.keypoints[0].x, f.keypoints[1].x);
    EXPECT_LT(f.keypoints[0].y, f.keypoints[3].y);
    for (const auto& k : {f.keypoints[0], f.keypoints[1], f.keypoints[3]}) EXPECT_TRUE(f.box.contains(k));
  }
  // The astronaut's face: the box holds her face, from her forehead to her chin.
  REQUIRE_PHOTO(astronaut, kAstronaut);
  const cv::Rect2d face = detector->detect(astronaut).front().box;
  EXPECT_NEAR(face.x + face.width / 2, 225, 15);
  EXPECT_NEAR(face.y + face.height / 2, 125, 20);
}

TEST(PackVision, SmallFacesOfAGroupAndNoFaceOnABackdrop) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  REQUIRE_PHOTO(astronaut, kAstronaut);
  REQUIRE_PHOTO(hopper, kHopper);
  const auto detector = PackFaceDetector::load(resources / "FaceDetector.mlmodelc");
  ASSERT_TRUE(detector);
  // Eight guests in a row, their faces about 3 % of the picture's width, on a plain backdrop.
  cv::Mat group(1200, 3200, CV_8UC3, cv::Scalar(90, 110, 140));
  EXPECT_TRUE(detector->detect(group).empty());
  const cv::Mat guests[2] = {astronaut(cv::Rect(110, 0, 300, 320)), hopper(cv::Rect(80, 20, 360, 420))};
  for (int i = 0; i < 8; ++i) {
    cv::Mat small;
    cv::resize(guests[i % 2], small, cv::Size(260, 290), 0, 0, cv::INTER_AREA);
    small.copyTo(group(cv::Rect(120 + i * 380, 300 + (i % 3) * 120, small.cols, small.rows)));
  }
  const auto faces = detector->detect(group);
  EXPECT_EQ(faces.size(), 8u);
  for (const auto& f : faces) EXPECT_LT(f.box.width, 200);
}

// Check-in groups of eight as the cull sees them (1600 pixels wide, faces 5 % of the height, in
// two rows), made by the sample-photo script: the whole-image view once added boxes beside
// faces too small for it, up to five phantoms in a group of eight.
TEST(PackVision, CheckinGroupsHaveOneFacePerGuest) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  const auto detector = PackFaceDetector::load(resources / "FaceDetector.mlmodelc");
  ASSERT_TRUE(detector);
  testing::TempDir dir;
  const auto made = testing::runProcess(
      "/usr/bin/python3", {std::string(VELTRIM_SOURCE_DIR) + "/scripts/make_sample_photos.py", dir.path().string(),
                           "--bursts", "6", "--frames", "1", "--guests", "8-8", "--width", "1600", "--height", "1067"});
  ASSERT_EQ(made.status, 0) << made.err;
  for (const auto& entry : fs::directory_iterator(dir.path() / "photos")) {
    SCOPED_TRACE(entry.path().filename().string());
    const cv::Mat photo = rgbPhoto(entry.path().c_str());
    ASSERT_FALSE(photo.empty());
    EXPECT_EQ(detector->detect(photo).size(), 8u);
  }
}

// The yaw of the face mesh's 3-D points: where the face sits in the frame, a mirror and the
// camera's roll.
TEST(PackVision, YawIsTheHeadsOwnTurnWhereverTheFaceSits) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  REQUIRE_PHOTO(astronaut, kAstronaut);
  REQUIRE_PHOTO(hopper, kHopper);
  VisionSettings settings;
  settings.modelPackDir = resources.string();
  const auto vision = createVisionService(settings);
  headpose::expectHeadPoseInvariance(*vision, {"astronaut", astronaut, cv::Rect(177, 66, 95, 95)});
  headpose::expectHeadPoseInvariance(*vision, {"Grace Hopper", hopper, cv::Rect(153, 85, 228, 228)});
}

TEST(PackVision, StandingPersonsPoseHasNamedJointsFromHeadToFeet) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  REQUIRE_PHOTO(photo, kPerson);
  const auto model = PackBodyPose::load(resources / "SportsPose.mlmodelc");
  ASSERT_TRUE(model);
  const auto poses = model->detect(photo);
  ASSERT_EQ(poses.size(), 1u);
  const HumanBodyPose& pose = poses.front();
  ASSERT_EQ(pose.points.size(), static_cast<std::size_t>(kBodyJointCount));
  for (int j = 0; j < kBodyJointCount; ++j) EXPECT_EQ(pose.points[j].joint, static_cast<BodyJoint>(j));
  auto y = [&](BodyJoint j) { return pose.point(j)->location.y; };  // origin bottom-left: up is larger
  EXPECT_GT(y(BodyJoint::nose), y(BodyJoint::neck));
  EXPECT_GT(y(BodyJoint::neck), y(BodyJoint::root));
  EXPECT_GT(y(BodyJoint::root), y(BodyJoint::leftKnee));
  EXPECT_GT(y(BodyJoint::leftKnee), y(BodyJoint::leftAnkle));
  const auto l = *pose.point(BodyJoint::leftShoulder), r = *pose.point(BodyJoint::rightShoulder);
  const auto neck = *pose.point(BodyJoint::neck);
  EXPECT_NEAR(neck.location.x, (l.location.x + r.location.x) / 2, 1e-9);
  EXPECT_DOUBLE_EQ(neck.confidence, std::min(l.confidence, r.confidence));
  // The woman stands in the left half of the photo.
  EXPECT_LT(pose.point(BodyJoint::nose)->location.x, 0.5);
}

TEST(PackVision, PrintedLinesAreTextRectangles) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  REQUIRE_TEXT_PAGE(page);
  const auto detector = PackTextDetector::load(resources / "TextDetector.mlmodelc");
  ASSERT_TRUE(detector);
  const auto lines = detector->detect(page);
  // Thirteen lines of a page; a few may split at wide gaps or two close ones merge.
  EXPECT_GE(lines.size(), 10u);
  EXPECT_LE(lines.size(), 30u);
  double covered = 0;
  for (const auto& b : lines) {
    EXPECT_GT(b.width, 2 * b.height);
    covered += b.height;
  }
  EXPECT_GT(covered, page.rows * 0.5);
  EXPECT_TRUE(detector->detect(cv::Mat(480, 640, CV_8UC3, cv::Scalar(200, 200, 200))).empty());
}

}  // namespace
}  // namespace veltrim::vision

namespace veltrim::vision {
namespace {

// The vision layer itself with the pack in its settings: faces with landmarks, poses, text.
TEST(PackVision, VisionLayerUsesThePacksDetectors) {
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  REQUIRE_PHOTO(astronaut, kAstronaut);
  REQUIRE_PHOTO(person, kPerson);
  REQUIRE_TEXT_PAGE(page);
  VisionSettings settings;
  settings.modelPackDir = resources.string();
  const auto service = createVisionService(settings);
  VisionRequest request;
  request.faceRectangles = request.faceLandmarks = request.humanBodyPose = request.textRectangles = true;

  const VisionResults portrait = service->perform(imageFromMat(astronaut), request);
  ASSERT_EQ(portrait.faceRectangles.size(), 1u);
  ASSERT_EQ(portrait.faceLandmarks.size(), 1u);
  const VisionRect box = portrait.faceRectangles.front().boundingBox;
  EXPECT_NEAR(box.midX(), 225.0 / 512, 0.04);
  EXPECT_NEAR(box.midY(), 1 - 125.0 / 512, 0.06);  // origin bottom-left
  EXPECT_EQ(service->perform(imageFromMat(person), request).humanBodyPoses.size(), 1u);
  EXPECT_GE(service->perform(imageFromMat(page), request).textRectangles.size(), 10u);
}

}  // namespace
}  // namespace veltrim::vision
