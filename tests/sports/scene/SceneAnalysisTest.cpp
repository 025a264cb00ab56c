// The scene analysis of one photo, step by step through a scripted perception: candidates and
// their players, poses and faces, the match ball, the subject assembly and the whole analysis.
#include <gtest/gtest.h>

#include <tuple>

#include "sports/scene/SceneBalls.h"
#include "sports/scene/ScenePlayers.h"
#include "sports/scene/SportsSubjectAnalyzer.h"
#include "sports/scene/SubjectAssembly.h"
#include "tests/sports/scene/SceneFakes.h"
#include "tests/sports/scene/SceneImages.h"

namespace veltrim {
namespace {

namespace analyzer = SportsSubjectAnalyzer;
using testing::scene::detection;
using testing::scene::expectSceneInvariants;
using testing::scene::face;
using testing::scene::pose;
using testing::scene::ScriptedScene;
using testing::scene::visionRect;
using J = vision::BodyJoint;

// The pixels do not matter where this image is used: sharpness, turf and detections are answered
// by the script.
const Image kBlank(200, 150, 3);

SportsSubjectConfig modeConfig(SportsSubjectMode mode, bool fallback = true) {
  SportsSubjectConfig c;
  c.subjectMode = mode;
  c.fallbackToSaliency = fallback;
  return c;
}

// Takes the script by reference, so a test can read the recorded searches afterwards or change the
// script and analyse again. The perception is built anew on each call, and the scene invariants
// are checked for the same mode.
SportsSceneAnalysis analyzeScripted(ScriptedScene& scripted, SportsSubjectMode mode = SportsSubjectMode::primaryOnly,
                                    bool fallback = true, const Image& image = kBlank) {
  const auto perception = scripted.perception();
  SportsSceneAnalysis s = analyzer::analyze(image, modeConfig(mode, fallback), SportsFocusConfig{}, perception);
  expectSceneInvariants(s, mode);
  return s;
}

// Only the body, the sharpness and the ball flag vary between the players of these tests; the
// remaining constructor arguments stay fixed so that they cannot cause a difference.
DetectedPlayer player(const NormalizedRect& body, double sharpness = 0.6, bool ball = false) {
  return DetectedPlayer(body, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt, sharpness, 0, ball, 0.5);
}

// ---- nothing found and the salient fallback ----

TEST(SceneWithoutPlayers, CentreRegionGradesTheFocus) {
  const struct {
    const char* name;
    cv::Mat pixels;
    FocusGrade grade;
  } cases[] = {{"sharp centre", testing::scene::blockNoise(400, 300, 3), FocusGrade::sharp},
               {"blurred centre", testing::scene::gaussianBlurred(testing::scene::blockNoise(400, 300, 3), 8),
                FocusGrade::outOfFocus}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedScene scripted;
    auto perception = scripted.perception();
    // Swaps the scripted sharpness for the real measurement. This test is about pixels: the same
    // noise must be graded sharp as it is and out of focus once blurred.
    perception.regionSharpness = [](const Image& image, const NormalizedRect& r) {
      return SportsFocusEvaluator::measureRegionSharpness(image, r);
    };
    const SportsSceneAnalysis s = analyzer::analyze(testing::scene::toImage(c.pixels),
                                                    modeConfig(SportsSubjectMode::primaryOnly), {}, perception);
    expectSceneInvariants(s, SportsSubjectMode::primaryOnly);
    EXPECT_FALSE(s.targetSubjectBox.has_value());
    EXPECT_EQ(s.targetHeadTopY, 0);
    // Without a subject the head and feet lines take the frame's own limits, 0 and 1, and the
    // focus score is simply the sharpness measured.
    EXPECT_EQ(s.targetFeetBottomY, 1);
    EXPECT_FALSE(s.usedSaliencyFallback);
    EXPECT_EQ(s.focus.grade, c.grade) << s.focus.focusScore;
    EXPECT_EQ(s.focus.focusScore, s.focus.subjectSharpness);
    EXPECT_EQ(s.imageWidth, 400);
    EXPECT_DOUBLE_EQ(s.imageAspect, 400.0 / 300.0);
  }
}

TEST(SceneWithoutPlayers, SalientBoxesAreListedAndFrameTheSubjectOnlyWithTheFallback) {
  const NormalizedRect first{0.2, 0.3, 0.5, 0.7}, second{0.6, 0.1, 0.7, 0.2};
  // The salient boxes are listed in both runs. Only with the fallback does the first of them
  // become the subject, its top and bottom serving as head and feet lines; without it no box is
  // handed to the focus measurement.
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "fallback on" : "fallback off");
    ScriptedScene scripted;
    scripted.seen.salientObjects = {visionRect(first), visionRect(second)};
    const SportsSceneAnalysis s = analyzeScripted(scripted, SportsSubjectMode::actionGroup, fallback);
    ASSERT_EQ(s.salientBoxes.size(), 2u);
    EXPECT_NEAR(s.salientBoxes[0].top, 0.3, 1e-12);
    EXPECT_EQ(s.usedSaliencyFallback, fallback);
    EXPECT_TRUE(s.allPlayers.empty());
    if (fallback) {
      ASSERT_TRUE(s.targetSubjectBox);
      EXPECT_NEAR(s.targetSubjectBox->left, 0.2, 1e-12);
      EXPECT_NEAR(s.targetHeadTopY, 0.3, 1e-12);
      EXPECT_NEAR(s.targetFeetBottomY, 0.7, 1e-12);
      ASSERT_EQ(scripted.focusBoxes.size(), 1u);
    } else {
      EXPECT_FALSE(s.targetSubjectBox);
      EXPECT_EQ(s.targetFeetBottomY, 1);
      EXPECT_TRUE(scripted.focusBoxes.empty());
    }
  }
}

