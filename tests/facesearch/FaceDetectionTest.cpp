// The detection of the faces of one photo on a scripted vision layer: which passes run, how their
// faces merge, the zoomed second look, the size limit, the boxes and the reading order, and when
// the model is (not) loaded.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "facesearch/FaceEmbedder.h"
#include "platform/vision/fake/FakeVisionService.h"
#include "tests/support/TinyModels.h"

namespace veltrim {
namespace {

using vision::CoreImageFace;
using vision::FaceObservation;
using vision::FakeVisionService;
using vision::VisionRect;

// An embedder on the tiny face model that counts its model searches (one per load attempt).
struct CountingEmbedder {
  std::shared_ptr<std::atomic<int>> searches = std::make_shared<std::atomic<int>>(0);
  FaceEmbedder embedder;

  explicit CountingEmbedder(bool withModel = true)
      : embedder([searches = searches, withModel] {
          ++*searches;
          FaceModelSearch search;  // no roots: only the variable is searched
          if (withModel)
            search.envValue = (testing::tinyModelsDir() / "face" / "good" / FaceEmbedder::modelFolderName).string();
          return search;
        }) {}
};

Image grey(int width, int height) {
  Image image(width, height, 3);
  std::fill(image.mutableData(), image.mutableData() + image.stride() * height, 120);
  return image;
}

// A face with landmarks inside its box (fractions of the box, origin bottom-left).
FaceObservation withLandmarks(const VisionRect& box) {
  FaceObservation face = FaceObservation::fromBoundingBox(box);
  vision::FaceLandmarks marks;
  marks.leftPupil.normalizedPoints = {{0.68, 0.62}};
  marks.rightPupil.normalizedPoints = {{0.32, 0.62}};
  marks.noseCrest.normalizedPoints = {{0.5, 0.6}, {0.5, 0.42}};
  marks.outerLips.normalizedPoints = {{0.35, 0.22}, {0.5, 0.25}, {0.65, 0.22}, {0.5, 0.18}};
  face.landmarks = marks;
  return face;
}

CoreImageFace coreImageFace(const VisionRect& visionBox, double W, double H) {
  CoreImageFace face;
  face.bounds = {visionBox.x * W, visionBox.y * H, visionBox.width * W, visionBox.height * H};
  return face;
}

bool isZoomLook(const FakeVisionService::PerformCall& call, int W, int H) {
  const auto r = FaceEmbedder::zoomRegion(W, H);
  return r && call.width == 2 * r->width && call.height == 2 * r->height;
}

TEST(FaceDetection, TooSmallPhotosAreNotSearched) {
  CountingEmbedder e;
  FakeVisionService vision;
  vision.results.faceLandmarks = {withLandmarks({0.05, 0.05, 0.9, 0.9})};
  EXPECT_TRUE(e.embedder.detectAndEmbedFaces(vision, grey(16, 2000)).empty());
  EXPECT_TRUE(e.embedder.detectAndEmbedFaces(vision, grey(2000, 16)).empty());
  EXPECT_TRUE(vision.performCalls().empty());
  EXPECT_EQ(vision.coreImageCalls(), 0);

  // 17 x 17 is searched; its 15-pixel face passes the limit of the smallest photos (15).
  const auto faces = e.embedder.detectAndEmbedFaces(vision, grey(17, 17));
  EXPECT_EQ(vision.performCalls().size(), 1u);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].pixelWidth, 15);
}

TEST(FaceDetection, NoFaceLeavesTheModelAloneAndAMissingModelFailsOnAFace) {
  CountingEmbedder e;
  FakeVisionService vision;
  EXPECT_TRUE(e.embedder.detectAndEmbedFaces(vision, grey(800, 600)).empty());
  // A face too small for the limit (10 pixels, limit 15) does not need the model either.
  vision.results.faceLandmarks = {withLandmarks({0.5, 0.5, 0.005, 0.005})};
  EXPECT_TRUE(e.embedder.detectAndEmbedFaces(vision, grey(2000, 1500)).empty());
  EXPECT_EQ(e.searches->load(), 0);

  CountingEmbedder missing(false);
  FakeVisionService oneFace;
  oneFace.results.faceLandmarks = {withLandmarks({0.3, 0.3, 0.2, 0.2})};
  try {
    missing.embedder.detectAndEmbedFaces(oneFace, grey(400, 300));
    ADD_FAILURE() << "no error";
  } catch (const FaceEmbedderError& err) {
    EXPECT_EQ(err.kind(), FaceEmbedderError::Kind::modelNotFound);
  }
}

TEST(FaceDetection, MinimumFaceSize) {
  struct Case {
    const char* name;
    int W, H, minFacePixels, largest, limit;
  };
  const Case cases[] = {
      {"group photo, largest 200: the caller's 24", 2000, 1500, 24, 200, 24},
      {"1000 x 800, only face 20: 16, then 15 below half the face", 1000, 800, 24, 20, 15},
      {"no faces yet", 2000, 1500, 24, 0, 24},
      {"small photo: at least 16", 400, 300, 24, 0, 16},
      {"large photo, small faces: 0.55 x 40", 4000, 3000, 32, 40, 22},
      {"the caller asks for less", 4000, 3000, 16, 0, 16},
      {"1.8 % of the shorter side when the caller asks for more", 3000, 4000, 100, 0, 54},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FaceEmbedder::minimumFaceSize(c.W, c.H, c.minFacePixels, c.largest), c.limit);
  }

  // In a photo: 2000 x 1500 with faces of 200, 30 and 20 pixels keeps the first two.
  CountingEmbedder e;
  FakeVisionService vision;
  vision.results.faceLandmarks = {withLandmarks({0.1, 0.5, 0.1, 200.0 / 1500}),
                                  withLandmarks({0.5, 0.5, 30.0 / 2000, 0.01}),
                                  withLandmarks({0.8, 0.5, 20.0 / 2000, 0.01})};
  auto faces = e.embedder.detectAndEmbedFaces(vision, grey(2000, 1500));
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].pixelHeight, 200);
  EXPECT_EQ(faces[1].pixelWidth, 30);

  // 1000 x 800 whose only face is 20 pixels: the limit falls to 15 and the face stays.
  vision.results.faceLandmarks = {withLandmarks({0.4, 0.4, 0.02, 0.02})};
  faces = e.embedder.detectAndEmbedFaces(vision, grey(1000, 800));
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].pixelWidth, 20);
  EXPECT_EQ(faces[0].pixelHeight, 16);
}

TEST(FaceDetection, RectanglesAndCoreImageFacesOnlyTheyFoundGetASecondLandmarkPass) {
  constexpr int W = 1000, H = 800;
  const VisionRect landmarked{0.1, 0.5, 0.2, 0.25};
  const VisionRect sameAsLandmarked{0.11, 0.5, 0.2, 0.25};  // IoU 0.9: the same face
  const VisionRect rectangleOnly{0.45, 0.5, 0.15, 0.2};
  const VisionRect coreImageOnly{0.75, 0.1, 0.15, 0.2};
  CountingEmbedder e;
  FakeVisionService vision;
  vision.results.faceLandmarks = {withLandmarks(landmarked)};
  vision.results.faceRectangles = {FaceObservation::fromBoundingBox(sameAsLandmarked),
                                   FaceObservation::fromBoundingBox(rectangleOnly)};
  vision.coreImageResults = {coreImageFace({0.46, 0.5, 0.15, 0.2}, W, H),  // the rectangle's face again
                             coreImageFace(coreImageOnly, W, H)};
  // The second pass fits landmarks on the rectangle's box only.
  vision.refinedFaces = {withLandmarks(rectangleOnly)};

  const auto faces = e.embedder.detectAndEmbedFaces(vision, grey(W, H));
  const auto calls = vision.performCalls();
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_TRUE(calls[1].request.landmarkInputFaces);
  const auto& asked = *calls[1].request.landmarkInputFaces;
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].x, rectangleOnly.x);
  EXPECT_EQ(asked[1].x, coreImageOnly.x);
  EXPECT_NEAR(asked[1].y, coreImageOnly.y, 1e-12);

  // Three faces, none twice. Reading order: the landmark and rectangle faces (tops 0.25 and 0.3)
  // are one row, the Core Image face (top 0.7) the next.
  ASSERT_EQ(faces.size(), 3u);
  EXPECT_NEAR(faces[0].box.x, 0.1, 1e-12);
  EXPECT_NEAR(faces[1].box.x, 0.45, 1e-12);
  EXPECT_NEAR(faces[2].box.x, 0.75, 1e-12);
  EXPECT_NEAR(faces[2].box.y, 0.7, 1e-12);
  for (std::size_t k = 0; k < faces.size(); ++k) EXPECT_EQ(faces[k].faceIndex, static_cast<std::int64_t>(k));

  // Nothing beyond the landmark faces: no second pass.
  FakeVisionService plain;
  plain.results.faceLandmarks = {withLandmarks(landmarked)};
  plain.results.faceRectangles = {FaceObservation::fromBoundingBox(sameAsLandmarked)};
  EXPECT_EQ(e.embedder.detectAndEmbedFaces(plain, grey(W, H)).size(), 1u);
  EXPECT_EQ(plain.performCalls().size(), 1u);
}

TEST(FaceDetection, AnExtraBoxWithoutLandmarksIsStillAFace) {
  constexpr int W = 1000, H = 800;
  CountingEmbedder e;
  FakeVisionService vision;
  CoreImageFace ci = coreImageFace({0.4, 0.4, 0.2, 0.25}, W, H);
  ci.leftEyePosition = vision::VisionPoint{540, 460};
  ci.rightEyePosition = vision::VisionPoint{460, 460};
  vision.coreImageResults = {ci};
  const auto faces = e.embedder.detectAndEmbedFaces(vision, grey(W, H));
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_NEAR(faces[0].box.y, 0.35, 1e-12);
  EXPECT_EQ(faces[0].pixelWidth, 200);
  EXPECT_EQ(faces[0].pixelHeight, 200);
  EXPECT_EQ(faces[0].embedding.size(), 8u);
  EXPECT_EQ(vision.performCalls().size(), 2u) << "first pass and the landmark pass on the box; no zoom";
}

