// Learning a crop style: one sample per user crop, and profiles trained from them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sports/CropStyleLearner.h"

namespace veltrim {
namespace {

// For figures that go through arithmetic. Figures held to a limit are mostly compared exactly,
// since limiting returns the bound itself.
constexpr double kTolerance = 1e-12;

// ---- samples ----------------------------------------------------------------------------------

std::optional<CropTrainingSample> sampleOf(const NormalizedRect& subject, const NormalizedRect& crop,
                                           double facing = 0.5, double imageAspect = 1.5,
                                           std::int64_t players = 1) {
  // The id "p1" and the focus score 0.66 are fixed because they pass through unchanged. The result
  // is empty for a refused crop, so tests that use -> directly must pass a crop that teaches.
  return CropStyleLearner::makeTrainingSample("p1", imageAspect, subject, facing, players, crop, 0.66);
}

// The crop is 0.6 x 0.8 of an image of aspect 1.5, so its aspect in pixels is 0.6 x 1.5 / 0.8 =
// 9/8. Fill, headroom and footroom are shares of the crop's height: 0.6 / 0.8, 0.1 / 0.8 and 0.1 /
// 0.8. The lead is the distance from the subject's centre to the crop's centre as a share of the
// crop's width: (0.6 - 0.5) / 0.6 = 1/6.
TEST(MakeTrainingSampleTest, MeasuresTheUserCropAroundTheSubject) {
  const auto s = sampleOf({0.4, 0.3, 0.6, 0.9}, {0.3, 0.2, 0.9, 1.0});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->photoId, "p1");
  EXPECT_EQ(s->imageAspect, 1.5);
  EXPECT_NEAR(s->subjectRelW, 0.2, kTolerance);
  EXPECT_NEAR(s->subjectRelH, 0.6, kTolerance);
  EXPECT_NEAR(s->subjectCenterX, 0.5, kTolerance);
  EXPECT_NEAR(s->subjectCenterY, 0.6, kTolerance);
  EXPECT_EQ(s->facingDirection, 0.5);
  EXPECT_EQ(s->playerCount, 1);
  EXPECT_NEAR(s->cropAspect, 9.0 / 8.0, kTolerance);
  EXPECT_NEAR(s->fillHeight, 0.75, kTolerance);
  EXPECT_NEAR(s->headroomRatio, 1.0 / 8.0, kTolerance);
  EXPECT_NEAR(s->footroomRatio, 1.0 / 8.0, kTolerance);
  EXPECT_NEAR(s->leadRoomBias, 1.0 / 6.0, kTolerance);
  EXPECT_EQ(s->focusScore, 0.66);
}

TEST(MakeTrainingSampleTest, LeadRoomFollowsTheFacingSide) {
  struct Case {
    double facing, lead;
  };
  // The crop never changes here, so the sign comes from the facing alone: positive means the extra
  // room lies on the side the player faces. A facing of exactly 0.15 either way counts as
  // sideways; anything nearer to 0 gives no lead.
  for (const Case c : {Case{0.5, 1.0 / 6.0}, Case{-0.5, -1.0 / 6.0}, Case{0.15, 1.0 / 6.0}, Case{-0.15, -1.0 / 6.0},
                       Case{0.1, 0}, Case{0.1499, 0}, Case{-0.1499, 0}}) {
    SCOPED_TRACE("facing " + std::to_string(c.facing));
    EXPECT_NEAR(sampleOf({0.4, 0.3, 0.6, 0.9}, {0.3, 0.2, 0.9, 1.0}, c.facing)->leadRoomBias, c.lead, kTolerance);
  }
  // The bias is limited to 0.3 of the crop width either way.
  EXPECT_NEAR(sampleOf({0.0, 0.3, 0.2, 0.9}, {0.0, 0.2, 1.0, 1.0}, 0.9)->leadRoomBias, 0.3, kTolerance);
  // The centres are 0.5 - 0.1 = 0.4 of the crop's width apart, beyond the limit. Facing left turns
  // that into -0.4 before it is limited.
  EXPECT_NEAR(sampleOf({0.0, 0.3, 0.2, 0.9}, {0.0, 0.2, 1.0, 1.0}, -0.9)->leadRoomBias, -0.3, kTolerance);
}

// Each figure is computed first and then held to its range, so an extreme crop still yields a
// sample instead of being refused.
TEST(MakeTrainingSampleTest, FiguresAreLimitedToTheirRanges) {
  // A crop that cuts into the subject at both ends.
  const auto cut = sampleOf({0.4, 0.1, 0.6, 0.9}, {0.3, 0.2, 0.9, 0.8});
  // The subject is 0.8 high in a crop 0.6 high: the fill of 1.33 is cut to 1.25. Each end loses
  // 0.1 / 0.6 = 0.167, which is held at -0.15. Three quarters of the subject remain inside, enough
  // for the crop to teach.
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->fillHeight, 1.25);
  EXPECT_EQ(cut->headroomRatio, -0.15);
  EXPECT_EQ(cut->footroomRatio, -0.15);
  // A small subject deep inside a loose crop.
  const auto loose = sampleOf({0.45, 0.85, 0.5, 0.9}, {0.0, 0.0, 1.0, 1.0});
  // The raw figures are a fill of 0.05 and a headroom of 0.85; the footroom of 0.1 is within its
  // range and stays.
  EXPECT_EQ(loose->fillHeight, 0.15);
  EXPECT_EQ(loose->headroomRatio, 0.65);
  EXPECT_NEAR(loose->footroomRatio, 0.1, kTolerance);
  const auto high = sampleOf({0.45, 0.0, 0.5, 0.05}, {0.0, 0.0, 1.0, 1.0});
  EXPECT_EQ(high->footroomRatio, 0.5);
  // Crop aspects beyond 0.35..3.0.
  EXPECT_EQ(sampleOf({0.02, 0.2, 0.08, 0.8}, {0.0, 0.0, 0.1, 1.0})->cropAspect, 0.35);
  // The raw aspects of these two crops are 0.1 x 1.5 / 1.0 = 0.15 and 1.0 x 1.5 / 0.2 = 7.5.
  EXPECT_EQ(sampleOf({0.4, 0.05, 0.6, 0.15}, {0.0, 0.0, 1.0, 0.2})->cropAspect, 3.0);
}

