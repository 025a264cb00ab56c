/*
 * Test code here stands in for the perception half of scene analysis: plain fields hold the canned
 * answers, and a set of callbacks hands them out. A test fills the fields, passes the callbacks to
 * the analysis, then reads back the searches and focus boxes they recorded. The free builders make
 * observations to put in those fields, turning top-left boxes into the bottom-left frame for faces
 * and poses but not for detections. The last function checks a finished analysis for rules that
 * hold whatever was scripted.
 */
#pragma once
// A scripted perception for the scene analysis's step tests, and the invariants every analysed
// scene must keep.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "analysis/SportsYOLOScene.h"
#include "platform/vision/HumanBodyPose.h"
#include "sports/scene/ScenePerception.h"
#include "sports/scene/SportsSceneAnalysis.h"
#include "sports/scene/SportsSubjectMode.h"

namespace veltrim::testing::scene {

/// Nothing seen, every region `sharpness` sharp, no turf, no blobs, no turf or aerial ball,
/// no backdrop, and a focus verdict that just reports the boxes it was given.
struct ScriptedScene {
  vision::VisionResults seen;
  SportsYOLOScene detected;
  double sharpness = 0.6;
  /// Regions whose sharpness differs from `sharpness`, matched by containment of their centre.
  std::vector<std::pair<NormalizedRect, double>> sharpnessAt;
  double turf = 0;
  std::vector<SportsSubjectAnalyzer::BallSearch> turfSearches, aerialSearches;
  std::optional<NormalizedRect> turfBall, aerialBall;
  SportsSubjectAnalyzer::CheckinBackdrop backdrop;
  std::vector<NormalizedRect> focusBoxes;

