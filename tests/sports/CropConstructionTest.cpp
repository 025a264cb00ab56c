// The two crop constructors of the crop-style learner, on hand-checked geometry.
#include <gtest/gtest.h>

#include <string>

#include "sports/CropStyleLearner.h"

namespace veltrim {
namespace {

constexpr double kTolerance = 1e-9;

void expectRect(const NormalizedRect& actual, const NormalizedRect& expected) {
  EXPECT_NEAR(actual.left, expected.left, kTolerance);
  EXPECT_NEAR(actual.top, expected.top, kTolerance);
  EXPECT_NEAR(actual.right, expected.right, kTolerance);
  EXPECT_NEAR(actual.bottom, expected.bottom, kTolerance);
}

// ---- base crop --------------------------------------------------------------------------------

struct BaseCase {
  const char* name;
  double imageAspect, targetAspect;
  NormalizedRect subject, required;
  double fill, headroom, footroom, facing, lead, minScale;
  bool wide;
  NormalizedRect expected;
};

class BaseCropTest : public ::testing::TestWithParam<BaseCase> {};

TEST_P(BaseCropTest, PlacesTheCropAsHandChecked) {
  const BaseCase& c = GetParam();
  expectRect(CropStyleLearner::buildBaseCrop(c.imageAspect, c.targetAspect, c.subject, c.required, c.fill,
                                             c.headroom, c.footroom, c.facing, c.lead, c.minScale, c.wide),
             c.expected);
}

// A subject 0.2 x 0.4 at (0.4, 0.3); fill 0.5 makes the crop 0.8 high, 0.4 of it free.
constexpr NormalizedRect kStanding{0.4, 0.3, 0.6, 0.7};

INSTANTIATE_TEST_SUITE_P(
    Cases, BaseCropTest,
    ::testing::Values(
        // r = 0.5 of the slack is asked, but an ordinary style caps the headroom at h x 0.1 within
        // 0.42..0.6 of the slack: the margin is 0.42 x 0.4, not 0.5 x 0.4.
        BaseCase{"ordinaryMarginAtItsLowerBound", 1.5, 1.5, kStanding, kStanding, 0.5, 0.1, 0.1, 0, 0, 0.3, false,
                 {0.1, 0.3 - 0.168, 0.9, 0.3 - 0.168 + 0.8}},
        // A wide style takes the headroom share as asked (0.22..0.88 of the slack).
        BaseCase{"wideMarginAsAsked", 1.5, 1.5, kStanding, kStanding, 0.5, 0.1, 0.1, 0, 0, 0.3, true,
                 {0.1, 0.1, 0.9, 0.9}},
        // Lead room moves the crop by lead x width towards the facing side, not at all below 0.15
        // or in a wide style.
        BaseCase{"leadTowardsTheRight", 1.5, 1.5, kStanding, kStanding, 0.5, 0.1, 0.1, 0.5, 0.1, 0.3, false,
                 {0.18, 0.132, 0.98, 0.932}},
        BaseCase{"leadTowardsTheLeft", 1.5, 1.5, kStanding, kStanding, 0.5, 0.1, 0.1, -0.5, 0.1, 0.3, false,
                 {0.02, 0.132, 0.82, 0.932}},
        BaseCase{"facingTheCameraNoLead", 1.5, 1.5, kStanding, kStanding, 0.5, 0.1, 0.1, 0.149, 0.1, 0.3, false,
                 {0.1, 0.132, 0.9, 0.932}},
        BaseCase{"wideStyleNoLead", 1.5, 1.5, kStanding, kStanding, 0.5, 0.1, 0.1, 0.5, 0.1, 0.3, true,
                 {0.1, 0.1, 0.9, 0.9}},
        // Too tight a fill for the image: both sides shrink until the height is 1 (w = 1.6 / 1.5
        // before the fit), and the subject gets less headroom than asked.
        BaseCase{"fitToTheImage", 1.5, 1.0, {0.4, 0.1, 0.6, 0.9}, {0.4, 0.1, 0.6, 0.9}, 0.5, 0.1, 0.1, 0, 0, 0.3,
                 false, {0.5 - 1.0 / 3.0, 0, 0.5 + 1.0 / 3.0, 1}},
        // A required box lower than the subject-based crop pulls the crop down to its bottom.
        BaseCase{"requiredBoxBottomWins", 1.5, 1.5, {0.45, 0.2, 0.55, 0.4}, {0.45, 0.2, 0.55, 0.55}, 0.5, 0.1, 0.1,
                 0, 0, 0.3, false, {0.3, 0.15, 0.7, 0.55}},
        // The width floor: a crop narrower than 1.06 x the required width is widened, its height
        // following the aspect.
        BaseCase{"widthFloor", 1.0, 1.0, {0.3, 0.4, 0.7, 0.6}, {0.3, 0.4, 0.7, 0.6}, 0.5, 0.1, 0.1, 0, 0, 0.3, false,
                 {0.288, 0.4 - 0.42 * 0.224, 0.712, 0.4 - 0.42 * 0.224 + 0.424}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BaseCropTest, MinimumScaleSetsTheLargerSideOfATinySubject) {
  const NormalizedRect tiny{0.5, 0.5, 0.52, 0.52};
  struct Case {
    double minScale, largerSide;
  };
  for (const Case c : {Case{0.5, 0.5}, Case{0.1, 0.2}, Case{0.2, 0.2}, Case{0.95, 0.95}, Case{0.99, 0.95}}) {
    SCOPED_TRACE("minCropScale " + std::to_string(c.minScale));
    const NormalizedRect crop =
        CropStyleLearner::buildBaseCrop(1.5, 1.5, tiny, tiny, 0.5, 0.1, 0.1, 0, 0, c.minScale, false);
    EXPECT_NEAR(crop.width(), c.largerSide, kTolerance);
    EXPECT_NEAR(crop.height(), c.largerSide, kTolerance);
    EXPECT_LE(crop.left, tiny.left);
    EXPECT_GE(crop.right, tiny.right);
  }
}

// ---- backdrop crop ----------------------------------------------------------------------------

struct BackdropCase {
  const char* name;
  double imageAspect, targetAspect;
  NormalizedRect backdrop, subject, required;
  double footroom, minScale;
  NormalizedRect expected;
};

class BackdropCropTest : public ::testing::TestWithParam<BackdropCase> {};

TEST_P(BackdropCropTest, FramesTheBackdropAsHandChecked) {
  const BackdropCase& c = GetParam();
  expectRect(CropStyleLearner::buildBackdropCrop(c.imageAspect, c.targetAspect, c.backdrop, c.subject, c.required,
                                                 c.footroom, c.minScale),
             c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackdropCropTest,
    ::testing::Values(
        // The backdrop grows 0.056 upwards (top 0.044); the bottom line is the subject's feet
        // plus 0.084; the crop spans 0.94 and is centred 3 : 1 between backdrop and subject.
        BackdropCase{"ordinary", 1.5, 1.5, {0.2, 0.1, 0.8, 0.7}, {0.35, 0.3, 0.65, 0.9}, {0.33, 0.27, 0.67, 0.95},
                     0.1, 0.3, {0.03, 0.044, 0.97, 0.984}},
        BackdropCase{"topNotWidenedAt0005", 1.5, 1.5, {0.2, 0.005, 0.8, 0.7}, {0.35, 0.3, 0.65, 0.9},
                     {0.33, 0.27, 0.67, 0.95}, 0.1, 0.3, {0.0105, 0.005, 0.9895, 0.984}},
        BackdropCase{"topNotWidenedAt0", 1.5, 1.5, {0.2, 0.0, 0.8, 0.7}, {0.35, 0.3, 0.65, 0.9},
                     {0.33, 0.27, 0.67, 0.95}, 0.1, 0.3, {0.008, 0.0, 0.992, 0.984}},
        // A crop narrower than the widened backdrop stays inside it: with the backdrop's right
        // edge at 0.99 it is not widened and the crop ends at 0.99; at 0.98 it grows to 1.
        BackdropCase{"rightNotWidenedAt099", 1.5, 1.05, {0.6, 0.1, 0.99, 0.6}, {0.85, 0.3, 0.95, 0.55},
                     {0.85, 0.3, 0.95, 0.55}, 0.1, 0.3, {0.99 - 0.4312, 0.044, 0.99, 0.66}},
        BackdropCase{"rightWidenedAt098", 1.5, 1.05, {0.6, 0.1, 0.98, 0.6}, {0.85, 0.3, 0.95, 0.55},
                     {0.85, 0.3, 0.95, 0.55}, 0.1, 0.3, {1 - 0.4312, 0.044, 1, 0.66}},
        BackdropCase{"leftNotWidenedBelow002", 1.5, 1.05, {0.01, 0.1, 0.4, 0.6}, {0.05, 0.3, 0.15, 0.55},
                     {0.05, 0.3, 0.15, 0.55}, 0.1, 0.3, {0.01, 0.044, 0.01 + 0.4312, 0.66}},
        BackdropCase{"leftWidenedAt002", 1.5, 1.05, {0.02, 0.1, 0.4, 0.6}, {0.05, 0.3, 0.15, 0.55},
                     {0.05, 0.3, 0.15, 0.55}, 0.1, 0.3, {0, 0.044, 0.4312, 0.66}},
        // The group is wider than 0.96 of the widened backdrop (0.6 against 0.96 x 0.544): the
        // crop is centred 0.3 : 0.7 towards the group ...
        BackdropCase{"groupWiderCentresOnTheGroup", 1.5, 1.5, {0.3, 0.2, 0.7, 0.6}, {0.12, 0.32, 0.68, 0.76},
                     {0.1, 0.3, 0.7, 0.8}, 0.1, 0.3, {0.08, 0.144, 0.78, 0.844}},
        // ... while a group of 0.5 is framed 0.75 : 0.25 on the backdrop.
        BackdropCase{"groupNarrowerCentresOnTheBackdrop", 1.5, 1.5, {0.3, 0.2, 0.7, 0.6}, {0.22, 0.32, 0.68, 0.76},
                     {0.2, 0.3, 0.7, 0.8}, 0.1, 0.3, {0.1375, 0.144, 0.8375, 0.844}},
        // ... and its width needs 1.08 x the group's width, not 1.04: the crop is 0.648 high.
        BackdropCase{"groupWiderGetsTheLargerFactor", 1.5, 1.5, {0.3, 0.2, 0.7, 0.4}, {0.12, 0.32, 0.68, 0.45},
                     {0.1, 0.3, 0.7, 0.5}, 0.1, 0.3, {0.1, 0.144, 0.748, 0.792}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltrim
