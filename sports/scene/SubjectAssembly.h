#pragma once
// From the chosen targets to the box the crop must hold: targets far from the ball the primary
// plays are demoted, the rest united, the box widened to a large group's faces, a crowd, a group
// of faces or a posing group at a check-in backdrop; then a ball near the subject is taken in.
// Players are named by their index in the players list, so two equal players stay two.
#include <cstddef>
#include <optional>
#include <vector>

#include "sports/scene/SceneEvidence.h"

namespace veltrim::SportsSubjectAnalyzer {

struct SubjectState {
  /// Indices into the players list; the first target is the primary.
  std::vector<std::size_t> targets;
  std::vector<std::size_t> bystanders;
  NormalizedRect box;
  double headLine = 0;
  double feetLine = 1;
  std::optional<NormalizedRect> backdropBox;
  std::optional<NormalizedRect> protectedOverheadBox;
};

/// The target selection's lists as returned (indices), which later steps read unchanged.
struct SelectionLists {
  std::vector<std::size_t> targets;
  std::vector<std::size_t> bystanders;
};

/// `selection.targets` must not be empty.
SubjectState assembleSubject(const SceneContext& context, const SceneEvidence& evidence, const PlayerList& list,
                             const SelectionLists& selection);

/// Grows `state` by the active match ball, a ball candidate, a turf ball or an aerial ball, the
/// first of them that qualifies.
void bringBallNearSubject(const SceneContext& context, const SceneEvidence& evidence, const PlayerList& list,
                          const SelectionLists& selection, SubjectState& state);

}  // namespace veltrim::SportsSubjectAnalyzer