// ---- candidates, identity and the whole result ----

TEST(SceneCandidates, DuplicateHumanRectanglesFallAwayOnlyBesideTheDetector) {
  // The boxes are 0.2 wide and 0.01 apart, so their intersection over union is 0.19 / 0.21, about
  // 0.9. That alone does not make them one person; only the detector's box at the same place
  // absorbs both.
  const NormalizedRect a{0.2, 0.2, 0.4, 0.8}, b{0.21, 0.2, 0.41, 0.8};
  ScriptedScene scripted;
  scripted.seen.humanRectangles = {visionRect(a), visionRect(b)};
  EXPECT_EQ(analyzeScripted(scripted).allPlayers.size(), 2u);  // no detector: both are people
  // The same script is extended for the second run, so the human rectangles are still reported and
  // have to lose to the detector's person.
  scripted.detected.usedYOLO = true;
  scripted.detected.persons = {detection(a)};
  const SportsSceneAnalysis s = analyzeScripted(scripted);
  ASSERT_EQ(s.allPlayers.size(), 1u);
  EXPECT_EQ(s.allPlayers[0].bodyBox, a);
}

TEST(SceneCandidates, TwoEqualPlayersStayTwo) {
  // Two identical detections guard against identifying a player by value: a search for an equal
  // player would find the first one twice and lose the second.
  const NormalizedRect box{0.3, 0.2, 0.5, 0.9};
  ScriptedScene scripted;
  scripted.detected.usedYOLO = true;
  scripted.detected.persons = {detection(box), detection(box)};
  const SportsSceneAnalysis s = analyzeScripted(scripted);
  ASSERT_EQ(s.allPlayers.size(), 2u);
  EXPECT_EQ(s.allPlayers[0], s.allPlayers[1]);
  // Side by side they read as a posing pair; neither is lost to the other.
  EXPECT_EQ(s.targetPlayers.size() + s.bystanderBoxes.size(), 2u);
  // The union of two equal boxes is that box, so this holds whether the second player is a target
  // or a bystander.
  EXPECT_EQ(s.targetSubjectBox, box);
}

TEST(SceneCandidates, PlayersKeepConstructionOrderWhileTheTargetsStartWithThePrimary) {
  const NormalizedRect small{0.05, 0.5, 0.1, 0.62}, large{0.4, 0.2, 0.6, 0.9};
  ScriptedScene scripted;
  scripted.detected.usedYOLO = true;
  scripted.detected.persons = {detection(small), detection(large)};
  // Makes the small player blurred as well as small, so the large one is the primary although it
  // is detected second.
  scripted.sharpnessAt = {{small, 0.1}};
  const SportsSceneAnalysis s = analyzeScripted(scripted);
  ASSERT_EQ(s.allPlayers.size(), 2u);
  EXPECT_EQ(s.allPlayers[0].bodyBox, small);
  ASSERT_FALSE(s.targetPlayers.empty());
  EXPECT_EQ(s.targetPlayers[0].bodyBox, large);
  // The script's default sharpness, which is the large player's. A value of 0.1 would mean that
  // the focus followed the first player in the list instead of the primary.
  EXPECT_EQ(s.focus.subjectSharpness, 0.6);
}

TEST(SceneCandidates, DetectorPersonKeepsItsBoxWhileAHumanRectangleStretchesToThePose) {
  YOLOPosePerson p;
  p.confidence = 0.9;
  p.box = {0.3, 0.05, 0.5, 0.95};
  // The seventeen keypoints start at one confident spot in the middle. Moving the nose and the
  // ankles afterwards gives the pose its height, from 0.08 to 0.93.
  p.keypoints.assign(17, {0.4, 0.5, 0.9});
  p.keypoints[0] = {0.4, 0.08, 0.9};   // nose high above the box
  p.keypoints[15] = {0.38, 0.93, 0.9};  // ankles below it
  p.keypoints[16] = {0.42, 0.93, 0.9};
  // The box is 0.7 tall, so the limit is 0.12 x 0.7 = 0.084. The human rectangle grows from 0.15
  // up to 0.066 and from 0.85 down to 0.934, while the detector's box is trusted as it stands.
  for (bool fromDetector : {true, false}) {
    SCOPED_TRACE(fromDetector ? "detector person" : "human rectangle");
    const NormalizedRect box{0.3, 0.15, 0.5, 0.85};
    ScriptedScene scripted;
    scripted.detected.usedYOLO = true;
    scripted.detected.poses = {p};
    if (fromDetector) scripted.detected.persons = {detection(box)};
    else scripted.seen.humanRectangles = {visionRect(box)};
    const SportsSceneAnalysis s = analyzeScripted(scripted);
    ASSERT_EQ(s.allPlayers.size(), 1u);
    const DetectedPlayer& got = s.allPlayers[0];
    if (fromDetector) {
      EXPECT_EQ(got.bodyBox, box);
    } else {
      // At most 0.12 of the height beyond the rectangle either way.
      EXPECT_NEAR(got.bodyBox.top, 0.15 - 0.12 * 0.7, 1e-9);
      EXPECT_NEAR(got.bodyBox.bottom, 0.85 + 0.12 * 0.7, 1e-9);
      EXPECT_NEAR(got.headTopY, got.bodyBox.top, 1e-12);
    }
  }
}

