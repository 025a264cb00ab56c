/*
 * Widens the subject's box, head line and feet line to take in one ball, trying four sources in
 * turn: the active ball, the nearest detected candidate, a search on the turf and a search in the
 * air. The first success ends the sequence, and a source that fails leaves the state as it was, so
 * the next starts from the same box. Sharpness limits are relative to the first target, so
 * state.targets must not be empty. Coordinates are fractions of the image with y growing
 * downwards.
 */
#include <algorithm>
#include <cmath>

#include "sports/scene/SceneDistances.h"
#include "sports/scene/SubjectAssembly.h"

namespace veltrim::SportsSubjectAnalyzer {
namespace {

/// Distance from (x, y) to a player's feet (body centre x, feet line).
double toFeet(const DetectedPlayer& p, double x, double y) { return distance(p.bodyBox.centerX(), p.feetBottomY, x, y); }

// With lowerFeet false, as for the aerial ball, the feet line stays that of the players.
void take(const NormalizedRect& ball, SubjectState& state, bool lowerFeet = true) {
  state.box = state.box.unionWith(ball);
  state.headLine = std::min(state.headLine, ball.top);
  if (lowerFeet) state.feetLine = std::max(state.feetLine, ball.bottom);
}

bool takeActiveBall(const SceneContext& context, const SceneEvidence& evidence, const PlayerList& list,
                    SubjectState& state) {
  const NormalizedRect& ball = *evidence.activeBall;
  const DetectedPlayer& primary = list.players[state.targets.front()];
  const double d = distanceToBox(ball.centerX(), ball.centerY(), state.box);
  const double reach = state.targets.size() == 1 ? 0.28 : 0.22;
  const bool atBystanderFeet = std::any_of(state.bystanders.begin(), state.bystanders.end(), [&](std::size_t i) {
    return toFeet(list.players[i], ball.centerX(), ball.bottom) <= 0.09;
  });
  // Within 0.14 of the box the ball is tried even at a bystander's feet; further out, a bystander
  // within 0.09 blocks it. A free ball at 0.25 is tried for a single target but not for several,
  // whose reach is 0.22.
  const bool tried = d <= 0.14 || (d <= reach && !atBystanderFeet);
  if (!tried || context.perceive.sharpness(context.image, ball) < 0.55 * primary.localSharpness) return false;
  take(ball, state);
  if (context.mode == SportsSubjectMode::primaryOnly) return true;
  // The challenger fighting for the ball comes in with it (it stays a bystander).
  for (std::size_t i : state.bystanders) {
    const DetectedPlayer& b = list.players[i];
    const NormalizedRect& body = b.bodyBox;
    // Only a sharp bystander in a wide pose, with a body box clear of the side and bottom frame
    // edges and close to the ball, widens the box; a cut-off body would drag the crop to the edge.
    if (b.localSharpness >= 0.78 * primary.localSharpness && body.width() >= 0.85 * body.height() && body.left > 0.02 &&
        body.right < 0.98 && body.bottom < 0.97 && distanceToBox(ball.centerX(), ball.centerY(), body) <= 0.14) {
      state.box = state.box.unionWith(body);
      state.feetLine = std::max(state.feetLine, b.feetBottomY);
      state.headLine = std::min(state.headLine, b.headTopY);
    }
  }
  return true;
}

bool takeNearestCandidate(const SceneContext& context, const SceneEvidence& evidence, const PlayerList& list,
                          const SelectionLists& selection, SubjectState& state) {
  const DetectedPlayer& primary = list.players[state.targets.front()];
  const bool tall = primary.bodyBox.height() >= 0.4;
  // A tall primary means a close view, where a real ball looks larger, so smaller candidates are
  // dropped.
  const double minW = tall ? 0.024 : 0.015, minH = tall ? 0.028 : 0.018;
  const NormalizedRect* best = nullptr;
  double bestDistance = 0;
  for (const NormalizedRect& c : evidence.ballCandidates) {
    if (c.width() < minW || c.height() < minH) continue;
    const bool inUpperBody = std::any_of(list.players.begin(), list.players.end(), [&](const DetectedPlayer& p) {
      const NormalizedRect& b = p.bodyBox;
      // The lowest 22 % of each body is left out, so a ball at the feet survives: a body from 0.3
      // to 0.8 is tested only down to 0.69.
      return c.overlapFraction({b.left, b.top, b.right, b.bottom - 0.22 * b.height()}) >= 0.45;
    });
    if (inUpperBody) continue;
    const double cx = c.centerX();
    // The horizontal gap to the subject's box, 0 when the ball's centre lies above, below or
    // within it.
    const double dx = std::max({state.box.left - cx, cx - state.box.right, 0.0});
    if (dx > 0.15 && std::any_of(selection.bystanders.begin(), selection.bystanders.end(), [&](std::size_t i) {
          return toFeet(list.players[i], cx, c.bottom) <= 0.11;
        }))
      continue;
    const double dy = std::abs(c.bottom - state.feetLine);
    // A ball level with the feet may lie further to the side: dy = 0.05 allows 0.28 for a single
    // target, dy = 0.2 only 0.16.
    const double limit = dy <= 0.1 ? (selection.targets.size() == 1 ? 0.28 : 0.22) : 0.16;
    if (dx > limit) continue;
    if (c.top > state.feetLine + 0.12 || c.bottom < state.headLine - 0.18) continue;
    if (context.perceive.sharpness(context.image, c) < 0.7 * primary.localSharpness) continue;
    const double d = std::hypot(dx, dy);
    if (best == nullptr || d < bestDistance) {
      // Points into evidence.ballCandidates, which outlives this call; on equal distance the
      // earlier candidate stays.
      best = &c;
      bestDistance = d;
    }
  }
  if (best == nullptr) return false;
  take(*best, state);
  return true;
}

std::vector<NormalizedRect> bodyBoxes(const PlayerList& list) {
  std::vector<NormalizedRect> out;
  for (const DetectedPlayer& p : list.players) out.push_back(p.bodyBox);
  return out;
}

bool takeTurfBall(const SceneContext& context, const PlayerList& list, const SelectionLists& selection,
                  SubjectState& state) {
  const DetectedPlayer& primary = list.players[state.targets.front()];
  const double margin = selection.targets.size() == 1 ? 0.28 : 0.22;
  BallSearch search;
  // The strip runs from 0.28 above the feet line to 0.08 below it, within 0.35 to 0.98. Feet at
  // 0.85 give 0.57 to 0.93.
  search.corridor = NormalizedRect{state.box.left - margin, std::max(state.feetLine - 0.28, 0.35),
                                   state.box.right + margin, std::min(state.feetLine + 0.08, 0.98)}
                        .clamped();
  if (search.corridor.width() < 0.08 || search.corridor.height() < 0.06) return false;
  const double h = primary.bodyBox.height();
  search.minSharpness = 0.64 * primary.localSharpness;
  // The expected size follows the player's height within fixed limits: h = 0.5 gives 0.031 to
  // 0.11, h = 0.3 gives 0.028 to 0.066. The lower size cannot pass the upper one, as 0.038 is less
  // than 0.06.
  search.minBallHeight = std::min(std::max(0.062 * h, 0.028), 0.038);
  search.maxBallHeight = std::min(std::max(0.22 * h, 0.06), 0.11);
  search.playerBoxes = bodyBoxes(list);
  search.playerUnionBox = state.box;
  for (std::size_t i : selection.bystanders)
    search.bystanderFeet.push_back({list.players[i].bodyBox.centerX(), list.players[i].feetBottomY});
  const auto ball = context.perceive.turfBall(context.image, search);
  if (!ball) return false;
  take(*ball, state);
  return true;
}

void takeAerialBall(const SceneContext& context, const PlayerList& list, SubjectState& state) {
  const DetectedPlayer& primary = list.players[state.targets.front()];
  const double h = primary.bodyBox.height();
  // Needs a tall primary and some room above the head, otherwise there is hardly any corridor to
  // search.
  if (h < 0.48 || state.headLine < 0.06) return;
  BallSearch search;
  search.corridor = NormalizedRect{state.box.left - 0.16, state.headLine - 0.25, state.box.right + 0.16,
                                   std::min(state.headLine + 0.03, 0.45)}
                        .clamped();
  // Stricter than for the other sources: the ball must be nearly as sharp as the player and reach
  // at least 0.7.
  search.minSharpness = std::max(0.98 * primary.localSharpness, 0.7);
  search.minBallHeight = 0.08 * h;
  search.maxBallHeight = 0.19 * h;
  search.playerBoxes = bodyBoxes(list);
  if (const auto ball = context.perceive.aerialBall(context.image, search)) take(*ball, state, false);
}

}  // namespace

void bringBallNearSubject(const SceneContext& context, const SceneEvidence& evidence, const PlayerList& list,
                          const SelectionLists& selection, SubjectState& state) {
  // The presence test has to come first, because takeActiveBall dereferences the optional
  // unchecked.
  if (evidence.activeBall && takeActiveBall(context, evidence, list, state)) return;
  if (takeNearestCandidate(context, evidence, list, selection, state)) return;
  if (takeTurfBall(context, list, selection, state)) return;
  takeAerialBall(context, list, state);
}

}  // namespace veltrim::SportsSubjectAnalyzer