// The crop becomes (0, 0.2, 0.9, 1.0) before anything is measured. Taken as given, its bottom at
// 1.3 would make the footroom 0.4 / 1.1 instead of 0.1 / 0.8.
TEST(MakeTrainingSampleTest, ACropOutsideTheImageIsClampedFirst) {
  const auto s = sampleOf({0.4, 0.3, 0.6, 0.9}, {-0.2, 0.2, 0.9, 1.3});
  ASSERT_TRUE(s.has_value());
  EXPECT_NEAR(s->cropAspect, 0.9 * 1.5 / 0.8, kTolerance);
  EXPECT_NEAR(s->fillHeight, 0.75, kTolerance);
  EXPECT_NEAR(s->footroomRatio, 0.125, kTolerance);
}

TEST(MakeTrainingSampleTest, RefusesCropsThatCannotTeach) {
  struct Case {
    const char* name;
    NormalizedRect subject, crop;
    bool teaches;
  };
  // A crop teaches when both its sides are at least 0.08 after clamping and at least 35 % of the
  // subject's area lies inside it, both bounds included. The crop from 0.93 to 1.05 is 0.12 wide
  // as given but only 0.07 once clamped. A subject of zero area has no share to measure and is
  // refused.
  const std::vector<Case> cases = {
      {"cropExactly008Square", {0.01, 0.01, 0.07, 0.07}, {0, 0, 0.08, 0.08}, true},
      {"cropJustNarrowerThan008", {0.01, 0.01, 0.07, 0.07}, {0, 0, 0.0799, 0.08}, false},
      {"cropJustLowerThan008", {0.01, 0.01, 0.07, 0.07}, {0, 0, 0.08, 0.0799}, false},
      {"narrowOnlyAfterClamping", {0.93, 0.01, 0.99, 0.07}, {0.93, 0, 1.05, 0.5}, false},
      // The subject box (0, 0.25, 1, 0.75) with a crop keeping the right 35 % or 34 % of it.
      {"subject35PercentInside", {0, 0.25, 1, 0.75}, {0.65, 0, 1, 1}, true},
      {"subject34PercentInside", {0, 0.25, 1, 0.75}, {0.66, 0, 1, 1}, false},
      {"subjectOfZeroArea", {0.4, 0.4, 0.4, 0.6}, {0.2, 0.2, 0.8, 0.8}, false},
      {"subjectOutsideTheCrop", {0.1, 0.1, 0.2, 0.2}, {0.5, 0.5, 0.9, 0.9}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sampleOf(c.subject, c.crop).has_value(), c.teaches);
  }
}

