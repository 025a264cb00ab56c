// The alignment of a face onto the five-point template: the similarity estimate, the warp (checked
// by painting dots where a known transform puts the template and finding them again), the
// aligned face's sharpness, the five points and the reading order.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "facesearch/FaceEmbedder.h"

namespace veltrim {
namespace {

std::vector<FacePoint> templatePoints() {
  return {FaceEmbedder::arcFaceTemplate112.begin(), FaceEmbedder::arcFaceTemplate112.end()};
}

Similarity2D inverse(const Similarity2D& t) {
  // (a, -b; b, a) inverts to (a, b; -b, a) / (a^2 + b^2).
  const double d = t.a * t.a + t.b * t.b;
  const double a = t.a / d, b = -t.b / d;
  return {a, b, -(a * t.tx - b * t.ty), -(b * t.tx + a * t.ty)};
}

TEST(SimilarityEstimate, RecoversAKnownTransformAndDegeneratesSafely) {
  const Similarity2D known{0.4 * std::cos(0.3), 0.4 * std::sin(0.3), -12.5, 30.25};
  std::vector<FacePoint> from;
  for (const auto& p : templatePoints()) from.push_back(inverse(known).apply(p));
  const Similarity2D found = FaceEmbedder::estimateSimilarity2D(from, templatePoints());
  EXPECT_NEAR(found.a, known.a, 1e-9);
  EXPECT_NEAR(found.b, known.b, 1e-9);
  EXPECT_NEAR(found.tx, known.tx, 1e-7);
  EXPECT_NEAR(found.ty, known.ty, 1e-7);

  const Similarity2D one = FaceEmbedder::estimateSimilarity2D({{5, 6}}, templatePoints());
  EXPECT_EQ(one.a, 1);
  EXPECT_EQ(one.b, 0);
  EXPECT_EQ(one.tx, 0);
  EXPECT_EQ(one.ty, 0);

  // All source points in one place: only the centres can be matched.
  const std::vector<FacePoint> same(5, FacePoint{10, 20});
  const Similarity2D shift = FaceEmbedder::estimateSimilarity2D(same, templatePoints());
  EXPECT_EQ(shift.a, 1);
  EXPECT_EQ(shift.b, 0);
  EXPECT_NEAR(shift.tx, 56.02616 - 10, 1e-9);
  EXPECT_NEAR(shift.ty, 71.90078 - 20, 1e-9);

  // A mirrored face is not unmirrored: a similarity cannot reflect, so the fit stays poor.
  std::vector<FacePoint> mirrored;
  for (const auto& p : templatePoints()) mirrored.push_back({112 - p.x, p.y});
  const Similarity2D fit = FaceEmbedder::estimateSimilarity2D(mirrored, templatePoints());
  double worst = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    const FacePoint q = fit.apply(mirrored[i]);
    worst = std::max(worst, std::hypot(q.x - templatePoints()[i].x, q.y - templatePoints()[i].y));
  }
  EXPECT_GT(worst, 10);
}

// A black RGB photo with a round blob of width `sigma` pixels centred on each of `centres` (pixel
// edges), sampled at pixel centres: smooth enough that its brightness centroid is its centre.
Image photoWithDots(int width, int height, const std::vector<FacePoint>& centres, double sigma) {
  Image image(width, height, 3);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = image.mutableData() + y * image.stride();
    for (int x = 0; x < width; ++x) {
      double v = 0;
      for (const auto& c : centres) {
        const double dx = x + 0.5 - c.x, dy = y + 0.5 - c.y;
        v += 255 * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
      }
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<std::uint8_t>(std::lround(std::min(v, 255.0)));
    }
  }
  return image;
}

// The brightness centroid (pixel centres) of the aligned image within 7 pixels of `near`.
FacePoint dotCentroid(const Image& aligned, const FacePoint& near) {
  double sum = 0, sx = 0, sy = 0;
  for (int y = 0; y < aligned.height(); ++y) {
    for (int x = 0; x < aligned.width(); ++x) {
      if (std::abs(x + 0.5 - near.x) > 7 || std::abs(y + 0.5 - near.y) > 7) continue;
      const double v = aligned.row(y)[aligned.channels() * x];
      sum += v;
      sx += v * (x + 0.5);
      sy += v * (y + 0.5);
    }
  }
  return sum > 0 ? FacePoint{sx / sum, sy / sum} : FacePoint{-1, -1};
}

