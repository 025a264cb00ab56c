// Which styles count as wide, and the style figures predicted from a profile's samples.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sports/CropStyleLearner.h"

namespace veltrim {
namespace {

constexpr double kTolerance = 1e-12;

CropStyleProfile profileWith(double fill, double headroom, const std::string& name = "Soccer Tight") {
  CropStyleProfile p;
  p.name = name;
  p.fillHeight = fill;
  p.headroomRatio = headroom;
  return p;
}

TEST(WideOrBackdropStyleTest, NameModeFillAndHeadroomDecide) {
  struct Case {
    const char* name;
    CropStyleProfile profile;
    SportsSubjectMode mode;
    bool wide;
  };
  const std::vector<Case> cases = {
      {"ordinary", profileWith(0.7, 0.1), SportsSubjectMode::primaryOnly, false},
      {"checkInInCapitals", profileWith(0.7, 0.1, "Team CHECK-IN 2025"), SportsSubjectMode::primaryOnly, true},
      {"checkinWord", profileWith(0.7, 0.1, "Gala Checkin"), SportsSubjectMode::actionDuel, true},
      {"backdropWord", profileWith(0.7, 0.1, "Red Backdrop"), SportsSubjectMode::primaryOnly, true},
      {"checkHyphenSpaceIsNoKeyword", profileWith(0.7, 0.1, "check- in"), SportsSubjectMode::primaryOnly, false},
      {"checkinBackdropMode", profileWith(0.7, 0.1), SportsSubjectMode::checkinBackdrop, true},
      {"fillExactly06IsNotWide", profileWith(0.6, 0.1), SportsSubjectMode::primaryOnly, false},
      {"fillJustBelow06", profileWith(0.5999, 0.1), SportsSubjectMode::primaryOnly, true},
      {"headroomExactly023IsWide", profileWith(0.7, 0.23), SportsSubjectMode::primaryOnly, true},
      {"headroomJustBelow023", profileWith(0.7, 0.2299), SportsSubjectMode::primaryOnly, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CropStyleLearner::isWideOrBackdropStyle(c.profile, c.mode), c.wide);
  }
}

// A sample that passes every voter filter, with the geometry of the photo predicted below
// (subject 0.2 x 0.5, image aspect 1.5, one player): its distance is 0.
CropTrainingSample voter(const std::string& id, double cropAspect) {
  CropTrainingSample s;
  s.photoId = id;
  s.imageAspect = 1.5;
  s.subjectRelW = 0.2;
  s.subjectRelH = 0.5;
  s.subjectCenterX = 0.5;
  s.subjectCenterY = 0.5;
  s.facingDirection = 0.5;
  s.playerCount = 1;
  s.cropAspect = cropAspect;
  s.fillHeight = 0.7;
  s.headroomRatio = 0.12;
  s.footroomRatio = 0.1;
  s.leadRoomBias = 0.05;
  s.focusScore = 0.8;
  return s;
}

const NormalizedRect kSubject{0.4, 0.25, 0.6, 0.75};

CropStyleProfile ordinaryProfile(std::vector<CropTrainingSample> samples) {
  CropStyleProfile p;  // aspect 1.5, fill 0.72, headroom 0.11, footroom 0.12, lead 0.08
  p.samples = std::move(samples);
  p.sampleCount = static_cast<std::int64_t>(p.samples.size());
  return p;
}

TEST(PredictStyleParamsTest, FewerThanThreeSamplesGiveTheProfilesOwnFigures) {
  const CropStyleProfile ordinary = ordinaryProfile({voter("a", 3.0), voter("b", 3.0)});
  EXPECT_EQ(CropStyleLearner::predictStyleParams(ordinary, 1.5, kSubject, 1),
            (CropStyleLearner::PredictedStyleParams{1.5, 0.72, 0.11, 0.12, 0.08}));

  // Wide: the fill is held to 0.2..0.85 and there is no lead; headroom and footroom stay as stored.
  CropStyleProfile wide = ordinaryProfile({voter("a", 3.0)});
  wide.fillHeight = 0.1;
  wide.headroomRatio = 0.7;
  wide.footroomRatio = 0.5;
  EXPECT_EQ(CropStyleLearner::predictStyleParams(wide, 1.5, kSubject, 1),
            (CropStyleLearner::PredictedStyleParams{1.5, 0.2, 0.7, 0.5, 0}));
  wide.fillHeight = 0.9;  // still wide through the headroom
  EXPECT_EQ(CropStyleLearner::predictStyleParams(wide, 1.5, kSubject, 1).fillHeight, 0.85);
}

TEST(PredictStyleParamsTest, OnlyTheSevenNearestOfTenVote) {
  // Seven samples at distance 0 ask for 1.2; three far ones (another image aspect) ask for 3.0.
  std::vector<CropTrainingSample> samples;
  for (int i = 0; i < 7; ++i) samples.push_back(voter("near" + std::to_string(i), 1.2));
  for (int i = 0; i < 3; ++i) {
    CropTrainingSample far = voter("far" + std::to_string(i), 3.0);
    far.imageAspect = 40;
    samples.insert(samples.begin() + 2 * i, far);  // spread among the near ones in stored order
  }
  const auto predicted = CropStyleLearner::predictStyleParams(ordinaryProfile(samples), 1.5, kSubject, 1);
  EXPECT_NEAR(predicted.aspect, 0.6 * 1.2 + 0.4 * 1.5, kTolerance);
}

TEST(PredictStyleParamsTest, AFarVoterWeighsNoLessThanFivePercent) {
  // One voter at distance 0 (weight 1.05) and two far ones (weight 0.05 each).
  CropTrainingSample far1 = voter("b", 2.0), far2 = voter("c", 2.0);
  far1.imageAspect = far2.imageAspect = 101.5;
  const auto predicted =
      CropStyleLearner::predictStyleParams(ordinaryProfile({voter("a", 1.0), far1, far2}), 1.5, kSubject, 1);
  const double kAspect = (1.05 * 1.0 + 0.05 * 2.0 + 0.05 * 2.0) / 1.15;
  EXPECT_NEAR(predicted.aspect, 0.6 * kAspect + 0.4 * 1.5, kTolerance);
}

TEST(PredictStyleParamsTest, EqualDistancesKeepTheStoredOrderForTheSeventhVoter) {
  // Eight voters at the same distance: the first seven in stored order vote.
  std::vector<CropTrainingSample> lastIsOdd, firstIsOdd;
  for (int i = 0; i < 7; ++i) lastIsOdd.push_back(voter("v" + std::to_string(i), 1.0));
  lastIsOdd.push_back(voter("v7", 2.0));
  firstIsOdd.push_back(voter("v0", 2.0));
  for (int i = 1; i < 8; ++i) firstIsOdd.push_back(voter("v" + std::to_string(i), 1.0));

  EXPECT_NEAR(CropStyleLearner::predictStyleParams(ordinaryProfile(lastIsOdd), 1.5, kSubject, 1).aspect,
              0.6 * 1.0 + 0.4 * 1.5, kTolerance);
  EXPECT_NEAR(CropStyleLearner::predictStyleParams(ordinaryProfile(firstIsOdd), 1.5, kSubject, 1).aspect,
              0.6 * (8.0 / 7.0) + 0.4 * 1.5, kTolerance);
}

TEST(PredictStyleParamsTest, ProfileShareOfTheBlendIsBoundedInAnOrdinaryStyle) {
  std::vector<CropTrainingSample> samples = {voter("a", 1.5), voter("b", 1.5), voter("c", 1.5)};
  for (auto& s : samples) s.headroomRatio = 0.15;
  CropStyleProfile p = ordinaryProfile(samples);
  p.headroomRatio = 0.05;  // the profile's part is 0.4 x 0.1, not 0.4 x 0.05
  p.fillHeight = 0.9;      // the profile's part is 0.4 x 0.78
  const auto predicted = CropStyleLearner::predictStyleParams(p, 1.5, kSubject, 1);
  EXPECT_NEAR(predicted.headroomRatio, 0.6 * 0.15 + 0.4 * 0.1, kTolerance);
  EXPECT_NEAR(predicted.fillHeight, 0.6 * 0.7 + 0.4 * 0.78, kTolerance);
  EXPECT_NEAR(predicted.footroomRatio, 0.6 * 0.1 + 0.4 * 0.12, kTolerance);
}

TEST(PredictStyleParamsTest, WithoutASidewaysVoterTheLeadIsTheProfilesWithinItsBounds) {
  std::vector<CropTrainingSample> samples = {voter("a", 1.5), voter("b", 1.5), voter("c", 1.5)};
  for (auto& s : samples) {
    s.facingDirection = 0.149;
    s.leadRoomBias = -0.3;  // not counted: these players face the camera
  }
  CropStyleProfile ordinary = ordinaryProfile(samples);
  ordinary.leadRoomBias = 0.2;
  EXPECT_NEAR(CropStyleLearner::predictStyleParams(ordinary, 1.5, kSubject, 1).leadRoomBias, 0.08, kTolerance);

  CropStyleProfile wide = ordinary;
  wide.fillHeight = 0.5;
  for (auto& s : wide.samples) s.fillHeight = 0.5;
  EXPECT_NEAR(CropStyleLearner::predictStyleParams(wide, 1.5, kSubject, 1).leadRoomBias, 0.04, kTolerance);
}

TEST(PredictStyleParamsTest, PlayerCountCountsInTheDistance) {
  // Same geometry; one voter has the photo's three players, two have one: the three-player voter
  // is at distance 0 (weight 1.05), the others at sqrt(0.5 x (0.5 x 2)^2).
  CropTrainingSample group = voter("a", 1.0);
  group.playerCount = 3;
  const auto predicted =
      CropStyleLearner::predictStyleParams(ordinaryProfile({group, voter("b", 2.0), voter("c", 2.0)}), 1.5, kSubject, 3);
  const double d = std::sqrt(0.5 * 1.0 * 1.0);
  const double far = std::exp(-0.5 * d * d) + 0.05;
  const double kAspect = (1.05 * 1.0 + 2 * far * 2.0) / (1.05 + 2 * far);
  EXPECT_NEAR(predicted.aspect, 0.6 * kAspect + 0.4 * 1.5, kTolerance);
}

}  // namespace
}  // namespace veltrim