TEST(SceneCandidates, FaceGoesToTheEarlierPlayerOnlyAndCutTopPenaltyNeedsABlurredHead) {
  ScriptedScene scripted;
  scripted.detected.usedYOLO = true;
  // Two tall players touching the top, the face 45 % or more inside both search regions.
  scripted.detected.persons = {detection({0.3, 0.0, 0.5, 0.9}), detection({0.32, 0.0, 0.52, 0.9})};
  // The face lies inside both bodies, so only the rule that a face is given away once decides that
  // the second player stays without a head box.
  scripted.seen.faceRectangles = {face({0.36, 0.05, 0.44, 0.15})};
  scripted.sharpness = 0.6;  // below 0.65: the faceless tall player counts as cut at the top
  const SportsSceneAnalysis s = analyzeScripted(scripted);
  ASSERT_EQ(s.allPlayers.size(), 2u);
  EXPECT_TRUE(s.allPlayers[0].headBox.has_value());
  EXPECT_FALSE(s.allPlayers[1].headBox.has_value());
  // The bodies are equal in size and sharpness, so a gap this large has to come from the missing
  // face together with the penalty for a cut top.
  EXPECT_LT(s.allPlayers[1].actionScore, 0.6 * s.allPlayers[0].actionScore);

  // Above the 0.65 limit a missing face no longer counts as a cut head. With no face at all the
  // players differ only by their 0.02 shift, which may move the scores a little.
  scripted.sharpness = 0.7;
  scripted.seen.faceRectangles.clear();
  const SportsSceneAnalysis sharp = analyzeScripted(scripted);
  EXPECT_NEAR(sharp.allPlayers[0].actionScore, sharp.allPlayers[1].actionScore, 0.02);
}

TEST(SceneCandidates, ActiveBallProximityAtTheBallAndOneBodyHeightAway) {
  // The first ball is at the player's feet. The second begins at 0.93, which is 0.43 to the right
  // of a body only 0.3 tall.
  for (const auto& [ballX, nearby] : {std::pair{0.45, true}, std::pair{0.95, false}}) {
    SCOPED_TRACE(ballX);
    ScriptedScene scripted;
    scripted.detected.usedYOLO = true;
    scripted.detected.persons = {detection({0.4, 0.5, 0.5, 0.8})};
    scripted.detected.balls = {detection({ballX - 0.02, 0.75, ballX + 0.02, 0.79}, 0.8, 32)};
    const SportsSceneAnalysis s = analyzeScripted(scripted, SportsSubjectMode::actionDuel);
    ASSERT_EQ(s.allPlayers.size(), 1u);
    EXPECT_EQ(s.allPlayers[0].hasBallNearby, nearby);
  }
}

TEST(SceneAnalysis, CheckinModeHasNoBallButItsBackdropBoxes) {
  // Both modes get the same script, with a ball at the feet as well as a backdrop. The results can
  // therefore differ only in which of the two the mode asks for.
  for (const SportsSubjectMode mode : {SportsSubjectMode::checkinBackdrop, SportsSubjectMode::actionGroup}) {
    ScriptedScene scripted;
    scripted.turf = 0.5;
    scripted.detected.usedYOLO = true;
    scripted.detected.persons = {detection({0.4, 0.4, 0.5, 0.8})};
    scripted.detected.balls = {detection({0.43, 0.77, 0.47, 0.81}, 0.9, 32)};
    scripted.backdrop = {NormalizedRect{0.1, 0.1, 0.9, 0.6}, NormalizedRect{0.3, 0.1, 0.7, 0.2}};
    const SportsSceneAnalysis s = analyzeScripted(scripted, mode);
    ASSERT_EQ(s.allPlayers.size(), 1u);
    const bool checkin = mode == SportsSubjectMode::checkinBackdrop;
    EXPECT_EQ(s.allPlayers[0].hasBallNearby, !checkin);
    EXPECT_EQ(s.backdropBox.has_value(), checkin);
    EXPECT_EQ(s.protectedOverheadBox.has_value(), checkin);
  }
}

TEST(SceneAnalysis, FocusIsMeasuredOnThePrimarysOwnBodyWhenTheBallWidensTheBox) {
  ScriptedScene scripted;
  scripted.detected.usedYOLO = true;
  const NormalizedRect body{0.4, 0.3, 0.5, 0.8};
  scripted.detected.persons = {detection(body)};
  scripted.detected.balls = {detection({0.56, 0.76, 0.6, 0.8}, 0.9, 32)};
  const SportsSceneAnalysis s = analyzeScripted(scripted);
  ASSERT_TRUE(s.targetSubjectBox);
  EXPECT_NEAR(s.targetSubjectBox->right, 0.6, 1e-12);
  ASSERT_EQ(scripted.focusBoxes.size(), 1u);
  // The box was widened from 0.5 to 0.6 for the ball, and the strip between them is mostly
  // background. Measuring the focus there would let the background decide whether the player is
  // sharp.
  EXPECT_EQ(scripted.focusBoxes[0], body);
}

// ---- the match ball ----