TEST(FaceDetection, ZoomedSecondLookAtTheCentre) {
  EXPECT_EQ(FaceEmbedder::zoomRegion(1000, 1000), (PixelRect{80, 140, 840, 680}));
  EXPECT_EQ(FaceEmbedder::zoomRegion(320, 320), (PixelRect{26, 45, 269, 218}));
  EXPECT_EQ(FaceEmbedder::zoomRegion(1000, 300), std::nullopt);
  EXPECT_EQ(FaceEmbedder::zoomRegion(319, 2000), std::nullopt);
  const VisionRect whole = FaceEmbedder::mapZoomedBox({0, 0, 1, 1});
  EXPECT_NEAR(whole.x, 0.08, 1e-12);
  EXPECT_NEAR(whole.y, 0.18, 1e-12);  // the cut-out's bottom edge, from the photo's bottom
  EXPECT_NEAR(whole.maxX(), 0.92, 1e-12);
  EXPECT_NEAR(whole.maxY(), 0.86, 1e-12);
  const VisionRect small = FaceEmbedder::mapZoomedBox({0.5, 0.5, 0.1, 0.1});
  EXPECT_NEAR(small.x, 0.5, 1e-12);
  EXPECT_NEAR(small.y, 0.52, 1e-12);
  EXPECT_NEAR(small.width, 0.084, 1e-12);
  EXPECT_NEAR(small.height, 0.068, 1e-12);

  // In a photo: nothing in the first pass; the enlarged centre shows a rectangle; the landmark
  // pass on its mapped box fits nothing, so the mapped box is the face.
  CountingEmbedder e;
  FakeVisionService vision;
  const VisionRect zoomedBox{0.5, 0.5, 0.1, 0.1};
  vision.onPerform = [&](const Image& image, const vision::VisionRequest& request) {
    vision::VisionResults out;
    if (image.width() == 1680 && image.height() == 1360 && !request.landmarkInputFaces)
      out.faceRectangles = {FaceObservation::fromBoundingBox(zoomedBox), FaceObservation::fromBoundingBox(zoomedBox)};
    return out;
  };
  auto faces = e.embedder.detectAndEmbedFaces(vision, grey(1000, 1000));
  auto calls = vision.performCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(isZoomLook(calls[1], 1000, 1000));
  ASSERT_TRUE(calls[2].request.landmarkInputFaces);
  EXPECT_EQ(calls[2].width, 1000) << "landmarks are fitted on the whole photo";
  ASSERT_EQ(calls[2].request.landmarkInputFaces->size(), 1u) << "the duplicate rectangle is dropped";
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_NEAR(faces[0].box.x, 0.5, 1e-12);
  EXPECT_NEAR(faces[0].box.y, 1 - (0.52 + 0.068), 1e-12);
  EXPECT_EQ(faces[0].pixelWidth, 84);
  EXPECT_EQ(faces[0].pixelHeight, 68);

  // When the landmark pass fits the mapped box, its result is the face.
  vision.onPerform = [&](const Image& image, const vision::VisionRequest& request) {
    vision::VisionResults out;
    if (image.width() == 1680 && !request.landmarkInputFaces)
      out.faceLandmarks = {withLandmarks(zoomedBox)};
    if (request.landmarkInputFaces) out.faceLandmarks = {withLandmarks({0.49, 0.5, 0.1, 0.1})};
    return out;
  };
  faces = e.embedder.detectAndEmbedFaces(vision, grey(1000, 1000));
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_NEAR(faces[0].box.x, 0.49, 1e-12);

  // A photo with a side below 320 gets no second look.
  FakeVisionService wide;
  EXPECT_TRUE(e.embedder.detectAndEmbedFaces(wide, grey(1000, 300)).empty());
  EXPECT_EQ(wide.performCalls().size(), 1u);
}

TEST(FaceDetection, BoxesAreClampedOneValueAtATime) {
  CountingEmbedder e;
  FakeVisionService vision;
  vision.results.faceLandmarks = {withLandmarks({0.9, 0.85, 0.2, 0.2})};
  const auto faces = e.embedder.detectAndEmbedFaces(vision, grey(1000, 1000));
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].box, (NormalizedFaceBox{0.9, 0.0, 0.2, 0.2})) << "x + width may pass 1; the top is clamped";
  EXPECT_GE(faces[0].sharpness, 0);
  double norm = 0;
  for (float v : faces[0].embedding) norm += double{v} * v;
  EXPECT_NEAR(norm, 1, 1e-6);
}

}  // namespace
}  // namespace veltrim
