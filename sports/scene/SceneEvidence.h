#pragma once
// The working data of one scene analysis, in the order its steps build it. Local to one call.
#include <optional>
#include <vector>

#include "analysis/SportsYOLOScene.h"
#include "platform/geometry/NormalizedRect.h"
#include "platform/image/Image.h"
#include "platform/vision/FaceObservation.h"
#include "platform/vision/HumanBodyPose.h"
#include "sports/scene/DetectedPlayer.h"
#include "sports/scene/ScenePerception.h"
#include "sports/scene/SportsSubjectMode.h"

namespace veltrim::SportsSubjectAnalyzer {

struct SceneFace {
  NormalizedRect box;  ///< top-left frame
  std::optional<double> yaw;
  std::optional<double> roll;
};

struct QualityFace {
  NormalizedRect box;
  std::optional<double> quality;
};

/// What the steps before the players found.
struct SceneEvidence {
  std::vector<NormalizedRect> humanBoxes;
  std::vector<vision::HumanBodyPose> visionPoses;
  std::vector<SceneFace> faces;
  std::vector<QualityFace> qualityFaces;
  std::vector<NormalizedRect> salientBoxes;
  SportsYOLOScene detected;
  double turfRatio = 0;
  std::optional<NormalizedRect> activeBall;
  std::vector<NormalizedRect> ballCandidates;
};

/// The players as they are built, with what later steps need to know about them.
struct PlayerList {
  std::vector<DetectedPlayer> players;
  /// One per player built from a body candidate, same order (those come first).
  std::vector<bool> seatedOrBench;
  /// Per face of the evidence: whether a player has taken it (a face goes to one player at most).
  std::vector<bool> faceMatched;

  /// The seated-or-bench mark of player `index`; false for a player without one.
  bool markOf(std::size_t index) const { return index < seatedOrBench.size() && seatedOrBench[index]; }
};

/// The analysis's image and perception, handed to every step.
struct SceneContext {
  const Image& image;
  const ScenePerception& perceive;
  SportsSubjectMode mode;
};

}  // namespace veltrim::SportsSubjectAnalyzer