TEST(AlignFace, DotsPlacedByAKnownTransformLandOnTheTemplate) {
  struct Case {
    const char* name;
    double scale;  // photo pixels to aligned pixels
    double turn;   // radians
    double blob;  // photo pixels
    int width, height;
  };
  const Case cases[] = {
      {"large face, tilted, shrunk", 0.3, 0.35, 4, 700, 600},
      {"small face, tilted the other way, enlarged", 2.5, -0.5, 0.6, 200, 160},
      {"upright, nearly 1:1", 0.9, 0.0, 1.5, 300, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Template point -> photo point: the inverse of a similarity that also moves the face off-centre.
    const Similarity2D toTemplate{c.scale * std::cos(c.turn), c.scale * std::sin(c.turn), 0, 0};
    Similarity2D toPhoto = inverse(toTemplate);
    toPhoto.tx = c.width * 0.45 - toPhoto.apply({56, 72}).x;
    toPhoto.ty = c.height * 0.55 - toPhoto.apply({56, 72}).y;
    std::vector<FacePoint> landmarks;
    for (const auto& p : templatePoints()) landmarks.push_back(toPhoto.apply(p));

    const Image aligned = FaceEmbedder::alignFace112(photoWithDots(c.width, c.height, landmarks, c.blob), landmarks);
    ASSERT_EQ(aligned.width(), 112);
    ASSERT_EQ(aligned.height(), 112);
    ASSERT_EQ(aligned.channels(), 4);
    EXPECT_EQ(aligned.row(0)[3], 255) << "opaque everywhere";
    for (std::size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE("point " + std::to_string(i));
      const FacePoint found = dotCentroid(aligned, templatePoints()[i]);
      // Well within the pixel asked for: an error of the pixel-centre convention alone would
      // move every dot by half a photo pixel.
      EXPECT_NEAR(found.x, templatePoints()[i].x, 0.35);
      EXPECT_NEAR(found.y, templatePoints()[i].y, 0.35);
    }
  }
}

TEST(AlignFace, OutsideThePhotoIsBlackAndOnlyFivePointsAlign) {
  // A white photo whose face sits at its top-left corner: the template's top-left lies outside.
  Image white(60, 60, 3);
  std::fill(white.mutableData(), white.mutableData() + 60 * 60 * 3, 255);
  std::vector<FacePoint> landmarks;
  for (const auto& p : templatePoints()) landmarks.push_back({p.x - 40, p.y - 40});
  const Image aligned = FaceEmbedder::alignFace112(white, landmarks);
  ASSERT_FALSE(aligned.empty());
  EXPECT_EQ(aligned.row(5)[4 * 5], 0) << "outside the photo";
  EXPECT_EQ(aligned.row(70)[4 * 70], 255) << "inside the photo";

  landmarks.pop_back();
  EXPECT_TRUE(FaceEmbedder::alignFace112(white, landmarks).empty());
  landmarks.push_back({1, 1});
  landmarks.push_back({2, 2});
  EXPECT_TRUE(FaceEmbedder::alignFace112(white, landmarks).empty());
}

TEST(AlignedFaceSharpness, LaplacianVarianceOverTheInnerFace) {
  Image uniform(112, 112, 1);
  std::fill(uniform.mutableData(), uniform.mutableData() + 112 * 112, 128);
  EXPECT_EQ(FaceEmbedder::computeAlignedFaceSharpness(uniform), 0);

  // One grey dot of 100 on black: Laplacians -400 and four of +100 over the 78 x 75 inner pixels,
  // mean 0, so the variance is (400^2 + 4 x 100^2) / 5850.
  Image dot(112, 112, 1);
  dot.mutableData()[56 * dot.stride() + 56] = 100;
  EXPECT_NEAR(FaceEmbedder::computeAlignedFaceSharpness(dot), 34.188, 1e-3);
  EXPECT_NEAR(FaceEmbedder::computeAlignedFaceSharpness(dot), 200000.0 / 5850.0, 1e-9);

  // A dot outside columns 17..94 and rows 24..98 (and its neighbours) does not count.
  Image outside(112, 112, 1);
  outside.mutableData()[10 * outside.stride() + 10] = 100;
  EXPECT_EQ(FaceEmbedder::computeAlignedFaceSharpness(outside), 0);

  // Colour images are measured on their luma.
  Image colour(112, 112, 4);
  colour.mutableData()[56 * colour.stride() + 4 * 56] = 100;
  colour.mutableData()[56 * colour.stride() + 4 * 56 + 1] = 100;
  colour.mutableData()[56 * colour.stride() + 4 * 56 + 2] = 100;
  EXPECT_NEAR(FaceEmbedder::computeAlignedFaceSharpness(colour), 200000.0 / 5850.0, 1e-9);

  Image narrow(31, 112, 1);
  narrow.mutableData()[50 * narrow.stride() + 15] = 200;
  EXPECT_EQ(FaceEmbedder::computeAlignedFaceSharpness(narrow), 0);
  EXPECT_EQ(FaceEmbedder::computeAlignedFaceSharpness(Image{}), 0);
}

// ---------------------------------------------------------------- five points

using vision::FaceLandmarkRegion;
using vision::FaceObservation;
using vision::VisionPoint;

// A 1000 x 800 photo; the face box is 0.2 x 0.25 of it from (0.4, 0.5) bottom-left, so box
// fraction (fx, fy) is photo pixel (400 + 200 fx, 800 - (400 + 200 fy)).
constexpr double kW = 1000, kH = 800;
const vision::VisionRect kBox{0.4, 0.5, 0.2, 0.25};
FacePoint px(double fx, double fy) { return {(0.4 + fx * 0.2) * kW, (1 - (0.5 + fy * 0.25)) * kH}; }

FaceLandmarkRegion region(std::vector<VisionPoint> points) { return FaceLandmarkRegion{std::move(points)}; }

void expectPoint(const FacePoint& got, const FacePoint& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-9) << what;
  EXPECT_NEAR(got.y, want.y, 1e-9) << what;
}

