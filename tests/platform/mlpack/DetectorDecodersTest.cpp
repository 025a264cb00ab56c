// The decoders of the pack's detectors on hand-made network outputs: where each value is read,
// the thresholds, the suppression and the cell-to-input geometry.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mlpack/BlazeFaceDecoder.h"
#include "platform/mlpack/Box.h"
#include "platform/mlpack/CenterNetDecoder.h"
#include "platform/mlpack/MoveNetDecoder.h"

namespace veltrim::mlpack {
namespace {

constexpr float kTol = 1e-5f;

// A CenterNet output on a small grid, channels first, to be filled cell by cell.
struct CenterNetOutput {
  CenterNetLayout layout{3, 16, 8, 4};  // 3 classes, 16 x 8 cells of 4 pixels: a 64 x 32 input
  std::vector<float> heat = std::vector<float>(3 * 16 * 8, 0.f);
  std::vector<float> extent = std::vector<float>(4 * 16 * 8, 0.f);

  void put(int c, int x, int y, float score, float l, float t, float r, float b) {
    const int plane = layout.gridWidth * layout.gridHeight;
    const int cell = y * layout.gridWidth + x;
    heat[c * plane + cell] = score;
    const float e[4] = {l, t, r, b};
    for (int k = 0; k < 4; ++k) extent[k * plane + cell] = e[k];
  }
  std::vector<CenterNetDetection> decode(float minScore = 0.3f, float maxIoU = 0.45f, int max = 100) const {
    return decodeCenterNet(heat.data(), extent.data(), layout, minScore, maxIoU, max);
  }
};

TEST(CenterNetDecoder, PeakCellGivesItsClassScoreAndBoxInInputFractions) {
  CenterNetOutput out;
  out.put(2, 5, 3, 0.8f, 4, 2, 8, 6);  // cell point (20, 12) in input pixels
  out.put(2, 6, 3, 0.5f, 1, 1, 1, 1);  // a weaker neighbour is no peak
  const auto found = out.decode();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].classId, 2);
  EXPECT_FLOAT_EQ(found[0].score, 0.8f);
  EXPECT_NEAR(found[0].box.left, 16.f / 64, kTol);
  EXPECT_NEAR(found[0].box.top, 10.f / 32, kTol);
  EXPECT_NEAR(found[0].box.right, 28.f / 64, kTol);
  EXPECT_NEAR(found[0].box.bottom, 18.f / 32, kTol);
}

TEST(CenterNetDecoder, ThresholdCapAndSuppressionWithinAClassOnly) {
  struct Case {
    const char* name;
    float minScore;
    int maxCandidates;
    std::size_t expected;
  };
  CenterNetOutput out;
  out.put(0, 2, 2, 0.9f, 20, 20, 20, 20);  // two people whose boxes overlap heavily
  out.put(0, 4, 2, 0.7f, 20, 20, 20, 20);
  out.put(1, 4, 2, 0.6f, 20, 20, 20, 20);  // another class at the same place stays
  out.put(0, 12, 5, 0.35f, 2, 2, 2, 2);
  for (const Case& c : {Case{"all", 0.3f, 100, 3}, Case{"threshold is inclusive", 0.35f, 100, 3},
                        Case{"above the weak one", 0.36f, 100, 2}, Case{"cap before suppression", 0.3f, 2, 1}}) {
    SCOPED_TRACE(c.name);
    const auto found = out.decode(c.minScore, 0.45f, c.maxCandidates);
    ASSERT_EQ(found.size(), c.expected);
    EXPECT_FLOAT_EQ(found[0].score, 0.9f);
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_GE(found[i - 1].score, found[i].score);
  }
  const auto found = out.decode();
  EXPECT_EQ(found[1].classId, 1);
}

TEST(CenterNetDecoder, EqualNeighboursAreBothPeaksAndOneSurvivesSuppression) {
  CenterNetOutput out;
  out.put(0, 3, 3, 0.6f, 8, 8, 8, 8);
  out.put(0, 4, 3, 0.6f, 8, 8, 8, 8);
  EXPECT_EQ(out.decode(0.3f, 0.45f, 100).size(), 1u);
  EXPECT_EQ(out.decode(0.3f, 0.99f, 100).size(), 2u);
}

// MoveNet heads on a 12 x 12 grid.
struct MoveNetOutput {
  static constexpr int g = 12;
  std::vector<float> heat = std::vector<float>(17 * g * g, 0.f);
  std::vector<float> center = std::vector<float>(g * g, 0.f);
  std::vector<float> regress = std::vector<float>(34 * g * g, 0.f);
  std::vector<float> offset = std::vector<float>(34 * g * g, 0.f);
  static int cell(int x, int y) { return y * g + x; }
  CocoPose decode() const { return decodeMoveNet(heat.data(), center.data(), regress.data(), offset.data(), g); }
};

TEST(MoveNetDecoder, JointNearestTheRegressedGuessWinsAndTakesItsOffset) {
  MoveNetOutput out;
  const int plane = MoveNetOutput::g * MoveNetOutput::g;
  out.center[MoveNetOutput::cell(6, 5)] = 0.9f;
  out.center[MoveNetOutput::cell(1, 1)] = 0.4f;
  // Joint 3 is regressed from the centre (6, 5) to (8, 2): dy -3, dx +2.
  out.regress[6 * plane + MoveNetOutput::cell(6, 5)] = -3;
  out.regress[7 * plane + MoveNetOutput::cell(6, 5)] = 2;
  // A slightly stronger response far from the guess loses to the one next to it.
  out.heat[3 * plane + MoveNetOutput::cell(0, 11)] = 0.9f;
  out.heat[3 * plane + MoveNetOutput::cell(8, 2)] = 0.7f;
  out.offset[6 * plane + MoveNetOutput::cell(8, 2)] = 0.25f;   // dy
  out.offset[7 * plane + MoveNetOutput::cell(8, 2)] = -0.5f;  // dx
  const CocoPose pose = out.decode();
  EXPECT_NEAR(pose[3].x, 7.5f / 12, kTol);
  EXPECT_NEAR(pose[3].y, 2.25f / 12, kTol);
  EXPECT_FLOAT_EQ(pose[3].score, 0.7f);
  EXPECT_FLOAT_EQ(pose[4].score, 0.f);
}

TEST(MoveNetDecoder, PoseCropIsASquareInPixelsAroundTheBox) {
  // A person box of 100 x 450 pixels in a 1000 x 500 image, centred at (500, 250).
  const Box crop = poseCropAround({0.45f, 0.05f, 0.55f, 0.95f}, 1000, 500, 1.25f);
  EXPECT_NEAR((crop.right - crop.left) * 1000, 562.5, 1e-3);
  EXPECT_NEAR((crop.bottom - crop.top) * 500, 562.5, 1e-3);
  EXPECT_NEAR((crop.left + crop.right) / 2, 0.5f, kTol);
  EXPECT_LT(crop.top, 0.f);  // may reach outside the image
}

// A weaker box around a face, twice its size, overlaps it at an IoU of only 0.25: with a cover
// limit it is the same face; a neighbour beside it is not.
TEST(Suppression, ABoxHoldingMostOfAnotherIsItsDuplicateUnderACoverLimit) {
  struct Item {
    float score;
    Box box;
  };
  const std::vector<Item> items{{0.9f, {10, 10, 20, 20}}, {0.65f, {5, 5, 25, 25}}, {0.8f, {17, 10, 27, 20}}};
  EXPECT_NEAR(iou(items[0].box, items[1].box), 0.25f, 1e-6);
  EXPECT_NEAR(cover(items[0].box, items[1].box), 1.f, 1e-6);
  EXPECT_NEAR(cover(items[0].box, items[2].box), 0.3f, 1e-6);
  EXPECT_EQ(cover(items[0].box, Box{30, 30, 40, 40}), 0.f);
  auto run = [&](float maxCover) {
    std::vector<float> kept;
    for (const Item& i : suppressOverlaps(
             items, 0.3f, 10, [](const Item& i) { return i.score; }, [](const Item& i) { return i.box; },
             [](const Item&) { return 0; }, maxCover))
      kept.push_back(i.score);
    return kept;
  };
  EXPECT_EQ(run(1.f), (std::vector<float>{0.9f, 0.8f, 0.65f}));
  EXPECT_EQ(run(0.7f), (std::vector<float>{0.9f, 0.8f}));
}

TEST(BlazeFaceDecoder, AnchorCellsKeypointsAndSuppression) {
  std::vector<float> fineScores(kBlazeFaceFineAnchors, -20.f), coarseScores(kBlazeFaceCoarseAnchors, -20.f);
  std::vector<float> fineBoxes(kBlazeFaceFineAnchors * kBlazeFaceValues, 0.f);
  std::vector<float> coarseBoxes(kBlazeFaceCoarseAnchors * kBlazeFaceValues, 0.f);
  // Fine grid cell (x 5, y 7), its second anchor: centre ((5.5)/16, (7.5)/16) of a 128 input.
  const int fine = (7 * 16 + 5) * 2 + 1;
  fineScores[fine] = 2.f;
  float* v = &fineBoxes[fine * kBlazeFaceValues];
  v[0] = 4;   // centre x + 4 px
  v[1] = -8;  // centre y - 8 px
  v[2] = 32;
  v[3] = 16;
  v[4] = -6;  // right eye
  v[5] = -10;
  // A weaker coarse anchor on the same face is suppressed.
  const int coarse = (3 * 8 + 2) * 6;  // cell (2, 3): centre (2.5/8, 3.5/8) = (5/16, 7/16)
  coarseScores[coarse] = 1.f;
  float* c = &coarseBoxes[coarse * kBlazeFaceValues];
  c[0] = 12;
  c[2] = 32;
  c[3] = 16;
  const auto faces = decodeBlazeFace(fineScores.data(), fineBoxes.data(), coarseScores.data(), coarseBoxes.data(), 128,
                                     0.5f, 0.3f);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_NEAR(faces[0].score, 1 / (1 + std::exp(-2.f)), kTol);
  const float cx = 5.5f / 16 + 4.f / 128;
  const float cy = 7.5f / 16 - 8.f / 128;
  EXPECT_NEAR(faces[0].box.left, cx - 16.f / 128, kTol);
  EXPECT_NEAR(faces[0].box.bottom, cy + 8.f / 128, kTol);
  EXPECT_NEAR(faces[0].keypoints[0].x, 5.5f / 16 - 6.f / 128, kTol);
  EXPECT_NEAR(faces[0].keypoints[0].y, 7.5f / 16 - 10.f / 128, kTol);
  EXPECT_EQ(decodeBlazeFace(fineScores.data(), fineBoxes.data(), coarseScores.data(), coarseBoxes.data(), 128, 0.5f,
                            0.99f)
                .size(),
            2u);
  EXPECT_TRUE(decodeBlazeFace(fineScores.data(), fineBoxes.data(), coarseScores.data(), coarseBoxes.data(), 128,
                              0.9f, 0.3f)
                  .empty());
}

}  // namespace
}  // namespace veltrim::mlpack
