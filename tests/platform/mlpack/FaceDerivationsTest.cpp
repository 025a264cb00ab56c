// What the pack derives from learned landmarks: eyelid gaps and eye-open probabilities, the iris
// network's crops and their way back into the mesh, blend shapes measured on a mesh, and the
// expression scores.
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "platform/mlpack/EyelidGap.h"
#include "platform/mlpack/ExpressionScores.h"
#include "platform/mlpack/MeshBlendshapes.h"

namespace veltrim::mlpack {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The mesh's lid points in the iris network's order: outer corner, lower lid, inner corner, upper lid.
constexpr std::array<int, 16> kRightLids{33, 7, 163, 144, 145, 153, 154, 155, 133, 246, 161, 160, 159, 158, 157, 173};
constexpr std::array<int, 16> kLeftLids{263, 249, 390, 373, 374, 380, 381, 382, 362, 466, 388, 387, 386, 385, 384, 398};

// An eye contour in the network's order: lids on an ellipse of half height `h` between the corners.
std::array<float, 16 * 3> lidContour(float outerX, float innerX, float y, float h) {
  std::array<float, 16 * 3> c{};
  for (int i = 0; i < 16; ++i) {
    const int t = i <= 8 ? i : i - 8;
    const float x = outerX + (innerX - outerX) * t / 8.f;
    const float s = static_cast<float>(std::sin(kPi * t / 8));
    c[i * 3] = x;
    c[i * 3 + 1] = i <= 8 ? y + h * s : y - h * s;
  }
  return c;
}

// A face of 256 pixels, eyes and mouth placed by hand: eye gaps, iris offsets (in half eye widths,
// towards the nose), mouth corner lift (mouth widths), mouth width (face widths), lip gap (face heights).
struct Face {
  double rightGap = 0.4, leftGap = 0.4;
  double rightIrisIn = 0, leftIrisIn = 0;
  double cornerLift = 0, mouthWidth = 0.4, lipGap = 0.01;

