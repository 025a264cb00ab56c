#pragma once
// Which of the detected players the crop must frame (the targets, the primary first) and which are
// bystanders: the players ranked by action score, then a posing group or a wide crowd around the
// primary, else the rule of the request's subject mode.
#include <vector>

#include "sports/scene/DetectedPlayer.h"
#include "sports/scene/SportsSubjectConfig.h"

namespace veltrim::SportsSubjectAnalyzer {

/// Every input player in exactly one of the lists, unchanged.
struct TargetSelection {
  std::vector<DetectedPlayer> targets;
  std::vector<DetectedPlayer> bystanders;
};

/// `targets` is empty only for an empty input. A match ball in play rules out the posing-group and
/// crowd readings (a game is on). Pure; never fails.
TargetSelection selectTargetPlayers(const std::vector<DetectedPlayer>& players, const SportsSubjectConfig& config,
                                    bool hasActiveMatchBall);

}  // namespace veltrim::SportsSubjectAnalyzer
