// The vector operations every comparison of faces goes through, and the two JPEG writers.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "facesearch/FaceEmbedder.h"
#include "platform/imageio/ImageSource.h"
#include "tests/support/TempDir.h"

namespace veltrim {
namespace {

using Vec = std::vector<float>;

TEST(FaceVectors, L2NormalizeAndCosine) {
  struct Case {
    const char* name;
    Vec in;
    Vec out;
  };
  const Case cases[] = {
      {"(3, 4)", {3, 4}, {0.6f, 0.8f}},
      {"empty stays empty", {}, {}},
      {"all zeros stay", {0, 0, 0}, {0, 0, 0}},
      {"a norm of 1e-8 or less stays", {1e-9f, 0}, {1e-9f, 0}},
      {"unit stays unit", {0, -1, 0}, {0, -1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec got = FaceEmbedder::l2Normalize(c.in);
    ASSERT_EQ(got.size(), c.out.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.out[i]);
  }

  EXPECT_DOUBLE_EQ(FaceEmbedder::cosineSimilarity({1, 2, 3}, {4, 5, 6, 100, 100}), 32) << "the first 3 of each";
  EXPECT_DOUBLE_EQ(FaceEmbedder::cosineSimilarity({1, 2, 3, 9, 9}, {4, 5, 6}), 32);
  EXPECT_EQ(FaceEmbedder::cosineSimilarity({}, {1, 2}), 0);
  EXPECT_DOUBLE_EQ(FaceEmbedder::cosineSimilarity({2, 0}, {3, 0}), 6) << "no normalisation here";
}

TEST(FaceVectors, CentroidLeavesOutOtherLengths) {
  const Vec c = FaceEmbedder::centroidUnitVector({{1, 0}, {0, 1}, {1, 0, 0}});
  ASSERT_EQ(c.size(), 2u);
  EXPECT_FLOAT_EQ(c[0], static_cast<float>(1 / std::sqrt(2.0)));
  EXPECT_FLOAT_EQ(c[1], static_cast<float>(1 / std::sqrt(2.0)));
  EXPECT_TRUE(FaceEmbedder::centroidUnitVector({}).empty());
  EXPECT_TRUE(FaceEmbedder::centroidUnitVector({{}, {1, 0}}).empty()) << "the first one sets the length";
  const Vec opposite = FaceEmbedder::centroidUnitVector({{1, 0}, {-1, 0}});
  EXPECT_EQ(opposite, (Vec{0, 0})) << "a zero sum is returned as it is";
}

// Unit vectors in the plane at the given angles from the x axis: their similarities are cosines.
Vec at(double degrees) {
  const double r = degrees * M_PI / 180;
  return {static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)), 0};
}

TEST(FaceVectors, OddReferences) {
  // Three vectors with pairwise similarities 0.8 (first, second), 0.1 (first, third) and 0.1
  // (second, third): e1, 0.8 e1 + 0.6 e2, and a third chosen to have 0.1 with both.
  const Vec a{1, 0, 0}, b{0.8f, 0.6f, 0};
  const float y = (0.1f - 0.8f * 0.1f) / 0.6f;
  const float z = std::sqrt(1 - 0.01f - y * y);
  const Vec c{0.1f, y, z};
  ASSERT_NEAR(FaceEmbedder::cosineSimilarity(a, c), 0.1, 1e-6);
  ASSERT_NEAR(FaceEmbedder::cosineSimilarity(b, c), 0.1, 1e-6);

  struct Case {
    const char* name;
    std::vector<Vec> embeddings;
    double threshold;
    std::vector<std::int64_t> odd;
  };
  const Case cases[] = {
      {"one embedding", {a}, 0.3, {}},
      {"none", {}, 0.3, {}},
      {"a pair at 0.2", {at(0), at(std::acos(0.2) * 180 / M_PI)}, 0.3, {0, 1}},
      {"0.8 / 0.1 / 0.1: means 0.45, 0.45, 0.1", {a, b, c}, 0.3, {2}},
      {"a mean equal to the threshold is not odd", {{1, 0}, {0.5f, std::sqrt(0.75f)}}, 0.5, {}},
      {"all alike", {at(0), at(10), at(20)}, 0.3, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(FaceEmbedder::detectOddReferenceIndices(k.embeddings, k.threshold), k.odd);
  }
}

// ---------------------------------------------------------------- JPEG

Image solid(int width, int height, int channels = 3, std::uint8_t value = 90) {
  Image image(width, height, channels);
  std::fill(image.mutableData(), image.mutableData() + image.stride() * height, value);
  return image;
}

// The pixel size of JPEG bytes, decoded back through the image sources; (0, 0) for no bytes.
std::pair<int, int> jpegSize(const std::optional<std::string>& bytes) {
  if (!bytes) return {0, 0};
  const testing::TempDir dir;
  const auto source = imageio::openImageSource(dir.write("out.jpg", *bytes));
  if (!source) return {-1, -1};
  const Image decoded = source->firstImage();
  return {decoded.width(), decoded.height()};
}

TEST(FaceJpeg, EncodeScalesTheLongerSideDownOnly) {
  const Image photo = solid(4000, 3000);
  EXPECT_EQ(jpegSize(FaceEmbedder::encodeJPEG(photo, 480)), (std::pair{480, 360}));
  EXPECT_EQ(jpegSize(FaceEmbedder::encodeJPEG(photo, 5000)), (std::pair{4000, 3000}));
  EXPECT_EQ(jpegSize(FaceEmbedder::encodeJPEG(solid(3000, 4000), 480)), (std::pair{360, 480}));
  // 0.5 x 999 = 499.5 rounds away from zero; a side never falls below 1.
  EXPECT_EQ(jpegSize(FaceEmbedder::encodeJPEG(solid(1000, 999), 500)), (std::pair{500, 500}));
  EXPECT_EQ(jpegSize(FaceEmbedder::encodeJPEG(solid(1000, 4), 50)), (std::pair{50, 1}));
  EXPECT_EQ(jpegSize(FaceEmbedder::encodeJPEG(solid(64, 48, 4), 32)), (std::pair{32, 24})) << "with alpha";
  EXPECT_EQ(FaceEmbedder::encodeJPEG(Image{}, 480), std::nullopt);
}

TEST(FaceJpeg, CropIsASquareAroundTheFaceClippedAtTheEdges) {
  // Box fractions and radii are binary fractions, so the floors and ceilings below are exact.
  const Image photo = solid(1000, 800);
  const Image square = solid(1024, 1024);
  constexpr double px = 1.0 / 1024;
  struct Case {
    const char* name;
    const Image* image;
    NormalizedFaceBox box;
    double radius;
    std::pair<int, int> size;
  };
  const Case cases[] = {
      // Centre (500, 400), half side 0.9 x 125 = 112.5: 387..613 x 287..513.
      {"1.8 x the longer side", &photo, {0.4375, 0.4375, 0.125, 0.125}, 0.9, {226, 226}},
      // Box 62.5 x 100 pixels: half side 0.875 x 100, 412..588 x 312..488.
      {"the longer side in pixels", &photo, {0.46875, 0.4375, 0.0625, 0.125}, 0.875, {176, 176}},
      // Centre (31.25, 25), half side 54.6875: -24..86 x -30..80, clipped at 0.
      {"top-left corner clipped", &photo, {0, 0, 0.0625, 0.0625}, 0.875, {86, 80}},
      // Centre (968.75, 775): 914..1024 x 720..830, clipped at 1000 and 800.
      {"bottom-right corner clipped", &photo, {0.9375, 0.9375, 0.0625, 0.0625}, 0.875, {86, 80}},
      // Centre (1022, 513), half side 3: 1019..1025 clipped to 1024, 5 wide.
      {"clipped to 5 wide is kept", &square, {1021 * px, 512 * px, 2 * px, 2 * px}, 1.5, {5, 6}},
      {"clipped to 4 wide is refused", &square, {1022 * px, 512 * px, 2 * px, 2 * px}, 1.5, {0, 0}},
      // Centre (513, 513), half side 2: 511..515 both ways.
      {"4 x 4 is refused", &square, {512 * px, 512 * px, 2 * px, 2 * px}, 1.0, {0, 0}},
      {"beside the photo", &photo, {1.2, 0.4, 0.1, 0.1}, 0.9, {0, 0}},
      {"not a number", &photo, {NAN, 0.4, 0.1, 0.1}, 0.9, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jpegSize(FaceEmbedder::cropFaceJPEG(*c.image, c.box, c.radius)), c.size);
  }
  // The crop is then scaled to maxSide like any image.
  EXPECT_EQ(jpegSize(FaceEmbedder::cropFaceJPEG(photo, {0.4375, 0.4375, 0.125, 0.125}, 0.9, 90)),
            (std::pair{90, 90}));
  EXPECT_EQ(FaceEmbedder::cropFaceJPEG(Image{}, {0.4, 0.4, 0.1, 0.1}), std::nullopt);
}

}  // namespace
}  // namespace veltrim