// Counts of zero or less are raised to one when the sample is made; training does not repeat this
// for samples that are already stored.
TEST(MakeTrainingSampleTest, PlayerCountIsAtLeastOne) {
  const NormalizedRect subject{0.4, 0.3, 0.6, 0.9}, crop{0.3, 0.2, 0.9, 1.0};
  EXPECT_EQ(sampleOf(subject, crop, 0.5, 1.5, 0)->playerCount, 1);
  EXPECT_EQ(sampleOf(subject, crop, 0.5, 1.5, -3)->playerCount, 1);
  EXPECT_EQ(sampleOf(subject, crop, 0.5, 1.5, 4)->playerCount, 4);
}

// ---- profiles ---------------------------------------------------------------------------------

// A stored sample with the figures that matter to a case; everything else is ordinary.
struct S {
  CropTrainingSample sample;
  // The defaults stay inside every limit, so a test sees only the effect of the figure it sets.
  // Facing 0 keeps the sample out of the lead figure, and focus 0.7 counts as a measured score.
  explicit S(std::string id) {
    sample.photoId = std::move(id);
    sample.imageAspect = 1.5;
    sample.subjectRelW = 0.2;
    sample.subjectRelH = 0.5;
    sample.subjectCenterX = 0.5;
    sample.subjectCenterY = 0.5;
    sample.facingDirection = 0;
    sample.playerCount = 1;
    sample.cropAspect = 1.5;
    sample.fillHeight = 0.7;
    sample.headroomRatio = 0.1;
    sample.footroomRatio = 0.1;
    sample.leadRoomBias = 0;
    sample.focusScore = 0.7;
  }
  // The setters return the object itself so that they can be chained on a temporary; the
  // conversion below copies the sample out before that temporary ends.
  S& fill(double v) { return sample.fillHeight = v, *this; }
  S& aspect(double v) { return sample.cropAspect = v, *this; }
  S& head(double v) { return sample.headroomRatio = v, *this; }
  S& foot(double v) { return sample.footroomRatio = v, *this; }
  S& facing(double f, double lead) { return sample.facingDirection = f, sample.leadRoomBias = lead, *this; }
  S& focus(double v) { return sample.focusScore = v, *this; }
  S& players(std::int64_t v) { return sample.playerCount = v, *this; }
  // Left implicit so that a braced list of S can fill a vector of CropTrainingSample directly.
  operator CropTrainingSample() const { return sample; }
};

// Training orders samples by id as text, where "10" would come before "2"; the zeros keep text
// order equal to number order. It holds for 0 to 999 only: a fourth digit would make the unsigned
// subtraction wrap round.
std::string id(int i) {
  std::string text = std::to_string(i);
  return std::string(3 - text.size(), '0') + text;  // "001" < "002" < ... in text order
}

// Ids follow the position in the list, so the retained fills come back in the order given and can
// be compared as a whole vector.
std::vector<CropTrainingSample> withFills(const std::vector<double>& fills) {
  std::vector<CropTrainingSample> samples;
  for (std::size_t i = 0; i < fills.size(); ++i) samples.push_back(S(id(static_cast<int>(i))).fill(fills[i]));
  return samples;
}

std::vector<double> fillsOf(const CropStyleProfile& p) {
  std::vector<double> fills;
  for (const auto& s : p.samples) fills.push_back(s.fillHeight);
  return fills;
}

std::vector<std::string> idsOf(const CropStyleProfile& p) {
  std::vector<std::string> ids;
  for (const auto& s : p.samples) ids.push_back(s.photoId);
  return ids;
}

// Leaving out the earlier profile stands for a first training under the name "Trained".
CropStyleProfile train(const std::vector<CropTrainingSample>& samples,
                       const std::optional<CropStyleProfile>& existing = std::nullopt) {
  return CropStyleLearner::trainProfile("Trained", existing, samples);
}

