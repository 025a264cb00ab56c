#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "analysis/FaceAnalysisSteps.h"
#include "analysis/FaceAnalyzer.h"
#include "platform/vision/fake/FakeVisionService.h"
#include "tests/support/FakeAnalysisServices.h"

namespace veltrim {
namespace {

using vision::CoreImageFace;
using vision::FaceLandmarkRegion;
using vision::FaceLandmarks;
using vision::FaceObservation;
using vision::FakeVisionService;
using vision::VisionPoint;
using vision::VisionRect;
using vision::VisionRequest;
using vision::VisionResults;

// Noise whose red channel also carries the column (x / 4), so a tile can tell where it was cut.
Image testPhoto(int width, int height) {
  Image image(width, height, 3);
  std::mt19937 random(9);
  std::uniform_int_distribution<int> noise(40, 200);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.mutableData() + static_cast<std::size_t>(y) * image.stride();
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x / 4);
      row[3 * x + 1] = static_cast<std::uint8_t>(noise(random));
      row[3 * x + 2] = static_cast<std::uint8_t>(noise(random));
    }
  }
  return image;
}

FaceLandmarkRegion region(std::vector<VisionPoint> points) { return FaceLandmarkRegion{std::move(points)}; }

// An eye of 6 points centred at (cx, 0.65) of the face box, 0.2 wide and `open` high.
FaceLandmarkRegion eye(double cx, double open) {
  const double h = open / 2;
  return region({{cx - 0.1, 0.65}, {cx - 0.05, 0.65 + h}, {cx + 0.05, 0.65 + h}, {cx + 0.1, 0.65},
                 {cx + 0.05, 0.65 - h}, {cx - 0.05, 0.65 - h}});
}

// A frontal face with open eyes (0.06 of the box high: ratio 0.3 on a face square in pixels),
// centred pupils and a closed mouth.
FaceObservation face(const VisionRect& box, double yaw = 0) {
  FaceObservation f = FaceObservation::fromBoundingBox(box);
  f.yaw = yaw;
  f.roll = 0;
  FaceLandmarks lm;
  lm.leftEye = eye(0.7, 0.06);  // the subject's left: on the image's right
  lm.rightEye = eye(0.3, 0.06);
  lm.leftPupil = region({{0.7, 0.65}});
  lm.rightPupil = region({{0.3, 0.65}});
  lm.innerLips = region({{0.4, 0.3}, {0.5, 0.31}, {0.6, 0.3}, {0.5, 0.29}});
  lm.outerLips = region({{0.35, 0.3}, {0.5, 0.36}, {0.65, 0.3}, {0.5, 0.24}});
  f.landmarks = lm;
  return f;
}

FaceObservation rectOnly(const VisionRect& box) { return FaceObservation::fromBoundingBox(box); }

YOLODetection person(NormalizedRect box, double confidence) { return YOLODetection{0, "person", confidence, box}; }

class FaceAnalyzerTest : public ::testing::Test {
 protected:
  struct DeepCall {
    VisionRect box;
    double roll;
    std::vector<VisionPoint> left, right;
  };

  std::shared_ptr<FakeVisionService> fake = std::make_shared<FakeVisionService>();
  SportsYOLOScene scene;
  std::optional<DeepFaceSignals> deepAnswer;
  std::vector<DeepCall> deepCalls;
  QualityConfig config;
  Image photo = testPhoto(1024, 512);

  ImageFeatureExtraction run(bool computePrints = false) {
    auto people = std::make_shared<testing::FakePeopleDetector>();
    people->answer = [this](const Image&) { return scene; };
    auto faceModels = std::make_shared<testing::FakeFaceSignalModels>();
    faceModels->answer = [this](const Image&, const VisionRect& box, double roll, const std::vector<VisionPoint>& l,
                                const std::vector<VisionPoint>& r) {
      deepCalls.push_back({box, roll, l, r});
      return deepAnswer;
    };
    AnalysisServices services;
    services.vision = fake;
    services.people = people;
    services.faceModels = faceModels;
    return FaceAnalyzer::analyze(photo, config, computePrints, services);
  }

  /// The boxes the landmark refinement was asked to fit, if it was asked.
  std::optional<std::vector<VisionRect>> refinedBoxes() const {
    for (const FakeVisionService::PerformCall& c : fake->performCalls())
      if (c.request.landmarkInputFaces) return c.request.landmarkInputFaces;
    return std::nullopt;
  }
};