TEST(FivePoints, FromLandmarksOrderedByTheImage) {
  FaceObservation face = FaceObservation::fromBoundingBox(kBox);
  vision::FaceLandmarks marks;
  // The subject's left eye is on the image's right.
  marks.leftPupil = region({{0.7, 0.6}});
  marks.rightPupil = region({{0.3, 0.64}});
  marks.leftEye = region({{0.0, 0.0}});  // pupils win over contours
  marks.noseCrest = region({{0.5, 0.6}, {0.52, 0.45}, {0.48, 0.40}, {0.55, 0.40}});
  marks.nose = region({{0.0, 0.0}});
  // A mouth tilted with the eyes: the corners are the extremes along the eye axis.
  marks.outerLips = region({{0.5, 0.25}, {0.35, 0.24}, {0.45, 0.2}, {0.66, 0.2}, {0.55, 0.27}});
  face.landmarks = marks;
  const auto p = FaceEmbedder::extractFivePointsTopLeft(face, nullptr, kW, kH);
  expectPoint(p[0], px(0.3, 0.64), "eye A: the right pupil, on the image's left");
  expectPoint(p[1], px(0.7, 0.6), "eye B");
  expectPoint(p[2], px(0.48, 0.40), "nose: the lowest crest point, the first of a tie");
  expectPoint(p[3], px(0.35, 0.24), "mouth corner on the left");
  expectPoint(p[4], px(0.66, 0.2), "mouth corner on the right");
}