  // The callbacks capture `this`, so the scene must outlive the returned perception and stay at
  // the same address. Fields are read when a callback runs, so a change made after this call still
  // takes effect.
  SportsSubjectAnalyzer::ScenePerception perception() {
    SportsSubjectAnalyzer::ScenePerception p;
    p.vision = [this](const Image&, const vision::VisionRequest&) { return seen; };
    p.detector = [this](const Image&) { return detected; };
    // The first box holding the centre wins, edges included, so with overlapping boxes the
    // narrower one must be listed first.
    p.regionSharpness = [this](const Image&, const NormalizedRect& r) {
      for (const auto& [box, s] : sharpnessAt)
        if (r.centerX() >= box.left && r.centerX() <= box.right && r.centerY() >= box.top && r.centerY() <= box.bottom)
          return SportsFocusEvaluator::RegionSharpnessMetrics{s, 0.9};
      return SportsFocusEvaluator::RegionSharpnessMetrics{sharpness, 0.9};
    };
    p.turfRatio = [this](const Image&) { return turf; };
    // Filters the salient boxes by size instead of reading a scripted field: 0.10 by 0.12 passes,
    // 0.10 by 0.20 does not.
    p.soccerBalls = [](const Image&, const std::vector<NormalizedRect>& salient) {
      std::vector<NormalizedRect> out;
      for (const auto& s : salient)
        if (s.width() <= 0.14 && s.height() <= 0.14) out.push_back(s);
      return out;
    };
    // The scripted ball comes back whatever area was searched; a test that cares about the area
    // must check the recorded search.
    p.turfBall = [this](const Image&, const SportsSubjectAnalyzer::BallSearch& s) {
      turfSearches.push_back(s);
      return turfBall;
    };
    p.aerialBall = [this](const Image&, const SportsSubjectAnalyzer::BallSearch& s) {
      aerialSearches.push_back(s);
      return aerialBall;
    };
    p.backdrop = [this](const Image&, const NormalizedRect&, double) { return backdrop; };
    p.subjectFocus = [this](const Image&, const NormalizedRect& subject, const std::optional<NormalizedRect>&,
                            std::optional<double>, const SportsFocusConfig&) {
      focusBoxes.push_back(subject);
      FocusAssessment f;
      // Takes the scene-wide value, so `sharpnessAt` has no effect here, and the grade stays sharp
      // even at sharpness 0.
      f.subjectSharpness = sharpness;
      f.grade = FocusGrade::sharp;
      return f;
    };
    return p;
  }
};

/// A vision rectangle (origin bottom-left) from a top-left box.
inline vision::VisionRect visionRect(const NormalizedRect& r) { return {r.left, 1 - r.bottom, r.width(), r.height()}; }

inline vision::FaceObservation face(const NormalizedRect& r, std::optional<double> yaw = {}, std::optional<double> roll = {}) {
  vision::FaceObservation f;
  f.boundingBox = visionRect(r);
  f.yaw = yaw;
  f.roll = roll;
  return f;
}

inline YOLODetection detection(const NormalizedRect& box, double confidence = 0.8, int classId = 0) {
  // Any id other than 0 and 32 is labelled a chair.
  return {classId, classId == 0 ? "person" : classId == 32 ? "sports_ball" : "chair", confidence, box};
}

/// A pose from (joint, x, y) in the top-left frame, every point confident.
inline vision::HumanBodyPose pose(const std::vector<std::tuple<vision::BodyJoint, double, double>>& joints) {
  vision::HumanBodyPose p;
  // Flips y: 0.2 from the top is stored as 0.8. Joints not listed are simply absent from the pose.
  for (const auto& [j, x, y] : joints) p.points.push_back({j, {x, 1 - y}, 0.9});
  return p;
}

inline bool finiteInside(const NormalizedRect& r) {
  // NaN passes both range comparisons, so the finite test has to be there. Zero-width and
  // zero-height boxes are accepted.
  for (double v : {r.left, r.top, r.right, r.bottom})
    if (!std::isfinite(v) || v < 0 || v > 1) return false;
  return r.left <= r.right && r.top <= r.bottom;
}

inline bool contains(const NormalizedRect& outer, const NormalizedRect& inner) {
  // Slack for rounding, so an edge that was recomputed still counts as contained.
  constexpr double e = 1e-12;
  return outer.left <= inner.left + e && outer.top <= inner.top + e && outer.right >= inner.right - e &&
         outer.bottom >= inner.bottom - e;
}

/// What every analysed scene keeps, whatever the photo.
inline void expectSceneInvariants(const SportsSceneAnalysis& s, SportsSubjectMode mode) {
  EXPECT_EQ(s.allPlayers.empty(), s.targetPlayers.empty());
  if (s.usedSaliencyFallback) {
    EXPECT_TRUE(s.allPlayers.empty());
  }
  if (!s.targetPlayers.empty()) {
    // A failure returns from this function before the dereference below, skipping the remaining
    // checks, but the calling test carries on.
    ASSERT_TRUE(s.targetSubjectBox.has_value());
    EXPECT_TRUE(contains(*s.targetSubjectBox, s.targetPlayers.front().bodyBox));
    // Players may be neither target nor bystander: 2 targets and 1 bystander among 5 pass, 4 and 2
    // among 5 fail.
    EXPECT_EQ(s.targetPlayers.size() + s.bystanderBoxes.size() <= s.allPlayers.size(), true);
  }
  if (mode != SportsSubjectMode::checkinBackdrop) {
    EXPECT_FALSE(s.backdropBox.has_value());
    EXPECT_FALSE(s.protectedOverheadBox.has_value());
  }
  std::vector<NormalizedRect> boxes = s.salientBoxes;
  for (const auto& p : s.allPlayers) {
    boxes.push_back(p.bodyBox);
    if (p.headBox) boxes.push_back(*p.headBox);
    // Written as a range that must hold, so NaN fails too.
    EXPECT_TRUE(p.headTopY >= 0 && p.headTopY <= 1) << p.headTopY;
    EXPECT_TRUE(p.feetBottomY >= 0 && p.feetBottomY <= 1) << p.feetBottomY;
    EXPECT_TRUE(std::isfinite(p.actionScore));
  }
  for (const auto& b : s.bystanderBoxes) boxes.push_back(b);
  for (const auto& b : {s.targetSubjectBox, s.backdropBox, s.protectedOverheadBox})
    if (b) boxes.push_back(*b);
  for (const auto& b : boxes)
    EXPECT_TRUE(finiteInside(b)) << b.left << " " << b.top << " " << b.right << " " << b.bottom;
  // Checked even with no players, so the values left in an empty scene must also lie in 0 to 1.
  EXPECT_TRUE(s.targetHeadTopY >= 0 && s.targetHeadTopY <= 1);
  EXPECT_TRUE(s.targetFeetBottomY >= 0 && s.targetFeetBottomY <= 1);
}

}  // namespace veltrim::testing::scene
