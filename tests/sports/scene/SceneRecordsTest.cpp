/*
 * Checks which values a DetectedPlayer built from a body box alone falls back to, and that an
 * explicit head line of 0.27 and feet line of 0.95 win over the 0.3 and 0.9 of the boxes.
 */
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

}  // namespace
}  // namespace veltrim
