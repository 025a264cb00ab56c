// Faces, landmarks, capture quality and Core Image faces on real photos and copies made from them.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "platform/vision/detail/CaptureQuality.h"
#include "platform/vision/detail/VisionFrames.h"
#include "platform/vision/VisionService.h"
#include "tests/platform/vision/HeadPoseChecks.h"
#include "tests/platform/vision/SamplePhotos.h"
#include "tests/support/TempDir.h"

namespace veltrim::vision {
namespace {

using samples::toImage;

constexpr double kDegree = M_PI / 180;
const VisionRequest kFacePass{.faceRectangles = true, .faceLandmarks = true, .faceCaptureQuality = true};

VisionService& service() {
  static std::shared_ptr<VisionService> real = createVisionService(samples::debianOnly());
  return *real;
}

std::vector<VisionPoint> inImage(const FaceLandmarkRegion& region, const FaceObservation& face, const cv::Mat& rgb) {
  return region.pointsInImage(face.boundingBox, rgb.cols, rgb.rows);
}

VisionPoint centre(const std::vector<VisionPoint>& points) {
  VisionPoint c;
  for (const VisionPoint& p : points) c.x += p.x / points.size(), c.y += p.y / points.size();
  return c;
}

// Height over width of the points' bounding box, the eye aspect ratio the analyses read.
double aspect(const std::vector<VisionPoint>& points) {
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (const VisionPoint& p : points) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  return x1 > x0 ? (y1 - y0) / (x1 - x0) : 0;
}

cv::Mat rotated(const cv::Mat& rgb, double degreesCounterClockwise) {
  const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(rgb.cols / 2.f, rgb.rows / 2.f), degreesCounterClockwise, 1);
  cv::Mat out;
  cv::warpAffine(rgb, out, m, rgb.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return out;
}

cv::Mat mirrored(const cv::Mat& rgb) {
  cv::Mat out;
  cv::flip(rgb, out, 1);
  return out;
}

// The one landmark face of a photo (fails the test when there is not exactly one).
FaceObservation onlyFace(const cv::Mat& rgb) {
  const VisionResults r = service().perform(toImage(rgb), kFacePass);
  EXPECT_EQ(r.faceLandmarks.size(), 1u);
  return r.faceLandmarks.empty() ? FaceObservation{} : r.faceLandmarks[0];
}

// The eyes painted over with the colour of the skin just below them, blended in at the edges.
cv::Mat paintEyesShut(const cv::Mat& rgb, const FaceObservation& face) {
  cv::Mat paint = rgb.clone();
  cv::Mat mask = cv::Mat::zeros(rgb.size(), CV_8U);
  for (const FaceLandmarkRegion* eye : {&face.landmarks->leftEye, &face.landmarks->rightEye}) {
    const std::vector<VisionPoint> points = inImage(*eye, face, rgb);
    const VisionPoint c = centre(points);
    double width = 0;
    for (const VisionPoint& p : points) width = std::max(width, 2 * std::abs(p.x - c.x));
    const cv::Point2d mid(c.x, rgb.rows - c.y);  // top-left pixels
    const cv::Rect below = clipToSize(cv::Rect2d(mid.x - width / 4, mid.y + 0.45 * width, width / 2, width / 5), rgb.size());
    const cv::Scalar skin = cv::mean(rgb(below));
    std::vector<cv::Point> polygon;
    for (const VisionPoint& p : points)
      polygon.emplace_back(cvRound(mid.x + 1.3 * (p.x - c.x)), cvRound(mid.y - 1.8 * (p.y - c.y)));
    cv::fillPoly(paint, std::vector<std::vector<cv::Point>>{polygon}, skin);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(255));
  }
  cv::GaussianBlur(mask, mask, cv::Size(0, 0), 1.5);
  cv::Mat out = rgb.clone();
  for (int y = 0; y < out.rows; ++y)
    for (int x = 0; x < out.cols; ++x) {
      const double a = mask.at<uchar>(y, x) / 255.0;
      if (a > 0)
        out.at<cv::Vec3b>(y, x) = rgb.at<cv::Vec3b>(y, x) * (1 - a) + paint.at<cv::Vec3b>(y, x) * a;
    }
  return out;
}

TEST(FacePhotos, TheAstronautHasOneFrontalFaceInTheBoundaryFrame) {
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(rgb, samples::kAstronaut);
  const VisionResults r = service().perform(toImage(rgb), kFacePass);
  ASSERT_EQ(r.faceRectangles.size(), 1u);
  ASSERT_EQ(r.faceLandmarks.size(), 1u);
  ASSERT_EQ(r.faceCaptureQuality.size(), 1u);
  const FaceObservation& face = r.faceLandmarks[0];

  // Her face is in the upper half of the photo, a fifth of its height: bottom-left fractions.
  EXPECT_GT(face.boundingBox.minY(), 0.5);
  EXPECT_NEAR(face.boundingBox.height, 0.2, 0.05);
  EXPECT_GT(intersectionOverUnion(face.boundingBox, r.faceRectangles[0].boundingBox), 0.9);
  EXPECT_LT(std::abs(*face.yaw), 0.35);
  EXPECT_LT(std::abs(*face.roll), 5 * kDegree);
  EXPECT_GT(*r.faceCaptureQuality[0].faceCaptureQuality, 0.5);

  // The subject's left eye is on the image's right; eyes above the nose tip above the mouth (y up).
  const FaceLandmarks& lm = *face.landmarks;
  const VisionPoint left = centre(inImage(lm.leftEye, face, rgb)), right = centre(inImage(lm.rightEye, face, rgb));
  const VisionPoint mouth = centre(inImage(lm.outerLips, face, rgb));
  const double noseTipY = inImage(lm.noseCrest, face, rgb).back().y;
  EXPECT_GT(left.x, right.x);
  EXPECT_GT(std::min(left.y, right.y), noseTipY);
  EXPECT_GT(noseTipY, mouth.y);
  EXPECT_EQ(lm.faceContour.normalizedPoints.size(), 17u);
  EXPECT_EQ(lm.leftEye.normalizedPoints.size(), 6u);
  EXPECT_EQ(lm.innerLips.normalizedPoints.size(), 8u);
  EXPECT_EQ(lm.outerLips.normalizedPoints.size(), 12u);

  // Eyes open, and each pupil inside its eye, near its middle (she looks at the camera).
  for (auto [eye, pupil] : {std::pair{&lm.leftEye, &lm.leftPupil}, std::pair{&lm.rightEye, &lm.rightPupil}}) {
    const std::vector<VisionPoint> contour = inImage(*eye, face, rgb);
    EXPECT_GT(aspect(contour), 0.25);
    ASSERT_EQ(pupil->normalizedPoints.size(), 1u);
    const VisionPoint p = inImage(*pupil, face, rgb)[0], c = centre(contour);
    double halfWidth = 0;
    for (const VisionPoint& q : contour) halfWidth = std::max(halfWidth, std::abs(q.x - c.x));
    EXPECT_LT(std::abs(p.x - c.x), 0.4 * halfWidth);
  }

  // Core Image: one face, eyes open, smiling, matching the vision box as the analysis matches them.
  const std::vector<CoreImageFace> ci = service().coreImageFaces(toImage(rgb));
  ASSERT_EQ(ci.size(), 1u);
  EXPECT_FALSE(ci[0].leftEyeClosed);
  EXPECT_FALSE(ci[0].rightEyeClosed);
  EXPECT_TRUE(ci[0].hasSmile);
  const VisionRect ciBox{ci[0].bounds.x / rgb.cols, ci[0].bounds.y / rgb.rows, ci[0].bounds.width / rgb.cols,
                         ci[0].bounds.height / rgb.rows};
  EXPECT_GT(intersectionOverUnion(ciBox, face.boundingBox), 0.5);
  ASSERT_TRUE(ci[0].leftEyePosition && ci[0].rightEyePosition);
  EXPECT_GT(ci[0].leftEyePosition->x, ci[0].rightEyePosition->x);
}

TEST(FacePhotos, GlassesDoNotCloseCoreImageEyes) {
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(rgb, samples::kGraceHopper);
  const std::vector<CoreImageFace> ci = service().coreImageFaces(toImage(rgb));
  ASSERT_EQ(ci.size(), 1u);
  EXPECT_FALSE(ci[0].leftEyeClosed);
  EXPECT_FALSE(ci[0].rightEyeClosed);
}

TEST(FacePhotos, PaintedOverEyesLowerTheEyeAspectRatioAndCloseCoreImageEyes) {
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(rgb, samples::kAstronaut);
  const FaceObservation open = onlyFace(rgb);
  ASSERT_TRUE(open.landmarks);
  const cv::Mat painted = paintEyesShut(rgb, open);
  const FaceObservation shut = onlyFace(painted);
  ASSERT_TRUE(shut.landmarks);
  for (auto eye : {&FaceLandmarks::leftEye, &FaceLandmarks::rightEye}) {
    const double before = aspect(inImage((*open.landmarks).*eye, open, rgb));
    const double after = aspect(inImage((*shut.landmarks).*eye, shut, painted));
    RecordProperty(eye == &FaceLandmarks::leftEye ? "leftEAR" : "rightEAR",
                   std::to_string(before) + " -> " + std::to_string(after));
    EXPECT_LT(after, 0.8 * before) << before << " -> " << after;
  }
  const std::vector<CoreImageFace> ci = service().coreImageFaces(toImage(painted));
  ASSERT_EQ(ci.size(), 1u);
  EXPECT_TRUE(ci[0].leftEyeClosed);
  EXPECT_TRUE(ci[0].rightEyeClosed);
}

TEST(FacePhotos, RollFollowsTheCameraTurnWithinTwoDegrees) {
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(rgb, samples::kAstronaut);
  const double base = *onlyFace(rgb).roll;
  for (double degrees : {-10.0, 10.0}) {
    SCOPED_TRACE(degrees);
    const FaceObservation turned = onlyFace(rotated(rgb, degrees));
    ASSERT_TRUE(turned.roll);
    // Turning the photo counter-clockwise turns the eye line counter-clockwise: positive roll.
    EXPECT_NEAR((*turned.roll - base) / kDegree, degrees, 2.0);
  }
}

TEST(FacePhotos, YawIsPositiveForAFaceTurnedTowardsTheImagesRight) {
  struct Case {
    const std::string* path;
    cv::Rect crop;       // the one head of the case, top-left pixels; empty for the whole photo
    bool towardsRight;   // the face in the photo as it is turns to the image's right
    bool landmarks;      // a three-quarter view gets landmarks, a profile only a rectangle
  };
  // Wolfgang Pauli in the back row of the Solvay group, three-quarters to the image's left (his
  // mirror image is the face turned right); the cameraman, a profile to the right.
  for (const Case& c : {Case{&samples::kSolvay, cv::Rect(1410, 520, 200, 200), false, true},
                        Case{&samples::kCameraman, {}, true, false}}) {
    SCOPED_TRACE(*c.path);
    const cv::Mat photo = samples::readRgb(*c.path);
    if (photo.empty()) GTEST_SKIP() << "sample photo " << *c.path << " is not installed (scripts/setup.sh installs it)";
    const cv::Mat rgb = c.crop.empty() ? photo : photo(c.crop);
    for (bool mirror : {false, true}) {
      const VisionResults r = service().perform(toImage(mirror ? mirrored(rgb) : rgb), kFacePass);
      ASSERT_EQ(r.faceRectangles.size(), 1u) << "mirrored " << mirror;
      EXPECT_EQ(r.faceLandmarks.size(), c.landmarks ? 1u : 0u);
      const double yaw = *r.faceRectangles[0].yaw;
      EXPECT_GT(c.towardsRight != mirror ? yaw : -yaw, 0.35) << "mirrored " << mirror;
    }
  }
}

// The yaw of the 68-point shape (no model pack): where the face sits in the frame, a mirror and
// the camera's roll.
TEST(FacePhotos, YawIsTheHeadsOwnTurnWhereverTheFaceSits) {
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(astronaut, samples::kAstronaut);
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(hopper, samples::kGraceHopper);
  headpose::expectHeadPoseInvariance(service(), {"astronaut", astronaut, cv::Rect(177, 66, 95, 95)});
  headpose::expectHeadPoseInvariance(service(), {"Grace Hopper", hopper, cv::Rect(153, 85, 228, 228)});
}

TEST(FacePhotos, LandmarksAreFittedOnGivenBoxesAndBadBoxesAreSkipped) {
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(rgb, samples::kAstronaut);
  const FaceObservation found = onlyFace(rgb);
  const VisionRect box = found.boundingBox;
  // Boxes that hold no face to fit: empty, outside, not a number, half a face cut by the edge,
  // and the photo's bottom-left corner (the second look finds no face there).
  const VisionRect halfOutside{-0.5 * box.width, box.y, box.width, box.height};
  const VisionRect corner{0.02, 0.02, box.width, box.height};
  const std::vector<VisionRect> inputs = {
      {0, 0, 0, 0}, {1.5, 0.5, 0.2, 0.2}, {std::nan(""), 0.1, 0.2, 0.2}, box, halfOutside, corner};
  const VisionResults r =
      service().perform(toImage(rgb), {.faceLandmarks = true, .landmarkInputFaces = inputs});
  ASSERT_EQ(r.faceLandmarks.size(), 1u);
  const FaceObservation& refined = r.faceLandmarks[0];
  EXPECT_DOUBLE_EQ(refined.boundingBox.x, box.x);  // the input box is kept
  ASSERT_TRUE(refined.landmarks);
  for (auto eye : {&FaceLandmarks::leftEye, &FaceLandmarks::rightEye}) {
    const VisionPoint a = centre(inImage((*refined.landmarks).*eye, refined, rgb));
    const VisionPoint b = centre(inImage((*found.landmarks).*eye, found, rgb));
    EXPECT_LT(std::hypot(a.x - b.x, a.y - b.y), 0.03 * box.width * rgb.cols);
  }
}

TEST(FacePhotos, CaptureQualityFallsAsTheFaceBlurs) {
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(rgb, samples::kAstronaut);
  const FaceObservation face = onlyFace(rgb);
  cv::Mat grey;
  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  const cv::Rect2d box = toPixelRect(face.boundingBox, grey.size());
  double previous = 2;
  for (double sigma : {0.0, 0.7, 1.5, 3.0, 6.0}) {
    cv::Mat blurred = grey.clone();
    if (sigma > 0) cv::GaussianBlur(grey, blurred, cv::Size(0, 0), sigma);
    const double q = captureQuality(blurred, box, 0);
    EXPECT_LT(q, previous) << "sigma " << sigma;
    previous = q;
    if (sigma == 0) {
      EXPECT_GT(q, 0.6);
    }
    if (sigma == 6) {
      EXPECT_LT(q, 0.25);
    }
  }
  // Turning away lowers it too.
  EXPECT_LT(captureQuality(grey, box, 0.8), captureQuality(grey, box, 0));
}

TEST(FacePhotos, GreyAndAlphaImagesFindTheSameFace) {
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(rgb, samples::kAstronaut);
  cv::Mat grey, rgba;
  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  cv::cvtColor(rgb, rgba, cv::COLOR_RGB2RGBA);
  const VisionRect expected = onlyFace(rgb).boundingBox;
  for (const cv::Mat& m : {grey, rgba}) {
    SCOPED_TRACE(m.channels());
    EXPECT_GT(intersectionOverUnion(onlyFace(m).boundingBox, expected), 0.95);
  }
}

TEST(FacePhotos, ConcurrentPassesGiveTheSerialAnswers) {
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(astronaut, samples::kAstronaut);
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(grace, samples::kGraceHopper);
  // A fresh service: its threads load their own cascades while others run.
  const auto fresh = createVisionService(samples::debianOnly());
  const std::vector<Image> photos = {toImage(astronaut), toImage(grace)};
  auto summary = [&](const Image& image) {
    const VisionResults r = fresh->perform(image, kFacePass);
    std::vector<double> out;
    for (const FaceObservation& f : r.faceLandmarks)
      out.insert(out.end(), {f.boundingBox.x, f.boundingBox.y, *f.yaw, *f.roll});
    for (const FaceObservation& f : r.faceCaptureQuality) out.push_back(*f.faceCaptureQuality);
    for (const CoreImageFace& f : fresh->coreImageFaces(image)) out.insert(out.end(), {f.bounds.x, double(f.hasSmile)});
    return out;
  };
  std::vector<std::vector<double>> serial;
  for (const Image& p : photos) serial.push_back(summary(p));
  std::vector<std::vector<double>> parallel(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < parallel.size(); ++i)
    threads.emplace_back([&, i] { parallel[i] = summary(photos[i % 2]); });
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < parallel.size(); ++i) EXPECT_EQ(parallel[i], serial[i % 2]) << "thread " << i;
}