TEST(MatchBall, DetectorBallFilters) {
  // The accepted ball. Each later row departs from it in one respect, so a failure points at a
  // single filter.
  const NormalizedRect good{0.45, 0.6, 0.49, 0.64};
  const struct {
    const char* name;
    NormalizedRect box;
    double confidence;
    double sharpness;
    bool onBench;
    bool taken;
  } cases[] = {
      {"round, confident, sharp", good, 0.8, 0.6, false, true},
      {"aspect 2", {0.45, 0.6, 0.47, 0.64}, 0.8, 0.6, false, false},
      {"30 % on a bench", good, 0.8, 0.6, true, false},
      {"not confident", good, 0.3, 0.6, false, false},
      {"at the left edge", {0.01, 0.6, 0.05, 0.64}, 0.8, 0.6, false, false},
      {"too small", {0.45, 0.6, 0.46, 0.61}, 0.8, 0.6, false, false},
      {"too large", {0.3, 0.5, 0.5, 0.7}, 0.8, 0.6, false, false},
      {"blurred", good, 0.8, 0.2, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedScene scripted;
    scripted.sharpness = c.sharpness;
    std::vector<YOLODetection> benches;
    // The bench begins at 0.478 and the ball ends at 0.49: 0.012 of its 0.04 width, or 30 %, is
    // covered over its full height.
    if (c.onBench) benches.push_back(detection({0.478, 0.5, 0.7, 0.7}, 0.8, 13));
    const auto ball = analyzer::pickActiveMatchBall(kBlank, {detection(c.box, c.confidence, 32)}, benches,
                                                    scripted.perception());
    EXPECT_EQ(ball.has_value(), c.taken);
  }
}

TEST(MatchBall, ALaterBallWinsOnlyWithAStrictlyHigherScore) {
  ScriptedScene scripted;
  // Mirror images about x = 0.5 in binary fractions: exactly equally far from (0.5, 0.55).
  const NormalizedRect a{0.375, 0.5, 0.40625, 0.53125}, b{0.59375, 0.5, 0.625, 0.53125};
  // The centres are 0.390625 and 0.609375, both 0.109375 from the middle, and the confidences are
  // equal. On an exact tie the first ball in the list stays.
  EXPECT_EQ(analyzer::pickActiveMatchBall(kBlank, {detection(a, 0.8, 32), detection(b, 0.8, 32)}, {},
                                          scripted.perception()),
            a);
  // A confidence higher by 0.01 is enough for the later ball, since everything else about the two
  // is still equal.
  EXPECT_EQ(analyzer::pickActiveMatchBall(kBlank, {detection(a, 0.8, 32), detection(b, 0.81, 32)}, {},
                                          scripted.perception()),
            b);
}

TEST(MatchBall, WhiteBlobsCountOnlyRingedByTurf) {
  const cv::Vec3b turf{40, 140, 40}, grey{120, 120, 120};
  for (const auto& [name, ground, found] : {std::tuple{"on turf", turf, true}, std::tuple{"on grey", grey, false}}) {
    SCOPED_TRACE(name);
    cv::Mat pixels = testing::scene::flat(400, 300, ground);
    // The disc is centred at 200 / 400 = 0.5 and 225 / 300 = 0.75. It is the same on both grounds,
    // so only the colour around it can change the outcome.
    cv::circle(pixels, {200, 225}, 7, cv::Scalar(245, 245, 245), cv::FILLED);
    const auto balls = analyzer::detectSoccerBalls(testing::scene::toImage(pixels), {});
    ASSERT_EQ(balls.size(), found ? 1u : 0u);
    if (found) {
      EXPECT_NEAR(balls[0].centerX(), 0.5, 0.02);
      EXPECT_NEAR(balls[0].centerY(), 0.75, 0.02);
    }
  }
}

TEST(MatchBall, TinySalientBoxesAreCandidatesAndAHugeWhiteAreaIsNoBlob) {
  // The white lower half is one component of some 60 000 pixels: filled without recursion.
  cv::Mat pixels = testing::scene::flat(3000, 3000, {40, 140, 40});
  pixels(cv::Rect(0, 1300, 3000, 1700)).setTo(cv::Scalar(250, 250, 250));
  // The first box is 0.1 on a side and small enough for a ball; the second is 0.4 and is dropped.
  const std::vector<NormalizedRect> salient{{0.1, 0.1, 0.2, 0.2}, {0.1, 0.1, 0.5, 0.5}};
  const auto balls = analyzer::detectSoccerBalls(testing::scene::toImage(pixels), salient);
  // A single result also shows that the white half gave no ball, although it borders on turf.
  ASSERT_EQ(balls.size(), 1u);
  EXPECT_EQ(balls[0], salient[0]);
}

TEST(MatchBall, TurfRatioCountsGreenInTheLowerRows) {
  cv::Mat pixels = testing::scene::flat(240, 120, {40, 140, 40});
  EXPECT_NEAR(analyzer::measureTurfRatio(testing::scene::toImage(pixels)), 1.0, 1e-9);
  // The rectangle covers the full 240 x 120 image, so no green is left and the ratio is exactly 0.
  pixels(cv::Rect(0, 0, 240, 120)).setTo(cv::Scalar(120, 120, 120));
  EXPECT_EQ(analyzer::measureTurfRatio(testing::scene::toImage(pixels)), 0);
}

// ---- the ball near the subject ----

struct BallStage {
  // Must stay declared before `perception`, whose initialiser calls it. Tests change the script
  // after that point and the next run sees the change.
  ScriptedScene scripted;
  analyzer::ScenePerception perception = scripted.perception();
  analyzer::SceneEvidence evidence;
  analyzer::PlayerList list;
  analyzer::SelectionLists selection;
  analyzer::SubjectState state;

  /// Players as given, every one a target when `targets` is not given; the subject their union.
  void setPlayers(std::vector<DetectedPlayer> players, std::vector<std::size_t> targets) {
    // `targets` holds indexes into `players` and must not be empty: its first entry is the
    // primary, whose body starts the box and both lines. Players not named there are appended to
    // the bystanders, so call this once for a stage.
    list.players = std::move(players);
    selection.targets = targets;
    for (std::size_t i = 0; i < list.players.size(); ++i)
      if (std::find(targets.begin(), targets.end(), i) == targets.end()) selection.bystanders.push_back(i);
    state.targets = selection.targets;
    state.bystanders = selection.bystanders;
    state.box = list.players[targets[0]].bodyBox;
    state.headLine = state.box.top;
    state.feetLine = state.box.bottom;
    for (std::size_t i : targets) {
      // Grows the box to the union of the target bodies, with the highest head and the lowest feet
      // as the two lines. This is the state that the ball step then starts from.
      state.box = state.box.unionWith(list.players[i].bodyBox);
      state.headLine = std::min(state.headLine, list.players[i].headTopY);
      state.feetLine = std::max(state.feetLine, list.players[i].feetBottomY);
    }
  }
  // Works on the state in place, so a second run goes on from the box and lines that the first one
  // left.
  void run(SportsSubjectMode mode = SportsSubjectMode::actionDuel) {
    analyzer::bringBallNearSubject({kBlank, perception, mode}, evidence, list, selection, state);
  }
};

TEST(BallNearSubject, ActiveBallReachDependsOnTheTargetsLeft) {
  const struct {
    const char* name;
    bool twoTargets;
    double gap;
    bool taken;
  } cases[] = {{"two targets, 0.2 away", true, 0.2, true},
               {"two targets, 0.25 away", true, 0.25, false},
               {"one target, 0.25 away", false, 0.25, true},
               {"one target, 0.3 away", false, 0.3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BallStage stage;
    stage.setPlayers({player({0.1, 0.3, 0.2, 0.8}), player({0.22, 0.3, 0.3, 0.8})},
                     c.twoTargets ? std::vector<std::size_t>{0, 1} : std::vector<std::size_t>{0});
    // The gap runs from the subject's right edge to the ball's centre. That edge is at 0.3 with
    // two targets and at 0.2 with one, so the reach is compared from the real edge in both.
    const double right = stage.state.box.right;
    const NormalizedRect ball{right + c.gap - 0.02, 0.73, right + c.gap + 0.02, 0.77};
    stage.evidence.activeBall = ball;
    // The ball is listed as a candidate too, so a ball refused as the active one must not come in
    // by that way either.
    stage.evidence.ballCandidates = {ball};
    stage.run();
    // A ball that is taken is joined to the box, whose right edge then is the ball's own, so exact
    // equality works as the test.
    EXPECT_EQ(stage.state.box.right == ball.right, c.taken);
  }
}

TEST(BallNearSubject, ChallengerComesInWithTheBallExceptForThePrimaryAlone) {
  for (const SportsSubjectMode mode : {SportsSubjectMode::actionDuel, SportsSubjectMode::primaryOnly}) {
    BallStage stage;
    // The bystander lies low and wide (a sliding tackle) next to the ball.
    stage.setPlayers({player({0.3, 0.3, 0.4, 0.8}), player({0.47, 0.6, 0.7, 0.8})}, {0});
    // The ball ends at 0.46, just short of the bystander at 0.47. In a duel the box therefore runs
    // on to 0.7, while the primary-only mode stops at the ball.
    const NormalizedRect ball{0.42, 0.74, 0.46, 0.78};
    stage.evidence.activeBall = ball;
    stage.run(mode);
    EXPECT_NEAR(stage.state.box.right, mode == SportsSubjectMode::primaryOnly ? 0.46 : 0.7, 1e-12);
    // The challenger widens the box but is still listed as a bystander; it does not become a
    // target.
    EXPECT_EQ(stage.state.bystanders.size(), 1u);
  }
}

TEST(BallNearSubject, CandidatesAboveTheHeadsOrInsideABodyAreSkipped) {
  // The body spans 0.3 to 0.4 across and 0.3 to 0.8 down. The refused candidates end 0.22 above
  // the head, lie within the chest, or start 0.3 to the side.
  const struct {
    const char* name;
    NormalizedRect candidate;
    bool taken;
  } cases[] = {{"at the feet", {0.42, 0.76, 0.45, 0.79}, true},
               {"far above the head line", {0.42, 0.05, 0.45, 0.08}, false},
               {"inside the upper body", {0.33, 0.4, 0.36, 0.43}, false},
               {"too far to the side", {0.7, 0.76, 0.73, 0.79}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BallStage stage;
    stage.setPlayers({player({0.3, 0.3, 0.4, 0.8})}, {0});
    stage.evidence.ballCandidates = {c.candidate};
    stage.run();
    EXPECT_EQ(stage.state.box.right == c.candidate.right || stage.state.box.top == c.candidate.top, c.taken);
  }
}

TEST(BallNearSubject, TurfCorridorStaysBetween35And98PercentAndTheAerialSearchNeedsATallPrimary) {
  {
    BallStage stage;
    stage.setPlayers({player({0.3, 0.05, 0.4, 0.5})}, {0});
    stage.run();
    ASSERT_EQ(stage.scripted.turfSearches.size(), 1u);
    // The player's feet are at 0.5, high in the frame, so the corridor's top is held at 0.35 and
    // not allowed further up, where there is little ground to search.
    EXPECT_DOUBLE_EQ(stage.scripted.turfSearches[0].corridor.top, 0.35);
  }
  {
    BallStage stage;
    stage.setPlayers({player({0.3, 0.4, 0.4, 0.95})}, {0});
    stage.run();
    ASSERT_EQ(stage.scripted.turfSearches.size(), 1u);
    // The feet at 0.95 would carry the corridor past the lower limit, so it stops at 0.98. To the
    // left it reaches 0.28 beyond the body, to 0.02.
    EXPECT_DOUBLE_EQ(stage.scripted.turfSearches[0].corridor.bottom, 0.98);
    EXPECT_DOUBLE_EQ(stage.scripted.turfSearches[0].corridor.left, 0.3 - 0.28);  // one target
    EXPECT_EQ(stage.scripted.aerialSearches.size(), 1u);  // 0.55 tall, 0.4 of room above
  }
  const struct {
    const char* name;
    NormalizedRect body;
    // Each body fails one condition only: the first has 0.4 of room above but is 0.47 tall, the
    // second is 0.85 tall but has just 0.05 above it.
    bool searched;
  } aerial[] = {{"0.47 tall", {0.3, 0.4, 0.4, 0.87}, false}, {"no room above", {0.3, 0.05, 0.4, 0.9}, false}};
  for (const auto& c : aerial) {
    SCOPED_TRACE(c.name);
    BallStage stage;
    stage.setPlayers({player(c.body)}, {0});
    stage.run();
    EXPECT_EQ(stage.scripted.aerialSearches.empty(), !c.searched);
  }
}

TEST(BallNearSubject, AnAerialBallRaisesTheHeadLineButNotTheFeet) {
  BallStage stage;
  stage.setPlayers({player({0.3, 0.4, 0.4, 0.95})}, {0});
  stage.scripted.aerialBall = NormalizedRect{0.35, 0.2, 0.4, 0.26};
  stage.run();
  // The head line moves up from 0.4 to the ball's top at 0.2, so the ball is not cropped. The feet
  // stay at 0.95, since a ball in the air says nothing about the ground.
  EXPECT_DOUBLE_EQ(stage.state.headLine, 0.2);
  EXPECT_DOUBLE_EQ(stage.state.feetLine, 0.95);
  stage.scripted.turfBall = NormalizedRect{0.5, 0.9, 0.53, 0.99};
  // Drops the search recorded by the first run; otherwise the check below would see that one and
  // not the second run's.
  stage.scripted.aerialSearches.clear();
  stage.run();
  EXPECT_TRUE(stage.scripted.aerialSearches.empty());  // a turf ball ends the search
  EXPECT_DOUBLE_EQ(stage.state.feetLine, 0.99);
}

// ---- subject assembly ----

struct Assembly {
  // Starts a step earlier than BallStage: the box, the lines and the final lists are not prepared
  // here but built by assembleSubject from the evidence, the players and the selection. `scripted`
  // again has to come before `perception`.
  ScriptedScene scripted;
  analyzer::ScenePerception perception = scripted.perception();
  analyzer::SceneEvidence evidence;
  analyzer::PlayerList list;
  analyzer::SelectionLists selection;

  analyzer::SubjectState run(SportsSubjectMode mode = SportsSubjectMode::actionGroup) {
    return analyzer::assembleSubject({kBlank, perception, mode}, evidence, list, selection);
  }
};

/// Twelve small players spread over 0.8 of the width; the first is the only target.
Assembly crowd() {
  Assembly a;
  a.evidence.detected.usedYOLO = true;
  a.evidence.turfRatio = 0.1;
  for (int i = 0; i < 12; ++i) {
    // Bodies 0.05 wide at steps of 0.065, so neighbours never overlap and the last one ends at
    // 0.865.
    const NormalizedRect body{0.1 + i * 0.065, 0.4, 0.1 + i * 0.065 + 0.05, 0.7};
    a.list.players.push_back(player(body));
    // Runs parallel to `players`: entry i is the seat mark of player i.
    a.list.seatedOrBench.push_back(false);
    a.evidence.detected.persons.push_back(detection(body));
    (i == 0 ? a.selection.targets : a.selection.bystanders).push_back(static_cast<std::size_t>(i));
  }
  return a;
}

TEST(SubjectAssembly, OpenCrowdWidensToTheWholeFrameUnlessABallIsInPlay) {
  {
    Assembly a = crowd();
    const analyzer::SubjectState s = a.run();
    EXPECT_EQ(s.box, (NormalizedRect{0, 0, 1, 1}));
    EXPECT_EQ(s.headLine, 0);
    EXPECT_EQ(s.feetLine, 1);
  }
  {
    Assembly a = crowd();
    // The ball is far above and beside the primary, so it is not joined to the box. That it is in
    // play at all is enough to keep the frame from widening.
    a.evidence.activeBall = NormalizedRect{0.9, 0.1, 0.93, 0.14};
    EXPECT_EQ(a.run().box, a.list.players[0].bodyBox);
  }
  {
    Assembly a = crowd();  // the primary-only mode never widens to a crowd
    EXPECT_EQ(a.run(SportsSubjectMode::primaryOnly).box, a.list.players[0].bodyBox);
  }
}

TEST(SubjectAssembly, SeatCueReadsThePrimarysOwnMark) {
  // Six chairs high in the frame (not a seated room), little turf, three players.
  auto scene = [](Assembly& a, const NormalizedRect& chairNearPrimary) {
    a.evidence.detected.usedYOLO = true;
    for (int i = 0; i < 5; ++i)
      a.evidence.detected.chairsAndBenches.push_back(detection({0.05 + i * 0.1, 0.05, 0.1 + i * 0.1, 0.15}, 0.8, 56));
    a.evidence.detected.chairsAndBenches.push_back(detection(chairNearPrimary, 0.8, 56));
    a.list.players = {player({0.1, 0.3, 0.2, 0.6}), player({0.5, 0.3, 0.6, 0.6}), player({0.8, 0.3, 0.9, 0.6})};
    // The primary is player 1, not player 0, so code that reads the first seat mark instead of the
    // primary's gives a different box.
    a.selection.targets = {1};
    a.selection.bystanders = {0, 2};
  };
  {
    SCOPED_TRACE("the first player sits, the primary does not");
    Assembly a;
    scene(a, {0.0, 0.0, 0.02, 0.02});
    // Only player 0 is marked as seated, and the extra chair is a speck in the corner. The box
    // must stay on the primary.
    a.list.seatedOrBench = {true, false, false};
    EXPECT_EQ(a.run().box, a.list.players[1].bodyBox);
  }
  {
    SCOPED_TRACE("no player from a body candidate, a chair in the primary's box");
    Assembly a;
    scene(a, {0.5, 0.4, 0.6, 0.6});
    // With no seat marks, which is how addPosePlayers leaves the list, the chairs are compared
    // with the primary's body instead. This chair fills its lower two thirds, so the box opens to
    // the three players, from 0.1 to 0.9.
    a.list.seatedOrBench.clear();
    const analyzer::SubjectState s = a.run();
    EXPECT_DOUBLE_EQ(s.box.left, 0.1);
    EXPECT_DOUBLE_EQ(s.box.right, 0.9);
  }
}

TEST(SubjectAssembly, TargetsFarFromTheBallBecomeBystanders) {
  Assembly a;
  // The second target begins at 0.9 while the ball ends at 0.42. It moves to the bystanders, and
  // the box shrinks back to the player who has the ball.
  a.list.players = {player({0.3, 0.3, 0.4, 0.8}, 0.6, true), player({0.9, 0.3, 0.98, 0.8}, 0.3)};
  a.evidence.activeBall = NormalizedRect{0.38, 0.76, 0.42, 0.8};
  a.selection.targets = {0, 1};
  const analyzer::SubjectState s = a.run(SportsSubjectMode::actionDuel);
  EXPECT_EQ(s.targets, (std::vector<std::size_t>{0}));
  EXPECT_EQ(s.bystanders, (std::vector<std::size_t>{1}));
  EXPECT_EQ(s.box, a.list.players[0].bodyBox);
}

TEST(SubjectAssembly, PosingGroupGrowsAcrossTheBackdropAndStops) {
  Assembly a;
  a.list.players = {player({0.4, 0.3, 0.5, 0.8}), player({0.55, 0.3, 0.65, 0.8}), player({0.7, 0.3, 0.8, 0.8})};
  a.selection.targets = {0};
  a.selection.bystanders = {1, 2};
  // One face for each player, 0.05 wide and 0.15 apart, so the growth has to go from neighbour to
  // neighbour to reach the last.
  for (double x : {0.42, 0.57, 0.72}) a.evidence.faces.push_back({{x, 0.32, x + 0.05, 0.38}, {}, {}});
  a.scripted.backdrop.backdropBox = NormalizedRect{0.3, 0.1, 0.9, 0.7};
  const analyzer::SubjectState s = a.run(SportsSubjectMode::checkinBackdrop);
  ASSERT_TRUE(s.backdropBox);
  EXPECT_NEAR(s.box.right, 0.77 + 1.85 * 0.05, 1e-9);  // the last face's column
  // A face's column reaches 1.85 face widths, or 0.0925, to either side. The box therefore runs
  // from 0.3275 to 0.8625, inside the backdrop's 0.3 to 0.9.
  EXPECT_DOUBLE_EQ(s.box.left, 0.42 - 1.85 * 0.05);
  // The growth changes the box only; the other two people are not made targets.
  EXPECT_EQ(s.targets.size(), 1u);
}

TEST(SubjectAssembly, CheckinTrimsATargetOutsideTheBackdropSpan) {
  Assembly a;
  a.list.players = {player({0.4, 0.3, 0.5, 0.8}), player({0.52, 0.3, 0.6, 0.8}), player({0.85, 0.3, 0.95, 0.8})};
  a.selection.targets = {0, 1, 2};
  // The backdrop ends at 0.66 and the third player starts at 0.85, so that player becomes a
  // bystander and the box ends with the second one at 0.6.
  a.scripted.backdrop.backdropBox = NormalizedRect{0.33, 0.1, 0.66, 0.7};
  const analyzer::SubjectState s = a.run(SportsSubjectMode::checkinBackdrop);
  EXPECT_EQ(s.targets, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(s.bystanders, (std::vector<std::size_t>{2}));
  EXPECT_DOUBLE_EQ(s.box.right, 0.6);
}

// ---- poses and faces ----

std::vector<std::tuple<J, double, double>> standingBody(double dy) {
  // Thirteen joints of an upright body, from the eyes at 0.19 to the ankles at 0.8. `dy` moves the
  // whole body down without changing its proportions.
  return {{J::nose, 0.5, 0.2 + dy},      {J::leftEye, 0.49, 0.19 + dy},  {J::rightEye, 0.51, 0.19 + dy},
          {J::neck, 0.5, 0.27 + dy},     {J::leftShoulder, 0.45, 0.28 + dy}, {J::rightShoulder, 0.55, 0.28 + dy},
          {J::root, 0.5, 0.5 + dy},      {J::leftHip, 0.47, 0.5 + dy},   {J::rightHip, 0.53, 0.5 + dy},
          {J::leftKnee, 0.47, 0.65 + dy}, {J::rightKnee, 0.53, 0.65 + dy}, {J::leftAnkle, 0.47, 0.8 + dy},
          {J::rightAnkle, 0.53, 0.8 + dy}};
}

TEST(VisionPoses, ParsingKeepsPlausibleBodiesWithTheHeadInsideTheImage) {
  // Three joints on one vertical line are too little for a body, so parsing returns nothing.
  EXPECT_FALSE(analyzer::parseVisionPose(pose({{J::nose, 0.5, 0.2}, {J::neck, 0.5, 0.3}, {J::root, 0.5, 0.5}})));
  // A nose 0.005 below the top edge: the head top stops at the edge.
  const auto high = analyzer::parseVisionPose(
      pose({{J::nose, 0.5, 0.005}, {J::leftShoulder, 0.45, 0.1}, {J::rightShoulder, 0.55, 0.1},
            {J::leftHip, 0.46, 0.3}, {J::rightHip, 0.54, 0.3}, {J::leftKnee, 0.46, 0.42}, {J::rightKnee, 0.54, 0.42},
            {J::leftAnkle, 0.46, 0.55}, {J::rightAnkle, 0.54, 0.55}}));
  ASSERT_TRUE(high);
  EXPECT_EQ(high->headTop, 0);
  const auto body = analyzer::parseVisionPose(pose(standingBody(0)));
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->hasTorso);
  EXPECT_FALSE(body->isHorizontal);
  EXPECT_EQ(body->ptsCount, 13);
  // The eyes are the highest joints, at 0.19, and the head top is placed 0.065 above them, at
  // 0.125.
  EXPECT_NEAR(body->headTop, 0.19 - 0.065, 1e-9);
}

TEST(VisionPoses, StrongPoseReshapesACandidateOnlyWithItsHeadBelowTheTopBand) {
  // The head top comes to 0.125 for the unmoved body and to 0.175 when it is lowered by 0.05. The
  // band's limit lies between the two, so only the lowered pose may stretch the candidate beyond
  // 0.3 and 0.8.
  for (const auto& [dy, reshaped] : {std::pair{0.05, true}, std::pair{0.0, false}}) {
    SCOPED_TRACE(dy);
    ScriptedScene scripted;
    const auto perception = scripted.perception();
    analyzer::SceneEvidence evidence;
    evidence.visionPoses = {pose(standingBody(dy))};
    analyzer::PlayerList list;
    list.players = {player({0.4, 0.3, 0.6, 0.8})};
    list.seatedOrBench = {false};
    analyzer::addPosePlayers({kBlank, perception, SportsSubjectMode::primaryOnly}, evidence, list);
    // Still one player in both cases: a pose that fits a candidate reshapes it or is dropped, but
    // adds nobody.
    ASSERT_EQ(list.players.size(), 1u);
    EXPECT_EQ(list.players[0].headTopY < 0.3, reshaped);
    EXPECT_EQ(list.players[0].feetBottomY > 0.8, reshaped);
  }
}

TEST(VisionPoses, NearIdenticalPosesGiveOnePosePlayer) {
  ScriptedScene scripted;
  const auto perception = scripted.perception();
  analyzer::SceneEvidence evidence;
  // The same body 0.01 lower. The list starts empty, so the second pose can be absorbed only by
  // the player just made from the first.
  evidence.visionPoses = {pose(standingBody(0.05)), pose(standingBody(0.06))};
  analyzer::PlayerList list;
  analyzer::addPosePlayers({kBlank, perception, SportsSubjectMode::primaryOnly}, evidence, list);
  ASSERT_EQ(list.players.size(), 1u);
  // Pose players get no seat mark, so the marks can be fewer than the players and code reading
  // them has to check the length.
  EXPECT_TRUE(list.seatedOrBench.empty());
  EXPECT_GE(list.players[0].headTopY, 0);
}

TEST(FacePlayers, UprightAndLyingBodiesFromUncoveredFaces) {
  ScriptedScene scripted;
  scripted.sharpness = 0.6;
  const auto perception = scripted.perception();
  analyzer::SceneEvidence evidence;
  evidence.faces = {{{0.45, 0.1, 0.5, 0.18}, {}, {}},          // upright, large and sharp
                    {{0.2, 0.6, 0.26, 0.66}, {}, 0.6},         // rolled, low: lying
                    {{0.46, 0.2, 0.49, 0.24}, {}, {}},         // inside the first face player's body
                    {{0.8, 0.1, 0.82, 0.12}, {}, {}}};         // too small
  analyzer::PlayerList list;
  // Faces are taken in order and players already made count as cover. The first body starts at x =
  // 0.37 and reaches down to 0.788, so it swallows the third face.
  analyzer::addFacePlayers({kBlank, perception, SportsSubjectMode::primaryOnly}, evidence, list);
  ASSERT_EQ(list.players.size(), 2u);
  const DetectedPlayer& upright = list.players[0];
  // The face is 0.05 wide and 0.08 high. The body starts at 0.45 - 0.08 = 0.37 and ends at 0.18 +
  // 0.608 = 0.788, with the head top at 0.1 - 0.016 = 0.084.
  EXPECT_NEAR(upright.bodyBox.left, 0.45 - 1.6 * 0.05, 1e-9);
  EXPECT_NEAR(upright.bodyBox.bottom, 0.18 + 7.6 * 0.08, 1e-9);
  EXPECT_NEAR(upright.headTopY, 0.1 - 0.2 * 0.08, 1e-9);
  const DetectedPlayer& lying = list.players[1];
  // The rolled face is 0.06 on a side, and its body extends sideways instead of down: from 0.0992
  // to 0.548 across, but only to 0.732 at the bottom.
  EXPECT_NEAR(lying.bodyBox.left, 0.2 - 1.68 * 0.06, 1e-9);
  EXPECT_NEAR(lying.bodyBox.right, 0.26 + 4.8 * 0.06, 1e-9);
  EXPECT_NEAR(lying.bodyBox.bottom, 0.66 + 1.2 * 0.06, 1e-9);
  EXPECT_EQ(lying.saliencyOverlap, 0.2);
}

TEST(FacePlayers, AMatchedFaceOutsideItsPlayersBodyStillBecomesAPlayer) {
  ScriptedScene scripted;
  scripted.detected.usedYOLO = true;
  scripted.detected.persons = {detection({0.4, 0.3, 0.6, 0.9})};
  // 45 % inside the search region that reaches 0.02 above the body, but mostly above the body.
  scripted.seen.faceRectangles = {face({0.45, 0.25, 0.5, 0.31})};
  const SportsSceneAnalysis s = analyzeScripted(scripted);
  // Only 0.01 of the face's 0.06 height lies within the body, which is too little to cover it. The
  // face gives the detected player a head box and also starts a player of its own, so both carry
  // the same one.
  ASSERT_EQ(s.allPlayers.size(), 2u);
  EXPECT_TRUE(s.allPlayers[0].headBox.has_value());
  EXPECT_EQ(s.allPlayers[1].headBox, s.allPlayers[0].headBox);
}

}  // namespace
}  // namespace veltrim