TEST(TrainProfileTest, FillOutliersAreCutOnlyFromSixSamples) {
  struct Case {
    const char* name;
    std::vector<double> fills, retained;
  };
  // With six samples the quartiles are the second and the fifth in sorted order. The margin is 1.5
  // times their spread but at least 0.15, and the band is then held within 0.18..1.08. In the
  // first case 0.5 - 0.6 and 0.9 + 0.6 both overshoot, so the limits decide and 1.2 is dropped.
  const std::vector<Case> cases = {
      // Q1 0.5, Q3 0.9, margin 0.6: the band is 0.18..1.08.
      {"wideSpread", {0.4, 0.5, 0.55, 0.6, 0.9, 1.2}, {0.4, 0.5, 0.55, 0.6, 0.9}},
      // Spread 0.06 gives the least margin, 0.15: the band is 0.47..0.83.
      {"tightSpread", {0.6, 0.62, 0.64, 0.66, 0.68, 0.95}, {0.6, 0.62, 0.64, 0.66, 0.68}},
      {"fiveWildSamplesAllKept", {0.1, 0.3, 0.9, 1.2, 0.5}, {0.1, 0.3, 0.9, 1.2, 0.5}},
      // The band 0.18..0.35 would keep only the two at 0.2: all six stay.
      {"aCutKeepingTwoKeepsAll", {0.15, 0.15, 0.2, 0.15, 0.15, 0.2}, {0.15, 0.15, 0.2, 0.15, 0.15, 0.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CropStyleProfile p = train(withFills(c.fills));
    EXPECT_EQ(fillsOf(p), c.retained);
    EXPECT_EQ(p.sampleCount, static_cast<std::int64_t>(c.retained.size()));
  }
}

TEST(TrainProfileTest, StyleFiguresAreTrimmedMedians) {
  struct Case {
    const char* name;
    std::vector<double> aspects;
    double median;
  };
  // After trimming, the value at index n / 2 is taken, never an average: of ten values 2 to 9
  // remain, and index 4 of those eight is 6. Twenty values lose two at each end, and index 8 of
  // the remaining sixteen is 11.
  const std::vector<Case> cases = {
      {"one", {2.5}, 2.5},
      {"three", {3, 1, 2}, 2},
      {"fourTakesTheUpperMiddle", {4, 1, 3, 2}, 3},
      {"fiveDropsOneAtEachEnd", {5, 1, 4, 2, 3}, 3},
      {"six", {6, 1, 5, 2, 4, 3}, 4},
      {"tenDropsOneAtEachEnd", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 6},
      {"twentyDropsTwoAtEachEnd", {20, 1, 19, 2, 18, 3, 17, 4, 16, 5, 15, 6, 14, 7, 13, 8, 12, 9, 11, 10}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CropTrainingSample> samples;
    for (std::size_t i = 0; i < c.aspects.size(); ++i) samples.push_back(S(id(static_cast<int>(i))).aspect(c.aspects[i]));
    EXPECT_EQ(train(samples).preferredAspect, c.median);  // the aspect is not limited further
  }
}

TEST(TrainProfileTest, StyleFiguresAreLimitedToTheirRanges) {
  struct Case {
    const char* name;
    S sample;
    double fill, headroom, footroom, lead;
  };
  // A single sample is its own median, so these show the limits alone: fill 0.2..0.95, headroom
  // 0.01..0.6, footroom 0.01..0.45, lead -0.2..0.25. They differ from the limits of a single
  // sample, whose fill may lie anywhere in 0.15..1.25.
  const std::vector<Case> cases = {
      {"high", S("a").fill(1.2).head(0.7).foot(0.5).facing(0.5, 0.3), 0.95, 0.6, 0.45, 0.25},
      {"low", S("a").fill(0.1).head(-0.1).foot(-0.1).facing(-0.5, -0.3), 0.2, 0.01, 0.01, -0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CropStyleProfile p = train({c.sample});
    EXPECT_EQ(p.fillHeight, c.fill);
    EXPECT_EQ(p.headroomRatio, c.headroom);
    EXPECT_EQ(p.footroomRatio, c.footroom);
    EXPECT_EQ(p.leadRoomBias, c.lead);
    // Stored figures are kept as they came.
    EXPECT_EQ(p.samples.front().fillHeight, c.sample.sample.fillHeight);
  }
}

TEST(TrainProfileTest, LeadRoomComesFromSidewaysSamplesOnly) {
  const CropTrainingSample sideways1 = S("a").facing(0.5, 0.1), sideways2 = S("b").facing(-0.15, 0.12),
                           frontal = S("c").facing(0.149, 0.3);
  // Only the 0.1 and the 0.12 take part, and of two values the median is the upper one.
  EXPECT_NEAR(train({sideways1, sideways2, frontal}).leadRoomBias, 0.12, kTolerance);

  // When no sample is sideways the lead falls back to the earlier profile's, and without one to
  // the starting 0.08.
  CropStyleProfile earlier;
  earlier.leadRoomBias = -0.05;
  EXPECT_EQ(train({frontal}, earlier).leadRoomBias, -0.05);
  EXPECT_EQ(train({frontal}).leadRoomBias, 0.08);
}

TEST(TrainProfileTest, SharpThresholdSitsBelowTheTwentiethPercentile) {
  struct Case {
    const char* name;
    std::vector<double> scores;
    double threshold;
  };
  // Scores of 0.05 or less are dropped and the rest sorted; the score near the 20 % position times
  // 0.92 is held to 0.3..0.75. Four usable scores take the lowest, 0.5. For the limits, 0.2 x 0.92
  // = 0.184 is raised to 0.3 and 0.9 x 0.92 = 0.828 is lowered to 0.75. Fewer than three usable
  // scores give no new threshold.
  const std::vector<Case> cases = {
      {"unmeasuredScoreDropped", {0.02, 0.5, 0.6, 0.7, 0.8}, 0.5 * 0.92},
      {"sixScoresIndexOne", {1.0, 0.9, 0.8, 0.7, 0.6, 0.5}, 0.6 * 0.92},
      {"elevenScoresIndexTwo", {0.4, 0.41, 0.42, 0.43, 0.44, 0.45, 0.46, 0.47, 0.48, 0.49, 0.5}, 0.42 * 0.92},
      {"raisedTo03", {0.2, 0.25, 0.3}, 0.3},
      {"loweredTo075", {0.9, 0.95, 1.0}, 0.75},
      {"exactly005IsUnmeasured", {0.05, 0.6, 0.7}, 0.52},
      {"twoUsableScoresKeepTheStartingThreshold", {0.6, 0.7}, 0.52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CropTrainingSample> samples;
    for (std::size_t i = 0; i < c.scores.size(); ++i) samples.push_back(S(id(static_cast<int>(i))).focus(c.scores[i]));
    EXPECT_NEAR(train(samples).recommendedSharpThreshold, c.threshold, kTolerance);
  }
  CropStyleProfile earlier;
  earlier.recommendedSharpThreshold = 0.44;
  // Only 0.9 is usable here, so the earlier profile's threshold stays instead of the starting
  // 0.52.
  EXPECT_EQ(train({S("a").focus(0.9), S("b").focus(0.04)}, earlier).recommendedSharpThreshold, 0.44);
}

TEST(TrainProfileTest, MergesByPhotoIdInTextOrder) {
  CropStyleProfile earlier;
  earlier.samples = {S("b").fill(0.5), S("d").fill(0.6)};
  earlier.sampleCount = 2;
  // "b" is trained again; "c" comes twice in this run, the later one wins; arrival order is not kept.
  const CropStyleProfile p = train({S("c").fill(0.71), S("b").fill(0.8), S("a").fill(0.65), S("c").fill(0.72)}, earlier);
  // The earlier "d" survives although this run does not mention it: training adds to or replaces
  // stored samples and does not start afresh.
  EXPECT_EQ(idsOf(p), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(fillsOf(p), (std::vector<double>{0.65, 0.8, 0.72, 0.6}));
  EXPECT_EQ(p.sampleCount, 4);

  // Ids are ordered by code point: capitals before small letters, "é" after "z".
  const CropStyleProfile unicode = train({S("z"), S("\xC3\xA9"), S("A"), S("a")});
  // Comparing UTF-8 text byte by byte as unsigned values gives code point order; the lead byte
  // 0xC3 is above "z" (0x7A).
  EXPECT_EQ(idsOf(unicode), (std::vector<std::string>{"A", "a", "z", "\xC3\xA9"}));
}

TEST(TrainProfileTest, NothingToLearnFrom) {
  // No samples and no earlier profile: the starting profile under the given name.
  const CropStyleProfile starting = train({});
  EXPECT_EQ(starting.name, "Trained");
  EXPECT_EQ(starting.version, 1);
  EXPECT_EQ(starting.preferredAspect, 1.5);
  EXPECT_EQ(starting.fillHeight, 0.72);
  EXPECT_EQ(starting.headroomRatio, 0.11);
  EXPECT_EQ(starting.footroomRatio, 0.12);
  EXPECT_EQ(starting.leadRoomBias, 0.08);
  EXPECT_EQ(starting.recommendedSharpThreshold, 0.52);
  EXPECT_EQ(starting.trainMeanIoU, 0);
  EXPECT_EQ(starting.sampleCount, 0);
  EXPECT_TRUE(starting.samples.empty());

  // An earlier profile without samples comes back as it was, its own name included.
  CropStyleProfile earlier;
  // Each value set here differs from the starting profile's, so a profile rebuilt from defaults
  // would show.
  earlier.name = "Old Style";
  earlier.version = 3;
  earlier.fillHeight = 0.5;
  earlier.trainMeanIoU = 0.4;
  const CropStyleProfile same = train({}, earlier);
  EXPECT_EQ(same.name, "Old Style");
  EXPECT_EQ(same.version, 3);
  EXPECT_EQ(same.fillHeight, 0.5);
  EXPECT_EQ(same.trainMeanIoU, 0.4);

  // With samples it is retrained from them under the new name, as version 1.
  earlier.samples = {S("a").fill(0.66)};
  // One stored sample is enough to retrain: its fill of 0.66 replaces the profile's 0.5.
  earlier.sampleCount = 1;
  const CropStyleProfile retrained = train({}, earlier);
  EXPECT_EQ(retrained.name, "Trained");
  EXPECT_EQ(retrained.version, 1);
  EXPECT_EQ(retrained.fillHeight, 0.66);
  EXPECT_EQ(retrained.sampleCount, 1);
}

// The limits and the floor of one player belong to makeTrainingSample. Merging copies stored
// samples unchanged even when they lie outside those ranges; only the profile's own figures are
// limited.
TEST(TrainProfileTest, StoredSamplesAreTrustedAsTheyAre) {
  CropStyleProfile earlier;
  earlier.samples = {S("a").players(0).fill(1.4).head(0.9)};
  const CropStyleProfile p = train({S("b")}, earlier);
  ASSERT_EQ(p.samples.size(), 2u);
  EXPECT_EQ(p.samples[0].playerCount, 0);
  EXPECT_EQ(p.samples[0].fillHeight, 1.4);
  EXPECT_EQ(p.samples[0].headroomRatio, 0.9);
}

TEST(TrainProfileTest, LeaveOneOutScore) {
  // With one sample there is no other to predict it from, and the score is 1 by definition.
  EXPECT_EQ(train({S("a")}).trainMeanIoU, 1.0);

  // Two equal samples of a loose style (fill 0.5, headroom 0.05, footroom 0.45, subject 0.2 x 0.4
  // centred at (0.5, 0.4)): each is scored against a trial profile of the other alone, whose
  // prediction is its own figures. The user's crop, rebuilt, spans 0.16..0.96; the wide base
  // crop places the headroom at 0.22 of the free height, 0.112..0.912. IoU = 0.6016 / 0.6784.
  const CropTrainingSample loose = S("a").fill(0.5).head(0.05).foot(0.45);
  // The fill of 0.5 is below 0.6, which makes the style wide. Both crops are 0.4 / 0.5 = 0.8 high
  // and, at the image's own aspect, 0.8 wide and centred alike, so only their vertical offset
  // costs overlap: 0.752 x 0.8 = 0.6016 is shared, and 2 x 0.64 - 0.6016 = 0.6784 is covered.
  CropTrainingSample a = loose, b = loose;
  a.subjectRelH = b.subjectRelH = 0.4;
  a.subjectCenterY = b.subjectCenterY = 0.4;
  // The ids must differ: under one id the two would merge into a single sample, which scores 1.
  b.photoId = "b";
  EXPECT_NEAR(train({a, b}).trainMeanIoU, 0.6016 / 0.6784, 1e-9);
}

}  // namespace
}  // namespace veltrim
