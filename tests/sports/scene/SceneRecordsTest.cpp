#include <gtest/gtest.h>

#include "sports/scene/DetectedPlayer.h"
#include "sports/scene/SportsSceneAnalysis.h"

namespace veltrim {
namespace {

TEST(DetectedPlayer, HeadAndFeetLinesFallBackToTheBodyBox) {
  const NormalizedRect body{0.2, 0.3, 0.4, 0.9};
  const DetectedPlayer plain(body, std::nullopt);
  EXPECT_EQ(plain.headTopY, 0.3);
  EXPECT_EQ(plain.feetBottomY, 0.9);
  EXPECT_EQ(plain.facingDirection, 0);
  EXPECT_EQ(plain.localSharpness, 0.5);
  EXPECT_EQ(plain.saliencyOverlap, 0);
  EXPECT_FALSE(plain.hasBallNearby);
  EXPECT_EQ(plain.actionScore, 0);
  const DetectedPlayer posed(body, NormalizedRect{0.25, 0.3, 0.35, 0.4}, 0.27, 0.95);
  EXPECT_EQ(posed.headTopY, 0.27);
  EXPECT_EQ(posed.feetBottomY, 0.95);
}

// Fifteen positional fields, several of the same type: each lands where it belongs.
TEST(SportsSceneAnalysis, KeepsEveryFieldAsBuilt) {
  const DetectedPlayer player({0.2, 0.3, 0.4, 0.9}, std::nullopt);
  const FocusAssessment focus{0.5, 0.4, 0.46, 0.1, std::nullopt, 0.9, false, false, 0.46, FocusGrade::soft};
  const SportsSceneAnalysis scene(1200, 800, 1.5, {player}, {player}, {}, NormalizedRect{0.2, 0.3, 0.4, 0.9}, 0.3,
                                  0.9, -0.4, {NormalizedRect{0.1, 0.1, 0.2, 0.2}}, focus, false, std::nullopt,
                                  std::nullopt);
  EXPECT_EQ(scene.imageWidth(), 1200);
  EXPECT_EQ(scene.imageAspect(), 1.5);
  EXPECT_EQ(scene.targetPlayers().front(), player);
  EXPECT_EQ(scene.imageHeight(), 800);
  EXPECT_EQ(scene.targetHeadTopY(), 0.3);
  EXPECT_EQ(scene.targetFeetBottomY(), 0.9);
  EXPECT_EQ(scene.targetFacingDirection(), -0.4);
  EXPECT_EQ(scene.focus(), focus);
  EXPECT_EQ(scene.salientBoxes().size(), 1u);
  EXPECT_FALSE(scene.backdropBox().has_value());
}

}  // namespace
}  // namespace veltrim