TEST(FacePhotos, MissingOrDamagedDataFilesFindNothingOfWhatNeedsThem) {
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(rgb, samples::kAstronaut);
  veltrim::testing::TempDir dir;
  const std::string damaged = dir.write("shape.dat", "not a shape model");
  for (const std::string& model : {std::string("/nonexistent/shape.dat"), damaged}) {
    SCOPED_TRACE(model);
    const auto vision = createVisionService(samples::debianOnly(
        {.haarCascadeDir = "/nonexistent", .shapePredictorPath = model, .textClassifierDir = "/nonexistent"}));
    const VisionResults r = vision->perform(
        toImage(rgb), {.faceRectangles = true, .faceLandmarks = true, .faceCaptureQuality = true, .textRectangles = true});
    // The HOG detector is built in: the face is still found, but gets no landmarks.
    EXPECT_EQ(r.faceRectangles.size(), 1u);
    EXPECT_EQ(r.faceCaptureQuality.size(), 1u);
    EXPECT_TRUE(r.faceLandmarks.empty());
    EXPECT_TRUE(r.textRectangles.empty());
    EXPECT_TRUE(vision->coreImageFaces(toImage(rgb)).empty());
    const VisionResults refined =
        vision->perform(toImage(rgb), {.faceLandmarks = true, .landmarkInputFaces = std::vector<VisionRect>{{0.3, 0.6, 0.2, 0.2}}});
    EXPECT_TRUE(refined.faceLandmarks.empty());
  }
}

}  // namespace
}  // namespace veltrim::vision