void expectBox(const VisionRect& actual, const VisionRect& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
  EXPECT_NEAR(actual.width, expected.width, 1e-9);
  EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

TEST_F(FaceAnalyzerTest, PhotoWithoutFaces) {
  fake->results.featurePrint = vision::FeaturePrint{{1, 2, 3}};
  const ImageFeatureExtraction r = run(true);
  EXPECT_TRUE(r.faces.empty());
  EXPECT_EQ(r.poseAnalysis, CheckinPoseAnalysis::clean);
  EXPECT_DOUBLE_EQ(r.sharpnessScore, FaceAnalyzer::computeLaplacianSharpness(photo, 256, 300));
  ASSERT_TRUE(r.scenePrint);
  EXPECT_EQ(r.scenePrint->observation->elements, (std::vector<float>{1, 2, 3}));
  // No humans either: no span, no group print, no identity print, no histogram.
  EXPECT_EQ(r.groupSpanWidth, 0);
  EXPECT_FALSE(r.faceGroupPrint);
  EXPECT_FALSE(r.faceIdentityPrint);
  EXPECT_TRUE(r.outfitHistogram.empty());
  // One pass asked for the face requests and the print together, then one for humans.
  const auto calls = fake->performCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].request.faceRectangles && calls[0].request.faceLandmarks &&
              calls[0].request.faceCaptureQuality && calls[0].request.featurePrint);
  EXPECT_TRUE(calls[1].request.humanRectangles);
  EXPECT_EQ(fake->coreImageCalls(), 1);
}

TEST_F(FaceAnalyzerTest, HumansStandInForTheGroupWithoutFaces) {
  fake->results.humanRectangles = {{0.2, 0.1, 0.2, 0.7}, {0.5, 0.2, 0.25, 0.6}};
  fake->onPerform = [this](const Image& image, const VisionRequest& request) {
    VisionResults out = fake->results;
    if (image.width() != photo.width()) out.featurePrint = vision::FeaturePrint{{float(image.width())}};
    (void)request;
    return out;
  };
  const ImageFeatureExtraction r = run(true);
  EXPECT_NEAR(r.groupSpanWidth, 0.55, 1e-12);
  ASSERT_TRUE(r.faceGroupPrint);
  // x from 0.17 to 0.81 of 1024 pixels.
  EXPECT_NEAR(r.faceGroupPrint->observation->elements[0], 1024 * 0.61, 1.5);
  EXPECT_FALSE(r.faceIdentityPrint);
  EXPECT_TRUE(r.outfitHistogram.empty());
}

TEST_F(FaceAnalyzerTest, RectanglesWithoutLandmarksJoinAboveAnOverlapOf025Only) {
  const VisionRect a{0.25, 0.25, 0.25, 0.25};
  fake->results.faceLandmarks = {face(a)};
  // A quarter of a's area inside it: IoU exactly 0.25, which does not count as the same face.
  const VisionRect quarter{0.25, 0.25, 0.125, 0.125};
  // Larger than a quarter: IoU 0.28, the same face.
  const VisionRect bigger{0.25, 0.25, 0.125, 0.14};
  const VisionRect elsewhere{0.7, 0.6, 0.05, 0.1};
  fake->results.faceRectangles = {rectOnly(a), rectOnly(quarter), rectOnly(bigger), rectOnly(elsewhere)};
  fake->refinedFaces = {face(quarter), face(elsewhere)};
  const ImageFeatureExtraction r = run();
  const auto refined = refinedBoxes();
  ASSERT_TRUE(refined);
  ASSERT_EQ(refined->size(), 2u);
  expectBox((*refined)[0], quarter);
  expectBox((*refined)[1], elsewhere);
  // The refined faces are measured after the first pass's, in their order.
  ASSERT_EQ(r.faces.size(), 3u);
  EXPECT_EQ(r.faces[0].relativeHeight, 0.25);
  EXPECT_EQ(r.faces[1].relativeHeight, 0.125);
  EXPECT_EQ(r.faces[2].relativeHeight, 0.1);
}

