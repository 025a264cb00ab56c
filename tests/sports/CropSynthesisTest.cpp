// The choice of the final crop: candidate aspects, overrides, the required box and the scoring.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sports/CropStyleLearner.h"

namespace veltrim {
namespace {

// Checks which crop CropStyleLearner::synthesizeCrop settles on, by describing a photo, a style
// and a configuration and measuring the rectangle that comes back. The tests pass these through
// one helper, synthesize, and compare the resulting aspect, height, position or clutter with
// values worked out by hand. Crops are fractions of the image, so shapes must be converted with
// the photo's aspect before they can be compared. The tests share constants and helpers but no
// mutable state, so they can run in any order.
constexpr double kTolerance = 1e-9;
constexpr double kPortrait = 2.0 / 3.0;

// Edge cleaning off: the refinement hands the base crop back, so the cases show this choice alone.
SportsCropConfig plainConfig(AspectRatioMode mode) {
  SportsCropConfig config;
  config.aspectRatioMode = mode;
  config.edgeClean.enabled = false;
  return config;
}

// The defaults give a style that the tests treat as ordinary. A fill of 0.5 or the name "Team
// Checkin" gets the wide treatment instead, so changing a default here can move many tests onto
// another path.
CropStyleProfile profileOf(double preferredAspect, double fill = 0.72, double headroom = 0.11,
                           const std::string& name = "Soccer") {
  CropStyleProfile p;
  p.name = name;
  p.preferredAspect = preferredAspect;
  p.fillHeight = fill;
  p.headroomRatio = headroom;
  return p;
}

// The default subject is 0.1 wide and 0.3 high in the middle of a 3:2 photo, well clear of the
// image edges.
struct Photo {
  double imageAspect = 1.5;
  NormalizedRect subject{0.45, 0.35, 0.55, 0.65};
  // These match the default subject's top and bottom but do not follow it. A test that moves the
  // subject must set them too, or switch off protectHead and protectFeet, or the old positions
  // still count towards the required box.
  double headTopY = 0.35, feetBottomY = 0.65, facing = 0;
  std::int64_t players = 1;
  std::vector<NormalizedRect> bystanders;
  std::optional<NormalizedRect> backdrop, overhead;
};

EdgeCleanlinessOptimizer::OptimizationResult synthesize(const Photo& photo, const CropStyleProfile& profile,
                                                        const SportsCropConfig& config) {
  return CropStyleLearner::synthesizeCrop(photo.imageAspect, photo.subject, photo.headTopY, photo.feetBottomY,
                                          photo.facing, photo.players, photo.bystanders, std::nullopt, profile, config,
                                          photo.backdrop, photo.overhead, std::nullopt);
}

// Width and height are fractions of different sides, so the photo's aspect has to come in: a crop
// of 0.5 by 0.5 in a 3:2 photo has the aspect 0.5 * 1.5 / 0.5 = 1.5, not 1.
double pixelAspect(const NormalizedRect& crop, double imageAspect) {
  return crop.width() * imageAspect / crop.height();
}

TEST(CropSynthesisTest, EachAspectModeGivesItsAspect) {
  struct Case {
    const char* name;
    AspectRatioMode mode;
    double preferredAspect, imageAspect, expected;
  };
  // In the fixed and original rows the profile prefers a different aspect from the expected one,
  // so the profile cannot supply the answer by accident. In the fromProfile rows the limits 0.45
  // and 2.2 apply before the turn: 3.0 on a portrait photo becomes 2.2 and then 1 / 2.2 = 0.4545,
  // whereas turning first would give 1 / 3 and end at 0.45.
  const std::vector<Case> cases = {
      {"fixed16x9OnAPortraitPhotoIsLandscape", AspectRatioMode::fixed16x9, 1.5, kPortrait, 16.0 / 9.0},
      {"fixed3x2", AspectRatioMode::fixed3x2, 1.0, 1.5, 1.5},
      {"fixed2x3", AspectRatioMode::fixed2x3, 1.5, 1.5, 2.0 / 3.0},
      {"fixed4x5", AspectRatioMode::fixed4x5, 1.5, 1.5, 0.8},
      {"fixed5x4", AspectRatioMode::fixed5x4, 1.5, kPortrait, 1.25},
      {"fixed1x1", AspectRatioMode::fixed1x1, 1.5, 1.5, 1.0},
      {"originalLandscape", AspectRatioMode::original, 1.0, 1.5, 1.5},
      {"originalPortrait", AspectRatioMode::original, 1.5, kPortrait, kPortrait},
      {"fromProfileTurnedOnAPortraitPhoto", AspectRatioMode::fromProfile, 1.5, kPortrait, kPortrait},
      {"fromProfileSquareStays", AspectRatioMode::fromProfile, 1.0, kPortrait, 1.0},
      {"fromProfileTooWideBecomes22", AspectRatioMode::fromProfile, 3.0, 1.5, 2.2},
      {"fromProfileTooWideOnAPortraitPhoto", AspectRatioMode::fromProfile, 3.0, kPortrait, 1 / 2.2},
      {"fromProfilePortraitStyleTurnedOnALandscapePhoto", AspectRatioMode::fromProfile, 0.8, 1.5, 1.25},
      {"fromProfileOnASquarePhotoIsNotTurned", AspectRatioMode::fromProfile, 1.5, 1.0, 1.5},
      {"fromProfileTooNarrowBecomes045", AspectRatioMode::fromProfile, 0.3, 1.0, 0.45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Photo photo;
    photo.imageAspect = c.imageAspect;
    const auto result = synthesize(photo, profileOf(c.preferredAspect), plainConfig(c.mode));
    EXPECT_NEAR(pixelAspect(result.bestCrop, c.imageAspect), c.expected, kTolerance);
  }
}

TEST(CropSynthesisTest, AutoOrientTriesPortraitFirstForAStandingPlayerAndKeepsItOnATie) {
  SportsCropConfig config = plainConfig(AspectRatioMode::autoOrient);
  config.tightnessOverride = 0.8;  // every candidate then meets the fill exactly: a three-way tie
  Photo standing;
  standing.subject = {0.45, 0.3, 0.55, 0.7};
  standing.headTopY = 0.3;
  standing.feetBottomY = 0.7;
  const auto tie = synthesize(standing, profileOf(1.5), config);
  // The first candidate must survive equal scores; replacing the best on a tie would let a later
  // aspect through. The height is 0.4 / 0.8 = 0.5.
  EXPECT_NEAR(pixelAspect(tie.bestCrop, 1.5), 0.8, kTolerance);
  EXPECT_NEAR(tie.bestCrop.height(), 0.5, kTolerance);

  // A broader player (aspect 0.84, still standing): the portrait crops must widen to hold the
  // required box and miss the fill, so the later 3:2 candidate wins outright.
  Photo broad = standing;
  // The fill of 0.8 asks for a height of 0.5 / 0.8 = 0.625. At 4:5 that is only about 0.333 wide,
  // leaving under 0.03 on each side of a subject 0.28 wide, while at 3:2 it is 0.625 wide.
  broad.subject = {0.36, 0.25, 0.64, 0.75};
  broad.headTopY = 0.25;
  broad.feetBottomY = 0.75;
  EXPECT_NEAR(pixelAspect(synthesize(broad, profileOf(1.5), config).bestCrop, 1.5), 1.5, kTolerance);
}

TEST(CropSynthesisTest, TightnessOverrideSetsTheFillWithinItsBounds) {
  struct Case {
    double override_, subjectHeight, cropHeight;
  };
  // The first two cases lie outside the bounds: 1.0 is lowered to 0.95, and 0.1 is raised to 0.2,
  // giving 0.1 / 0.2 = 0.5 instead of the full height. The last is used as it stands.
  for (const Case c : {Case{1.0, 0.5, 0.5 / 0.95}, Case{0.1, 0.1, 0.5}, Case{0.5, 0.2, 0.4}}) {
    SCOPED_TRACE("tightnessOverride " + std::to_string(c.override_));
    SportsCropConfig config = plainConfig(AspectRatioMode::fixed3x2);
    config.tightnessOverride = c.override_;
    config.protectHead = config.protectFeet = false;  // the required box is then the subject's height
    Photo photo;
    photo.subject = {0.45, 0.3, 0.55, 0.3 + c.subjectHeight};
    EXPECT_NEAR(synthesize(photo, profileOf(1.5), config).bestCrop.height(), c.cropHeight, kTolerance);
  }
}

TEST(CropSynthesisTest, SmallSingleSubjectIsFramedTighter) {
  struct Case {
    const char* name;
    double profileFill, preferredAspect;
    std::optional<double> tightness;
    std::int64_t players;
    double subjectHeight, fill;
  };
  // The first row qualifies, and each "not" row changes one condition of it, so a failure names
  // the condition that broke. Raised to 0.74, the crop is 0.4 / 0.74 = 0.541 high instead of 0.4 /
  // 0.65 = 0.615. The second row also shows that two players still qualify.
  const std::vector<Case> cases = {
      {"raisedTo074", 0.65, 1.5, std::nullopt, 1, 0.4, 0.74},
      {"profileFillAboveTheRuleCappedAt08", 0.9, 1.5, std::nullopt, 2, 0.4, 0.8},
      {"notWithAnOverride", 0.65, 1.5, 0.65, 1, 0.4, 0.65},
      {"notForThreePlayers", 0.65, 1.5, std::nullopt, 3, 0.4, 0.65},
      {"notForATallSubject", 0.65, 1.5, std::nullopt, 1, 0.61, 0.65},
      {"notForAPortraitStyle", 0.65, 1.19, std::nullopt, 1, 0.4, 0.65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixed mode keeps the crop at 3:2 in each row, so preferredAspect only affects whether
    // the style qualifies, not the shape measured.
    SportsCropConfig config = plainConfig(AspectRatioMode::fixed3x2);
    config.tightnessOverride = c.tightness;
    config.protectHead = config.protectFeet = false;
    Photo photo;
    photo.subject = {0.45, 0.3, 0.55, 0.3 + c.subjectHeight};
    photo.players = c.players;
    EXPECT_NEAR(synthesize(photo, profileOf(c.preferredAspect, c.profileFill), config).bestCrop.height(),
                c.subjectHeight / c.fill, kTolerance);
  }
}

TEST(CropSynthesisTest, HeadroomOverrideIsCappedOnlyInAnOrdinaryStyle) {
  // Wide (fill 0.5): a crop 0.4 high with 0.2 to spare; a headroom of 0.5 against a footroom of
  // 0.12 puts 0.5 / 0.62 of the spare room above the subject.
  SportsCropConfig wideConfig = plainConfig(AspectRatioMode::fixed1x1);
  wideConfig.headroomOverride = 0.5;
  wideConfig.protectHead = wideConfig.protectFeet = false;
  Photo group;
  group.imageAspect = 1.0;
  group.subject = {0.4, 0.4, 0.6, 0.6};
  const auto wide = synthesize(group, profileOf(1.0, 0.5), wideConfig);
  // This is about 0.239. A headroom capped at 0.35 would give 0.4 - 0.35 / 0.47 * 0.2 = 0.251, so
  // the check tells the two apart.
  EXPECT_NEAR(wide.bestCrop.top, 0.4 - 0.5 / 0.62 * 0.2, kTolerance);

  // Ordinary, fill 0.3: the crop is 2/3 high and the headroom 0.35 of it, not 0.5.
  SportsCropConfig ordinaryConfig = plainConfig(AspectRatioMode::fixed3x2);
  ordinaryConfig.headroomOverride = 0.5;
  // The low fill leaves enough spare height for the cap to show: the crop runs from about 0.067 to
  // 0.733, so no image edge shifts it.
  ordinaryConfig.tightnessOverride = 0.3;
  ordinaryConfig.protectHead = ordinaryConfig.protectFeet = false;
  Photo player;
  player.subject = {0.45, 0.3, 0.55, 0.5};
  const auto ordinary = synthesize(player, profileOf(1.5), ordinaryConfig);
  EXPECT_NEAR(ordinary.bestCrop.height(), 0.2 / 0.3, kTolerance);
  EXPECT_NEAR(ordinary.bestCrop.top, 0.3 - 0.35 * (0.2 / 0.3), kTolerance);
}

TEST(CropSynthesisTest, LeadRoomStrengthScalesThePredictedLead) {
  SportsCropConfig config = plainConfig(AspectRatioMode::fixed3x2);
  config.tightnessOverride = 0.5;
  Photo facingRight;
  facingRight.facing = 0.8;
  for (const double strength : {0.0, 1.0, 0.5}) {
    SCOPED_TRACE("leadRoomStrength " + std::to_string(strength));
    config.leadRoomStrength = strength;
    // The crop is 0.3 / 0.5 = 0.6 high and, at 3:2 in a 3:2 photo, also 0.6 wide. Full strength
    // moves its centre right by 0.08 * 0.6 = 0.048, which still leaves it inside the image.
    const NormalizedRect crop = synthesize(facingRight, profileOf(1.5), config).bestCrop;
    EXPECT_NEAR(crop.centerX() - facingRight.subject.centerX(), 0.08 * strength * crop.width(), kTolerance);
  }
}

TEST(CropSynthesisTest, ProtectedHeadAndFeetWidenTheRequiredBox) {
  Photo photo;
  photo.subject = {0.4, 0.4, 0.6, 0.8};
  photo.headTopY = 0.2;     // a raised arm or a jump: the head reaches above the subject box
  photo.feetBottomY = 0.9;  // the feet reach below it
  SportsCropConfig config = plainConfig(AspectRatioMode::fixed3x2);
  // The required box runs from 0.17 to 0.934, so it is 0.764 high. The fill alone would give a
  // crop of about 0.55, so the box has to override it.
  const NormalizedRect guarded = synthesize(photo, profileOf(1.5), config).bestCrop;
  EXPECT_LE(guarded.top, 0.2 - 0.03 + kTolerance);
  EXPECT_GE(guarded.bottom, 0.9 + 0.034 - kTolerance);

  config.protectHead = false;
  const NormalizedRect headFree = synthesize(photo, profileOf(1.5), config).bestCrop;
  EXPECT_GT(headFree.top, 0.2);
  EXPECT_GE(headFree.bottom, 0.9 + 0.034 - kTolerance);

  // The same config is reused, so head protection must come back on before the feet are released;
  // otherwise both would be free.
  config.protectHead = true;
  config.protectFeet = false;
  const NormalizedRect feetFree = synthesize(photo, profileOf(1.5), config).bestCrop;
  EXPECT_LE(feetFree.top, 0.2 - 0.03 + kTolerance);
  EXPECT_LT(feetFree.bottom, 0.9);
}

TEST(CropSynthesisTest, WideStyleHoldsTheProtectedOverheadBoxWithMargins) {
  // Fill and headroom equal the defaults, so the name alone makes this style wide.
  const CropStyleProfile checkin = profileOf(1.5, 0.72, 0.11, "Team Checkin");
  SportsCropConfig config = plainConfig(AspectRatioMode::fixed3x2);
  Photo photo;
  photo.subject = {0.4, 0.4, 0.6, 0.8};
  photo.headTopY = 0.4;
  photo.feetBottomY = 0.8;
  photo.overhead = NormalizedRect{0.3, 0.1, 0.7, 0.2};
  const NormalizedRect crop = synthesize(photo, checkin, config).bestCrop;
  EXPECT_LE(crop.top, 0.1 - 0.04 + kTolerance);
  EXPECT_LE(crop.left, 0.3 - 0.03 + kTolerance);
  EXPECT_GE(crop.right, 0.7 + 0.03 - kTolerance);

  // Near the image's corner the margins stop at the image.
  photo.overhead = NormalizedRect{0.01, 0.02, 0.5, 0.1};
  const NormalizedRect corner = synthesize(photo, checkin, config).bestCrop;
  // Both margins would pass the edge: 0.01 - 0.03 and 0.02 - 0.04 are each -0.02. The clamp gives
  // exactly 0, hence no tolerance.
  EXPECT_EQ(corner.left, 0.0);
  EXPECT_EQ(corner.top, 0.0);

  // An ordinary style ignores the overhead box.
  const NormalizedRect ordinary = synthesize(photo, profileOf(1.5), config).bestCrop;
  // The overhead box now ends at 0.1, so this crop lies entirely below it.
  EXPECT_GT(ordinary.top, 0.1);
}

TEST(CropSynthesisTest, OnlyOrdinaryStylesAreRefinedAndChargedForClutter) {
  Photo photo;
  photo.subject = {0.4, 0.3, 0.6, 0.7};
  photo.headTopY = 0.3;
  photo.feetBottomY = 0.7;
  photo.bystanders = {{0.0, 0.2, 0.5, 0.9}};  // reaches into every crop around the subject, cut by its edge
  SportsCropConfig config = plainConfig(AspectRatioMode::fixed3x2);
  // Clutter is still measured with edge cleaning off; only the search for a cleaner crop is
  // skipped.
  const auto ordinary = synthesize(photo, profileOf(1.5), config);
  EXPECT_GT(ordinary.clutterScore, 0);

  // Only the fill differs from the call above, so the zero comes from the style and not from the
  // bystander.
  const auto wide = synthesize(photo, profileOf(1.5, 0.5), config);
  EXPECT_EQ(wide.clutterScore, 0);
  EXPECT_FALSE(wide.hasResidualClutter);
}

TEST(CropSynthesisTest, NoNumericScoreGivesTheFullFrame) {
  SportsCropConfig config = plainConfig(AspectRatioMode::autoOrient);
  // NaN compares false with every number, so no candidate can win on score. The strength has to
  // reach the score even though edge cleaning is disabled; otherwise an ordinary candidate would
  // be chosen here.
  config.edgeClean.strength = std::numeric_limits<double>::quiet_NaN();
  const auto result = synthesize(Photo{}, profileOf(1.5, 0.5), config);
  EXPECT_EQ(result.bestCrop, (NormalizedRect{0, 0, 1, 1}));
  EXPECT_EQ(result.clutterScore, 0);
  EXPECT_FALSE(result.hasResidualClutter);
}

}  // namespace
}  // namespace veltrim
