#pragma once
// Measures shared by the players of a scene, whichever evidence they come from: vision pose
// points in the top-left frame, face facing and capture quality, ball closeness, the face a player
// takes. Internal to the scene analysis.
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/numeric/Clamp.h"
#include "sports/scene/SceneDistances.h"
#include "sports/scene/SceneEvidence.h"

namespace veltrim::SportsSubjectAnalyzer::players {

using vision::BodyJoint;

inline constexpr double kConfidentPoint = 0.25;

struct ImagePoint {
  BodyJoint joint;
  double x, y, confidence;
};

/// The confident points of a vision pose in the top-left frame, in the order the pose hands them out.
inline std::vector<ImagePoint> confidentPoints(const vision::HumanBodyPose& pose) {
  std::vector<ImagePoint> out;
  for (const auto& p : pose.points)
    if (p.confidence >= kConfidentPoint) out.push_back({p.joint, p.location.x, 1 - p.location.y, p.confidence});
  return out;
}

inline bool isHeadJoint(BodyJoint j) {
  return j == BodyJoint::nose || j == BodyJoint::leftEye || j == BodyJoint::rightEye || j == BodyJoint::leftEar ||
         j == BodyJoint::rightEar;
}
inline bool isAnkle(BodyJoint j) { return j == BodyJoint::leftAnkle || j == BodyJoint::rightAnkle; }

using SportsSubjectAnalyzer::distance;

/// 1 at the image centre, 0 at 0.75 from it, negative beyond.
inline double centrality(const NormalizedRect& box) { return 1 - distance(box.centerX(), box.centerY(), 0.5, 0.5) / 0.75; }

inline double faceFacing(const SceneFace& face) {
  if (face.yaw && std::abs(*face.yaw) > 0.15) return numeric::clampUpperFirst(*face.yaw / 0.6, -1.0, 1.0);
  return 0;
}

inline std::optional<double> captureQuality(const SceneEvidence& evidence, const NormalizedRect& face) {
  for (const QualityFace& q : evidence.qualityFaces)
    if (q.box.iou(face) > 0.4 && q.quality) return q.quality;
  return std::nullopt;
}

/// Closeness of a player's feet to the nearest ball candidate within reach, 0..1.
inline double candidateProximity(const std::vector<NormalizedRect>& candidates, double x, double feetY, double height) {
  const double r = std::max(0.65 * height, 0.18);
  double prox = 0;
  for (const NormalizedRect& c : candidates) {
    const double d = distance(c.centerX(), c.centerY(), x, feetY);
    if (d <= r) prox = std::max(prox, std::max(1 - d / r, 0.0));
  }
  return prox;
}

/// The first unmatched face lying at least `share` inside `region`, marked as matched.
inline std::optional<std::size_t> takeFace(const SceneEvidence& evidence, const NormalizedRect& region, double share,
                                    PlayerList& list) {
  if (list.faceMatched.size() < evidence.faces.size()) list.faceMatched.resize(evidence.faces.size(), false);
  for (std::size_t i = 0; i < evidence.faces.size(); ++i) {
    if (list.faceMatched[i]) continue;
    if (evidence.faces[i].box.overlapFraction(region) >= share) {
      list.faceMatched[i] = true;
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace veltrim::SportsSubjectAnalyzer::players