TEST(FivePoints, FallbacksInTheirOrder) {
  {
    SCOPED_TRACE("eye contours, nose outline, too few lip points");
    FaceObservation face = FaceObservation::fromBoundingBox(kBox);
    vision::FaceLandmarks marks;
    marks.leftEye = region({{0.6, 0.6}, {0.8, 0.62}});
    marks.rightEye = region({{0.2, 0.6}, {0.4, 0.6}, {0.3, 0.66}});
    // Sorted by photo y (downwards) the nose points are 0.5, 0.4, 0.35, 0.3: position 2 is 0.35.
    marks.nose = region({{0.4, 0.4}, {0.5, 0.3}, {0.6, 0.5}, {0.5, 0.35}});
    marks.outerLips = region({{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.1}});
    face.landmarks = marks;
    const auto p = FaceEmbedder::extractFivePointsTopLeft(face, nullptr, kW, kH);
    expectPoint(p[0], px(0.3, 0.62), "mean of the right eye contour");
    expectPoint(p[1], px(0.7, 0.61), "mean of the left eye contour");
    expectPoint(p[2], {px(0.5, 0).x, px(0, 0.35).y}, "mean x, median y of the nose");
    expectPoint(p[3], px(0.34, 0.22), "box mouth");
    expectPoint(p[4], px(0.66, 0.22), "box mouth");
  }
  {
    SCOPED_TRACE("no landmarks: Core Image eyes, else box points");
    const FaceObservation face = FaceObservation::fromBoundingBox(kBox);
    vision::CoreImageFace ci;
    ci.leftEyePosition = VisionPoint{540, 510};  // pixels, origin bottom-left
    const auto p = FaceEmbedder::extractFivePointsTopLeft(face, &ci, kW, kH);
    // The right eye's box point (538) lies left of the Core Image left eye (540).
    expectPoint(p[0], px(0.69, 0.63), "no right eye from Core Image: its box point");
    expectPoint(p[1], {540, 800 - 510}, "Core Image left eye");
    expectPoint(p[2], px(0.5, 0.42), "box nose");
    const auto q = FaceEmbedder::extractFivePointsTopLeft(face, nullptr, kW, kH);
    expectPoint(q[0], px(0.31, 0.63), "box eye");
    expectPoint(q[1], px(0.69, 0.63), "box eye");
    expectPoint(q[3], px(0.34, 0.22), "box mouth");
  }
}

// ---------------------------------------------------------------- reading order

TEST(ReadingOrder, RowsByTopEdgeThenLeftToRight) {
  struct Item {
    const char* name;
    NormalizedFaceBox box;
  };
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string order;
  };
  const auto item = [](const char* name, double x, double y, double h) { return Item{name, {x, y, 0.1, h}}; };
  const Case cases[] = {
      {"less than 0.6 x the height lower: one row, left first", {item("A", 0.6, 0.30, 0.1), item("B", 0.2, 0.35, 0.1)},
       "BA"},
      {"the right one slightly higher stays right", {item("A", 0.2, 0.32, 0.1), item("B", 0.6, 0.30, 0.1)}, "AB"},
      {"lower by more than 0.6 x the height: a new row", {item("A", 0.6, 0.30, 0.1), item("B", 0.2, 0.37, 0.1)},
       "AB"},
      {"the taller of the two sets the gap", {item("A", 0.6, 0.10, 0.05), item("B", 0.2, 0.20, 0.2)}, "BA"},
      {"rows are measured from their first face", {item("A", 0.5, 0.10, 0.1), item("B", 0.3, 0.15, 0.1),
                                                   item("C", 0.1, 0.20, 0.1)},
       "BAC"},
      {"equal positions keep their order", {item("A", 0.3, 0.2, 0.1), item("B", 0.3, 0.2, 0.1), item("C", 0.1, 0.6, 0.1)},
       "ABC"},
      {"two rows of two", {item("A", 0.7, 0.52, 0.1), item("B", 0.6, 0.10, 0.1), item("C", 0.1, 0.50, 0.1),
                           item("D", 0.2, 0.12, 0.1)},
       "DBCA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sorted = FaceEmbedder::sortRowMajor(c.items, [](const Item& i) { return i.box; });
    std::string order;
    for (const auto& i : sorted) order += i.name;
    EXPECT_EQ(order, c.order);
  }
}

}  // namespace
}  // namespace veltrim