  std::vector<MeshPoint> mesh(double rollDegrees = 0) const {
    std::vector<MeshPoint> m(kRefinedMeshPoints);
    auto put = [&](int i, double x, double y) { m[i] = {static_cast<float>(x), static_cast<float>(y), 0.f}; };
    auto eye = [&](const std::array<int, 16>& lids, double outer, double inner, double gap, int iris, double irisIn) {
      const auto c = lidContour(static_cast<float>(outer), static_cast<float>(inner), 100.f,
                                static_cast<float>(gap * std::abs(inner - outer) / 2 / std::sin(kPi * 4 / 8)));
      for (int i = 0; i < 16; ++i) put(lids[i], c[i * 3], c[i * 3 + 1]);
      put(iris, (outer + inner) / 2 + irisIn * (inner - outer) / 2, 100);
    };
    eye(kRightLids, 80, 110, rightGap, 468, rightIrisIn);
    eye(kLeftLids, 176, 146, leftGap, 473, leftIrisIn);
    put(234, 60, 130);
    put(454, 196, 130);  // face 136 wide
    put(10, 128, 40);
    put(152, 128, 230);  // and 190 high
    const double half = mouthWidth * 136 / 2;
    const double lift = cornerLift * 2 * half;
    put(61, 128 - half, 180 - lift);
    put(291, 128 + half, 180 - lift);
    put(78, 128 - half * 0.8, 180);
    put(308, 128 + half * 0.8, 180);
    const double gap = lipGap * 190 / 2;
    for (auto [up, low] : {std::pair{13, 14}, std::pair{82, 87}, std::pair{312, 317}}) {
      put(up, 128, 180 - gap);
      put(low, 128, 180 + gap);
    }
    if (rollDegrees != 0) {
      const double a = rollDegrees * kPi / 180;
      for (auto& p : m) {
        const double x = p.x - 128, y = p.y - 128;
        p.x = static_cast<float>(128 + x * std::cos(a) - y * std::sin(a));
        p.y = static_cast<float>(128 + x * std::sin(a) + y * std::cos(a));
      }
    }
    return m;
  }
};

enum { blinkL = 9, blinkR = 10, downL = 11, inL = 13, inR = 14, outL = 15, outR = 16, squintL = 19,
       jaw = 25, frownL = 30, funnel = 32, pucker = 38, smileL = 44, smileR = 45 };

TEST(EyelidGap, RatioOfTheMiddleLidGapsAndItsProbability) {
  const auto open = lidContour(0, 40, 20, 8);
  const double expected = 2 * 8 * (std::sin(kPi * 3 / 8) * 2 + 1) / 3 / 40;
  EXPECT_NEAR(eyelidGapRatio(open.data()), expected, 1e-5);
  EXPECT_EQ(eyelidGapRatio(lidContour(5, 5, 20, 8).data()), 0);  // corners on top of each other
  EXPECT_GT(eyeOpenProbability(0.38), 0.95);
  EXPECT_LT(eyeOpenProbability(0.12), 0.1);
  EXPECT_NEAR(eyeOpenProbability(0.22), 0.5, 1e-9);
  EXPECT_EQ(eyeOpenProbability(std::nan("")), 0);
}

TEST(EyelidGap, IrisInputShrinksTheCropToTheNetworksEyeSpanAndContinuesItsEdges) {
  // A 40 x 24 crop whose eye spans 1/1.25 of the width: the eye must span 1/2.3 of 64 pixels.
  cv::Mat crop(24, 40, CV_8UC3, cv::Scalar(200, 150, 100));
  cv::rectangle(crop, cv::Rect(4, 10, 32, 4), cv::Scalar(20, 20, 20), cv::FILLED);  // the eye: 32 of 40
  const cv::Mat input = irisInputFromEyeCrop(crop, 1 / 1.25);
  ASSERT_EQ(input.size(), cv::Size(kIrisInputSize, kIrisInputSize));
  ASSERT_EQ(input.type(), CV_8UC3);
  int dark = 0;
  for (int x = 0; x < 64; ++x) dark += input.at<cv::Vec3b>(32, x)[0] < 100;
  EXPECT_NEAR(dark, 64 / 2.3, 2);
  EXPECT_EQ(input.at<cv::Vec3b>(0, 0), cv::Vec3b(200, 150, 100));  // an edge pixel continued, not black
}

TEST(MeshRefinement, IrisPointsReturnToWhereTheyWereCroppedFromForBothEyes) {
  const Face face;
  for (bool left : {false, true}) {
    SCOPED_TRACE(left ? "left eye" : "right eye");
    std::vector<MeshPoint> mesh = face.mesh(20);
    const EyeRegion region = irisRegion(mesh, left);
    EXPECT_EQ(region.mirrored, left);
    EXPECT_NEAR(region.side, 2.3 * 30, 1e-3);
    // Put every lid point through the crop's transform, then back through refineEye.
    const auto& lids = left ? kLeftLids : kRightLids;
    std::vector<cv::Point2f> original, cropped;
    for (int i : lids) original.emplace_back(mesh[i].x, mesh[i].y);
    cv::transform(original, cropped, region.toInput(64));
    std::vector<float> output(kIrisOutputValues, 32.f);
    for (int i = 0; i < 16; ++i) {
      output[i * 3] = cropped[i].x;
      output[i * 3 + 1] = cropped[i].y;
    }
    EXPECT_LT(cropped[0].x, cropped[8].x) << "both eyes look like right eyes: the outer corner on the left";
    std::vector<MeshPoint> refined = mesh;
    refineEye(refined, output.data(), region, left, 64);
    for (int i = 0; i < 16; ++i) {
      EXPECT_NEAR(refined[lids[i]].x, original[i].x, 1e-3);
      EXPECT_NEAR(refined[lids[i]].y, original[i].y, 1e-3);
    }
    const MeshPoint iris = refined[left ? 473 : 468];  // the input's centre is the region's centre
    EXPECT_NEAR(iris.x, region.centerX, 1e-3);
    EXPECT_NEAR(iris.y, region.centerY, 1e-3);
  }
}

TEST(MeshBlendshapes, EachMeasureMovesItsOwnShapesOnItsOwnSide) {
  struct Case {
    const char* name;
    Face face;
    std::vector<int> raised;  // shapes that must be at least 0.4; all others read by the system stay below 0.1
  };
  Face closedLeft;
  closedLeft.leftGap = 0.1;
  Face rightLooksIn;
  rightLooksIn.rightIrisIn = 0.4;
  Face bothLookRight;  // the right eye towards the nose, the left one away from it
  bothLookRight.rightIrisIn = 0.45;
  bothLookRight.leftIrisIn = -0.45;
  Face smile;
  smile.cornerLift = 0.15;
  smile.mouthWidth = 0.48;
  Face frown;
  frown.cornerLift = -0.12;
  Face open;
  open.lipGap = 0.2;
  Face pucker_;
  pucker_.mouthWidth = 0.28;
  Face funnel_ = pucker_;
  funnel_.lipGap = 0.08;
  const std::vector<int> read{blinkL, blinkR, downL, inL, inR, outL, outR, squintL, jaw, frownL, funnel, pucker,
                              smileL, smileR};
  for (const Case& c : {Case{"neutral", Face{}, {}}, Case{"left eye closed", closedLeft, {blinkL, squintL}},
                        Case{"right eye looks in", rightLooksIn, {inR}}, Case{"look right", bothLookRight, {inR, outL}},
                        Case{"smile", smile, {smileL, smileR}}, Case{"frown", frown, {frownL}},
                        Case{"open mouth", open, {jaw}}, Case{"pucker", pucker_, {pucker}},
                        Case{"funnel", funnel_, {funnel}}}) {
    SCOPED_TRACE(c.name);
    const auto b = blendshapesFromMesh(c.face.mesh());
    for (int s : read) {
      const bool raised = std::find(c.raised.begin(), c.raised.end(), s) != c.raised.end();
      if (raised) {
        EXPECT_GE(b[s], 0.4f) << "shape " << s;
      } else {
        EXPECT_LT(b[s], 0.1f) << "shape " << s;
      }
    }
    for (float v : b) {
      EXPECT_GE(v, 0.f);
      EXPECT_LE(v, 1.f);
    }
  }
}

TEST(MeshBlendshapes, DoNotDependOnTheFacesRollAndNeedTheWholeMesh) {
  Face face;
  face.cornerLift = 0.1;
  face.rightIrisIn = 0.3;
  face.leftGap = 0.2;
  const auto upright = blendshapesFromMesh(face.mesh());
  const auto rolled = blendshapesFromMesh(face.mesh(25));
  for (int i = 0; i < kBlendshapes; ++i) EXPECT_NEAR(upright[i], rolled[i], 1e-4) << "shape " << i;
  auto shortMesh = face.mesh();
  shortMesh.resize(kMeshPoints);
  const auto none = blendshapesFromMesh(shortMesh);
  EXPECT_EQ(std::accumulate(none.begin(), none.end(), 0.f), 0.f);
}

// The whole mesh turned as a rigid head about its centre (128, 128, depth 0), in the mesh's frame
// (x right, y down, z away): first lowered (the chin back) by `pitch`, then turned towards the
// image's right by `yaw` (the subject's left side away), then rolled counter-clockwise as viewed.
std::vector<MeshPoint> turned(std::vector<MeshPoint> m, double yaw, double pitch = 0, double roll = 0) {
  for (MeshPoint& p : m) {
    double x = p.x - 128, y = p.y - 128, z = p.z;
    const double y1 = y * std::cos(pitch) - z * std::sin(pitch), z1 = y * std::sin(pitch) + z * std::cos(pitch);
    const double x2 = x * std::cos(yaw) - z1 * std::sin(yaw), z2 = x * std::sin(yaw) + z1 * std::cos(yaw);
    x = x2 * std::cos(roll) + y1 * std::sin(roll);
    y = -x2 * std::sin(roll) + y1 * std::cos(roll);
    p = {static_cast<float>(128 + x), static_cast<float>(128 + y), static_cast<float>(z2)};
  }
  return m;
}

TEST(MeshHead, AxesGiveTheTurnWhateverTheRollAndLowering) {
  const auto face = Face{}.mesh();
  for (double yaw : {-0.8, -0.3, 0.0, 0.4, 0.9}) {
    for (double roll : {-0.21, 0.0, 0.21}) {
      for (double pitch : {-0.2, 0.0, 0.3}) {
        SCOPED_TRACE(::testing::Message() << "yaw " << yaw << " roll " << roll << " pitch " << pitch);
        const auto axes = headAxes(turned(face, yaw, pitch, roll));
        ASSERT_TRUE(axes);
        EXPECT_NEAR(std::asin(axes->across[2]), yaw, 1e-4);
        EXPECT_NEAR(std::atan2(-axes->across[1], axes->across[0]), roll, 1e-4);
        EXPECT_NEAR(axes->down[2], std::sin(pitch) * std::cos(yaw), 1e-4);  // the chin's depth
        EXPECT_NEAR(axes->back.dot(axes->across), 0, 1e-9);
      }
    }
  }
  EXPECT_FALSE(headAxes(std::vector<MeshPoint>(kRefinedMeshPoints)));  // collapsed
}

TEST(MeshBlendshapes, SmileCountsOnlyOnAHeadSeenFromTheFront) {
  Face smile;
  smile.cornerLift = 0.15;
  smile.mouthWidth = 0.48;
  struct Case {
    const char* name;
    double yaw, pitch;
    bool counts;
  };
  for (const Case& c : {Case{"frontal", 0, 0, true}, Case{"a little lowered and turned", 0.3, 0.2, true},
                        Case{"lowered", 0, 0.5, false}, Case{"near profile", 0.8, 0, false},
                        Case{"near profile the other way", -0.8, 0, false}}) {
    SCOPED_TRACE(c.name);
    const auto b = blendshapesFromMesh(turned(smile.mesh(), c.yaw, c.pitch));
    if (c.counts) {
      EXPECT_GE(b[smileL] + b[smileR], 0.6f);
    } else {
      EXPECT_EQ(b[smileL] + b[smileR], 0.f);
    }
  }
}

TEST(ExpressionScores, SoftmaxOfTheLogitsGivesBackTheProbabilitiesInTheFolderOrder) {
  // angry, disgust, fear, happy, sad, surprise, neutral
  const float p[7] = {0.05f, 0.0f, 0.1f, 0.6f, 0.05f, 0.15f, 0.05f};
  const auto s = expressionScores(p);
  double m = s[0];
  for (int i = 0; i < 8; ++i) m = std::max(m, static_cast<double>(s[i]));
  double sum = 0;
  std::array<double, 8> e{};
  for (int i = 0; i < 8; ++i) sum += e[i] = std::exp(s[i] - m);
  // anger, contempt, disgust, fear, happiness, neutral, sadness, surprise
  const double expected[8] = {0.05, 0, 0, 0.1, 0.6, 0.05, 0.05, 0.15};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(e[i] / sum, expected[i], 1e-6) << "class " << i;
  EXPECT_NEAR(s[8], 0.6 - 0.2, 1e-6);
  EXPECT_EQ(s[9], 0.f);
}

}  // namespace
}  // namespace veltrim::mlpack