TEST_F(FaceAnalyzerTest, CoreImageFacesJoinAboveAnOverlapOf022Only) {
  // A landmark face of 50 x 20 pixels; Core Image faces in pixels (origin bottom-left). Each case
  // runs alone: an extra found first would hide whether a later box joined the face or the extra.
  const VisionRect a{100.0 / 1024, 100.0 / 512, 50.0 / 1024, 20.0 / 512};
  fake->results.faceLandmarks = {face(a)};
  struct Case {
    const char* name;
    std::vector<CoreImageFace> found;
    std::vector<VisionRect> refined;
  };
  const Case cases[] = {
      {"IoU with the face exactly 0.22: another face", {CoreImageFace{{100, 100, 11, 20}}},
       {{100.0 / 1024, 100.0 / 512, 11.0 / 1024, 20.0 / 512}}},
      {"IoU 0.24: the same face", {CoreImageFace{{100, 100, 12, 20}}}, {}},
      {"apart, then its twin, the same as that extra",
       {CoreImageFace{{600, 300, 40, 40}}, CoreImageFace{{602, 300, 40, 40}}},
       {{600.0 / 1024, 300.0 / 512, 40.0 / 1024, 40.0 / 512}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->coreImageResults = c.found;
    const std::size_t before = fake->performCalls().size();
    run();
    const auto calls = fake->performCalls();
    std::vector<VisionRect> refined;
    for (std::size_t i = before; i < calls.size(); ++i)
      if (calls[i].request.landmarkInputFaces) refined = *calls[i].request.landmarkInputFaces;
    ASSERT_EQ(refined.size(), c.refined.size());
    for (std::size_t k = 0; k < refined.size(); ++k) expectBox(refined[k], c.refined[k]);
  }
}

TEST_F(FaceAnalyzerTest, WideGroupSearchRunsWhenTheFirstPassUnderCounts) {
  photo = testPhoto(1000, 600);
  // Five people of height 0.7 (tops 0.2, bottoms 0.9) with confidence 0.5, and two that do not
  // count (unsure; short).
  for (int i = 0; i < 5; ++i) scene.persons.push_back(person({0.05 + 0.18 * i, 0.2, 0.2 + 0.18 * i, 0.9}, 0.5));
  scene.persons.push_back(person({0.1, 0.1, 0.15, 0.95}, 0.3));
  scene.persons.push_back(person({0.1, 0.8, 0.15, 0.93}, 0.9));
  // Each tile finds one face in its upper left (a vision box of the tile).
  const VisionRect inTile{0.25, 0.7, 0.2, 0.1};
  fake->onPerform = [&](const Image& image, const VisionRequest& request) {
    VisionResults out = fake->results;
    if (image.width() != 1000 && request.faceRectangles) out.faceRectangles = {rectOnly(inTile)};
    return out;
  };
  const VisionRect f1{0.05, 0.05, 0.03, 0.05}, f2{0.9, 0.05, 0.03, 0.05}, f3{0.5, 0.05, 0.03, 0.05};

  // 3 faces + 0 extras + 2 is not below 5 people: no tiles.
  fake->results.faceLandmarks = {face(f1), face(f2), face(f3)};
  run();
  EXPECT_FALSE(refinedBoxes());
  for (const auto& c : fake->performCalls()) EXPECT_EQ(c.width, 1000);

  const std::size_t before = fake->performCalls().size();
  fake->results.faceLandmarks = {face(f1), face(f2)};
  run();
  std::vector<FakeVisionService::PerformCall> tileCalls;
  const auto calls = fake->performCalls();
  for (std::size_t i = before; i < calls.size(); ++i)
    if (calls[i].width != 1000) tileCalls.push_back(calls[i]);
  // Band 0.15..0.93 of the height, tiles 420 wide.
  ASSERT_EQ(tileCalls.size(), 3u);
  for (const auto& c : tileCalls) {
    EXPECT_EQ(c.width, 420);
    EXPECT_EQ(c.height, 468);
    EXPECT_TRUE(c.request.faceRectangles);
    EXPECT_FALSE(c.request.faceLandmarks);
  }
  const auto refined = refinedBoxes();
  ASSERT_TRUE(refined);
  ASSERT_EQ(refined->size(), 3u);
  // In each tile the face is 105 pixels from its left and its top 468 * 0.2 = 93.6 below the
  // tile's top at row 90; the tiles start at 0, 290 and 580.
  const double lefts[3] = {0, 290, 580};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    expectBox((*refined)[i], {(lefts[i] + 105) / 1000, 1 - (90 + 93.6 + 46.8) / 600, 0.084, 46.8 / 600});
  }
}

TEST_F(FaceAnalyzerTest, TileFacesAreCheckedAgainstEveryFaceFoundSoFar) {
  photo = testPhoto(1000, 600);
  for (int i = 0; i < 6; ++i) scene.persons.push_back(person({0.02 + 0.16 * i, 0.2, 0.16 + 0.16 * i, 0.9}, 0.9));
  // Every tile reports the same face of the whole image: only the first tile's copy joins. A face
  // too small (0.008 wide) never does.
  fake->onPerform = [&](const Image& image, const VisionRequest& request) {
    VisionResults out = keepRequested(fake->results, request);
    if (image.width() != 1000 && request.faceRectangles) {
      const double tileLeft = image.data()[0] * 4;
      const double x = (450 - tileLeft) / image.width();  // pixel 450 of the whole image
      out.faceRectangles = {rectOnly({x, 0.5, 30.0 / image.width(), 0.1}),
                            rectOnly({x + 0.2, 0.5, 8.0 / image.width(), 0.1})};
    }
    return out;
  };
  run();
  const auto refined = refinedBoxes();
  ASSERT_TRUE(refined);
  EXPECT_EQ(refined->size(), 1u);
}

TEST(FaceAnalysisSteps, TilesMinimumHeightAndSecondLook) {
  const auto tiles = FaceAnalyzer::steps::wideGroupTiles(1000, 600, 0.15, 0.93);
  EXPECT_EQ(tiles[0], (PixelRect{0, 90, 420, 468}));
  EXPECT_EQ(tiles[1], (PixelRect{290, 90, 420, 468}));
  EXPECT_EQ(tiles[2], (PixelRect{580, 90, 420, 468}));  // 421 limited to the image
  EXPECT_EQ(FaceAnalyzer::steps::wideGroupTiles(1000, 600, 0.5, 1.0)[0].height, 300);

  struct Case {
    const char* name;
    double configured;
    std::vector<double> heights;
    double expected;
  };
  const Case cases[] = {
      {"no faces", 0.015, {}, 0.015},
      {"largest 0.01: floor 0.012", 0.015, {0.01, 0.005}, 0.012},
      // 0.55 * 0.02 = 0.011 is under the floor: the threshold is 0.012, not 0.011.
      {"largest 0.02", 0.015, {0.02}, 0.012},
      {"largest 0.03: 0.55 of it", 0.025, {0.03}, 0.0165},
      {"largest well above", 0.015, {0.0218, 0.1}, 0.015},
      {"largest at 1.45 t", 0.02, {0.029}, 0.02},
      {"zero heights", 0.015, {0}, 0.015},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(FaceAnalyzer::steps::minimumFaceHeight(c.configured, c.heights), c.expected);
  }

  // Second look: the face and 0.65 of its size on each side, the top edge flipped to rows.
  const auto look = FaceAnalyzer::steps::secondLookRect(1000, 500, {0.4, 0.6, 0.1, 0.2});
  ASSERT_TRUE(look);
  // 335..565 across, 35..265 down (widened by a pixel where 0.93 is not exact in binary).
  EXPECT_EQ(look->x, 335);
  EXPECT_EQ(look->width, 230);
  EXPECT_NEAR(look->y, 35, 1);
  EXPECT_NEAR(look->y + look->height, 265, 1);
  // Near the top: starts at row 0; near the left: at column 0.
  EXPECT_EQ(FaceAnalyzer::steps::secondLookRect(1000, 500, {0.01, 0.8, 0.1, 0.15})->y, 0);
  EXPECT_EQ(FaceAnalyzer::steps::secondLookRect(1000, 500, {0.01, 0.8, 0.1, 0.15})->x, 0);
  EXPECT_FALSE(FaceAnalyzer::steps::secondLookRect(1000, 500, {0.4, 0.6, 0.006, 0.1}));
  // Where the face lies in the 200 x 200 rendering of that crop (pixels, origin bottom-left).
  const VisionRect expected = FaceAnalyzer::steps::expectedBoxInSecondLook(*look, 1000, 500, {0.4, 0.6, 0.1, 0.2}, 200);
  EXPECT_NEAR(expected.x, 65 * 200.0 / 230, 1e-9);
  EXPECT_NEAR(expected.width, 100 * 200.0 / 230, 1e-9);
  const double sy = 200.0 / look->height, faceTop = 100 - look->y;  // the face's top is row 100
  EXPECT_NEAR(expected.y, 200 - (faceTop + 100) * sy, 1e-9);
  EXPECT_NEAR(expected.height, 100 * sy, 1e-9);
}

TEST_F(FaceAnalyzerTest, SmallFacesAreDroppedByTheAdaptiveMinimum) {
  config.minFaceRelativeHeight = 0.015;
  fake->results.faceLandmarks = {face({0.1, 0.1, 0.005, 0.01}), face({0.3, 0.1, 0.003, 0.006})};
  EXPECT_TRUE(run().faces.empty());
  fake->results.faceLandmarks = {face({0.1, 0.1, 0.01, 0.02}), face({0.3, 0.1, 0.006, 0.012}),
                                 face({0.5, 0.1, 0.006, 0.0119})};
  const ImageFeatureExtraction r = run();
  ASSERT_EQ(r.faces.size(), 2u);
  EXPECT_EQ(r.faces[0].relativeHeight, 0.02);
  EXPECT_EQ(r.faces[1].relativeHeight, 0.012);
}

TEST_F(FaceAnalyzerTest, CaptureQualityFromTheBestOverlapAbove02) {
  const VisionRect a{0.25, 0.25, 0.25, 0.25};
  fake->results.faceLandmarks = {face(a)};
  const auto quality = [](VisionRect box, std::optional<double> q) {
    FaceObservation f = FaceObservation::fromBoundingBox(box);
    f.faceCaptureQuality = q;
    return f;
  };
  struct Case {
    const char* name;
    std::vector<FaceObservation> qualities;
    double expected;
  };
  const Case cases[] = {
      {"none", {}, 0.5},
      {"overlap exactly 0.2", {quality({0.25, 0.25, 0.25, 0.05}, 0.9)}, 0.5},
      {"overlap 0.25", {quality({0.25, 0.25, 0.25, 0.0625}, 0.9)}, 0.9},
      {"the better overlap wins",
       {quality({0.25, 0.25, 0.25, 0.0625}, 0.9), quality({0.25, 0.25, 0.25, 0.25}, 0.3)}, 0.3},
      {"equal overlaps: the earlier", {quality(a, 0.4), quality(a, 0.8)}, 0.4},
      {"no value", {quality(a, std::nullopt)}, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->results.faceCaptureQuality = c.qualities;
    EXPECT_DOUBLE_EQ(run().faces.at(0).captureQuality, c.expected);
  }
}

TEST_F(FaceAnalyzerTest, EyeRatiosInImagePixelsAndYaw) {
  // The face box is square in pixels only on this 1024 x 512 photo when it is twice as high as
  // wide in fractions: measured on the box's own fractions the ratios would be halved.
  FaceObservation f = face({0.4, 0.4, 0.05, 0.1});
  f.landmarks->rightEye = eye(0.3, 0.04);  // ratio 0.2
  for (const auto& [yaw, expected] : {std::pair{0.0, 0.2}, {0.35, 0.2}, {-0.36, 0.3}, {0.4, 0.3}}) {
    SCOPED_TRACE(yaw);
    f.yaw = yaw;
    fake->results.faceLandmarks = {f};
    const FaceMetrics m = run().faces.at(0);
    EXPECT_NEAR(m.leftEAR, 0.3, 1e-9);
    EXPECT_NEAR(m.rightEAR, 0.2, 1e-9);
    EXPECT_NEAR(m.effectiveEAR, expected, 1e-9);
    EXPECT_NEAR(m.yawRadians, yaw, 0);
    EXPECT_NEAR(m.mouthOpenRatio, 0.1, 1e-9);
  }
}

TEST_F(FaceAnalyzerTest, GazeFromThePupilsLessTheYaw) {
  FaceObservation f = face({0.4, 0.4, 0.05, 0.1});
  f.landmarks->leftPupil = region({{0.7 + 0.03, 0.65}});   // offset 0.3
  f.landmarks->rightPupil = region({{0.3 - 0.01, 0.66}});  // offset 0.1
  for (const auto& [yaw, expected] : {std::pair{0.0, 0.3}, {0.5, 0.3 - 0.15 * 0.5}, {-0.5, 0.225}, {3.0, 0.0}}) {
    SCOPED_TRACE(yaw);
    f.yaw = yaw;
    fake->results.faceLandmarks = {f};
    EXPECT_NEAR(run().faces.at(0).gazeDeviation, expected, 1e-9);
  }
  // Landmarks missing altogether: the few-points defaults.
  FaceObservation bare = FaceObservation::fromBoundingBox({0.4, 0.4, 0.05, 0.1});
  fake->results.faceLandmarks = {bare};
  const FaceMetrics m = run().faces.at(0);
  EXPECT_EQ(m.leftEAR, 0.25);
  EXPECT_EQ(m.gazeDeviation, 0);
  EXPECT_EQ(m.mouthOpenRatio, 0);
  EXPECT_EQ(m.yawRadians, 0);
}

TEST_F(FaceAnalyzerTest, CoreImageFlagsFromTheMatchedFace) {
  const VisionRect a{100.0 / 1024, 100.0 / 512, 50.0 / 1024, 50.0 / 512};
  fake->results.faceLandmarks = {face(a)};
  CoreImageFace ci{{98, 98, 54, 54}};
  ci.leftEyeClosed = true;
  ci.hasSmile = true;
  fake->coreImageResults = {ci};
  FaceMetrics m = run().faces.at(0);
  EXPECT_TRUE(m.coreImageLeftClosed);
  EXPECT_FALSE(m.coreImageRightClosed);
  EXPECT_TRUE(m.isSmiling);
  EXPECT_TRUE(m.isSleepyEye);  // one eye seen closed

  // Without the Core Image detector nothing is asked and no face has its flags.
  config.useCoreImageBlinkDetector = false;
  const int before = fake->coreImageCalls();
  m = run().faces.at(0);
  EXPECT_EQ(fake->coreImageCalls(), before);
  EXPECT_FALSE(m.coreImageLeftClosed);
  EXPECT_FALSE(m.isSmiling);
  config.useCoreImageBlinkDetector = true;
  config.enableBlinkDetection = false;
  run();
  EXPECT_EQ(fake->coreImageCalls(), before);
}

TEST_F(FaceAnalyzerTest, SecondLookTakesTheFaceAtTheExpectedPlace) {
  // A face the whole-photo detector missed; in the enlarged crop it sees the face's neighbour
  // first (eyes closed) and the face itself second (eyes open, smiling).
  const VisionRect a{0.4, 0.4, 0.05, 0.1};
  fake->results.faceLandmarks = {face(a)};
  CoreImageFace neighbour{{0, 70, 40, 60}};
  neighbour.leftEyeClosed = neighbour.rightEyeClosed = true;
  CoreImageFace itself{{70, 70, 60, 60}};
  itself.hasSmile = true;
  std::vector<std::pair<int, int>> sizes;
  fake->onCoreImage = [&](const Image& image) {
    sizes.emplace_back(image.width(), image.height());
    return image.width() == 200 ? std::vector<CoreImageFace>{neighbour, itself} : std::vector<CoreImageFace>{};
  };
  FaceMetrics m = run().faces.at(0);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[1], (std::pair{200, 200}));
  EXPECT_FALSE(m.coreImageLeftClosed);
  EXPECT_FALSE(m.coreImageRightClosed);
  EXPECT_TRUE(m.isSmiling);

  // Only the neighbour: no match.
  fake->onCoreImage = [&](const Image& image) {
    return image.width() == 200 ? std::vector<CoreImageFace>{neighbour} : std::vector<CoreImageFace>{};
  };
  m = run().faces.at(0);
  EXPECT_FALSE(m.coreImageLeftClosed);
  EXPECT_FALSE(m.isSmiling);

  // A face lower than 0.018 of the photo gets no second look.
  sizes.clear();
  fake->onCoreImage = [&](const Image& image) {
    sizes.emplace_back(image.width(), image.height());
    return std::vector<CoreImageFace>{};
  };
  config.minFaceRelativeHeight = 0.01;
  fake->results.faceLandmarks = {face({0.4, 0.4, 0.009, 0.0179})};
  run();
  EXPECT_EQ(sizes.size(), 1u);
}

TEST_F(FaceAnalyzerTest, DeepSignalsGoIntoTheFusionAndAreStoredRaw) {
  FaceObservation f = face({0.4, 0.4, 0.05, 0.1});
  f.roll = 0.1;
  f.landmarks->leftEye = eye(0.7, 0.01);  // nearly shut on the landmarks
  f.landmarks->rightEye = eye(0.3, 0.01);
  fake->results.faceLandmarks = {f};
  EXPECT_FALSE(run().faces.at(0).isEyeOpen);
  EXPECT_EQ(run().faces.at(0).usedDeepFaceModels, false);
  EXPECT_FALSE(run().faces.at(0).mpJawOpen);

  DeepFaceSignals d;
  d.presenceScore = 0.2;  // no usable mesh: the fusion ignores the blendshapes, the record keeps them
  d.jawOpen = 0.7;
  d.eyeGazeDeviation = 0.4;
  d.ocecLeftOpenProb = 0.95;
  d.ocecRightOpenProb = 0.9;
  d.exprNegativeProb = 0.1;
  deepAnswer = d;
  deepCalls.clear();
  const FaceMetrics m = run().faces.at(0);
  EXPECT_TRUE(m.isEyeOpen);
  EXPECT_EQ(m.usedDeepFaceModels, true);
  EXPECT_EQ(m.mpJawOpen, 0.7);
  EXPECT_EQ(m.mpEyeGazeScore, 0.4);
  EXPECT_EQ(m.ocecRightOpenProb, 0.9);
  EXPECT_EQ(m.exprAwkwardProb, 0.1);
  EXPECT_FALSE(m.exprHappyProb);

  // The deep models get the vision box, the roll and the eye contours in image pixels with the
  // origin at the bottom-left.
  ASSERT_EQ(deepCalls.size(), 1u);
  expectBox(deepCalls[0].box, {0.4, 0.4, 0.05, 0.1});
  EXPECT_EQ(deepCalls[0].roll, 0.1);
  ASSERT_EQ(deepCalls[0].left.size(), 6u);
  EXPECT_NEAR(deepCalls[0].left[0].x, (0.4 + 0.6 * 0.05) * 1024, 1e-9);
  EXPECT_NEAR(deepCalls[0].left[0].y, (0.4 + 0.65 * 0.1) * 512, 1e-9);
  EXPECT_NEAR(deepCalls[0].right[0].x, (0.4 + 0.2 * 0.05) * 1024, 1e-9);
}

TEST_F(FaceAnalyzerTest, PrintsHistogramAndSpanOnlyWhenAsked) {
  fake->results.faceLandmarks = {face({0.2, 0.5, 0.05, 0.1}), face({0.6, 0.45, 0.05, 0.1})};
  fake->results.featurePrint = vision::FeaturePrint{{1}};
  for (const NormalizedRect& box : {NormalizedRect{0.0, 0.2, 0.2, 0.95}, NormalizedRect{0.5, 0.3, 0.7, 0.95}})
    scene.persons.push_back(person(box, 0.9));
  scene.usedYOLO = true;

  const ImageFeatureExtraction without = run(false);
  EXPECT_FALSE(without.scenePrint || without.faceGroupPrint || without.faceIdentityPrint);
  EXPECT_TRUE(without.outfitHistogram.empty());
  EXPECT_EQ(without.groupSpanWidth, 0);
  EXPECT_FALSE(fake->performCalls()[0].request.featurePrint);
  // Roll and pose are measured all the same: the first guest touches the left edge.
  EXPECT_TRUE(without.poseAnalysis.hasClippedGuest);
  EXPECT_EQ(without.poseAnalysis.personCount, 2);

  const ImageFeatureExtraction with = run(true);
  EXPECT_TRUE(with.scenePrint);
  EXPECT_TRUE(with.faceGroupPrint);
  EXPECT_TRUE(with.faceIdentityPrint);
  EXPECT_EQ(with.outfitHistogram.size(), 27u);
  EXPECT_NEAR(with.groupSpanWidth, 0.45, 1e-12);
  EXPECT_EQ(with.poseAnalysis, without.poseAnalysis);
  EXPECT_EQ(with.recommendedCropAngle, without.recommendedCropAngle);
}

TEST_F(FaceAnalyzerTest, PoseIsJudgedOnlyWithFacesAndADetectorThatRan) {
  scene.persons.push_back(person({0.0, 0.2, 0.2, 0.95}, 0.9));  // clipped at the left edge
  fake->results.faceLandmarks = {face({0.05, 0.5, 0.05, 0.1})};
  EXPECT_EQ(run().poseAnalysis, CheckinPoseAnalysis::clean);  // neither model ran
  scene.usedPose = true;
  EXPECT_TRUE(run().poseAnalysis.hasClippedGuest);
  fake->results.faceLandmarks.clear();
  EXPECT_EQ(run().poseAnalysis, CheckinPoseAnalysis::clean);  // no face
}

}  // namespace
}  // namespace veltrim
