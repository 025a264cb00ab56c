// Face detection and embedding on the public-domain photos the set-up installs, with the vision
// layer of Debian's data files. With the tiny face model the faces are found and embedded; the
// real model's embeddings are compared only when the model pack holds "FaceRecognizer.mlmodelc".
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "facesearch/FaceEmbedder.h"
#include "platform/image/ImageMat.h"
#include "platform/ml/ModelFolders.h"
#include "tests/platform/vision/SamplePhotos.h"
#include "tests/support/ModelPack.h"
#include "tests/support/TinyModels.h"

namespace veltrim {
namespace {

namespace samples = vision::samples;

// Photos without people, large enough for the zoomed second look too.
const std::string kWithoutPeople[] = {"/usr/share/darknet/data/dog.jpg", samples::kRocket};

vision::VisionService& debianVision() {
  static std::shared_ptr<vision::VisionService> real = vision::createVisionService(samples::debianOnly());
  return *real;
}

// An embedder that finds only `folder`, counting its searches.
struct PinnedEmbedder {
  std::shared_ptr<std::atomic<int>> searches = std::make_shared<std::atomic<int>>(0);
  FaceEmbedder embedder;

  explicit PinnedEmbedder(const std::filesystem::path& folder)
      : embedder([searches = searches, folder] {
          ++*searches;
          FaceModelSearch search;
          search.envValue = folder.string();
          return search;
        }) {}
};

std::filesystem::path tinyModel() {
  return testing::tinyModelsDir() / "face" / "good" / FaceEmbedder::modelFolderName;
}

// The astronaut's face (pixels of the 512 x 512 photo): the box the sample-photo tools cut around it.
constexpr double kFaceCentreX = (177 + 95 / 2.0) / 512, kFaceCentreY = (66 + 95 / 2.0) / 512;

TEST(FaceDetectionPhotos, TheAstronautHasOneFace) {
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(rgb, samples::kAstronaut);
  PinnedEmbedder e(tinyModel());
  const auto faces = e.embedder.detectAndEmbedFaces(debianVision(), samples::toImage(rgb));
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].faceIndex, 0);
  EXPECT_NEAR(faces[0].box.centerX(), kFaceCentreX, 0.05);
  EXPECT_NEAR(faces[0].box.centerY(), kFaceCentreY, 0.06);
  EXPECT_GT(faces[0].pixelWidth, 60);
  EXPECT_LT(faces[0].pixelWidth, 140);
  EXPECT_GT(faces[0].sharpness, 0);
  EXPECT_EQ(faces[0].embedding.size(), 8u);
}

TEST(FaceDetectionPhotos, APhotoWithoutPeopleHasNoFaceAndLoadsNoModel) {
  for (const std::string& path : kWithoutPeople) {
    SCOPED_TRACE(path);
    VELTRIM_SAMPLE_PHOTO_OR_SKIP(rgb, path);
    PinnedEmbedder e(tinyModel());
    EXPECT_TRUE(e.embedder.detectAndEmbedFaces(debianVision(), samples::toImage(rgb)).empty());
    EXPECT_EQ(e.searches->load(), 0);
  }
}

TEST(FaceDetectionPhotos, TheRealModelKnowsTheAstronautReframed) {
  VELTRIM_SAMPLE_PHOTO_OR_SKIP(rgb, samples::kAstronaut);
  VELTRIM_REQUIRE_MODEL_PACK(resources);
  const auto folder = resources / FaceEmbedder::modelFolderName;
  if (!ml::holdsModel(folder)) GTEST_SKIP() << "the model pack holds no " << FaceEmbedder::modelFolderName;
  PinnedEmbedder e(folder);

  // The same face in another frame: cut off the left and the bottom, then scaled up by 1.4.
  cv::Mat reframed;
  cv::resize(rgb(cv::Rect(60, 0, 452, 400)), reframed, cv::Size(), 1.4, 1.4, cv::INTER_CUBIC);
  const auto original = e.embedder.detectAndEmbedFaces(debianVision(), samples::toImage(rgb));
  const auto copy = e.embedder.detectAndEmbedFaces(debianVision(), samples::toImage(reframed));
  ASSERT_EQ(original.size(), 1u);
  ASSERT_EQ(copy.size(), 1u);
  // Different people score below 0.3 (the odd-reference threshold); a re-framed copy of the same
  // photo scores far above.
  EXPECT_GT(FaceEmbedder::cosineSimilarity(original[0].embedding, copy[0].embedding), 0.8);
  EXPECT_EQ(e.searches->load(), 1);
}

}  // namespace
}  // namespace veltrim
