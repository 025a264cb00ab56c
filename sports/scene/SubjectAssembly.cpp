/*
 * Works out the subject box, its head and feet lines, and who counts as target or bystander.
 * assembleSubject passes one SubjectState through a fixed series of steps that drop stray targets,
 * unite the rest, and then widen or trim by faces, seats, crowd size or backdrop, depending on the
 * mode. uniteTargets rebuilds the box from the targets and discards earlier widening, while the
 * widening steps extend it. The first target is the primary and the reference for most thresholds,
 * so a step must keep it in front. Coordinates are image fractions with y growing downwards.
 */
#include "sports/scene/SubjectAssembly.h"

#include <algorithm>
#include <cmath>

#include "sports/scene/SceneDistances.h"

namespace veltrim::SportsSubjectAnalyzer {
namespace {

/// The horizontal gap between two boxes, 0 when they overlap horizontally.
double horizontalGap(const NormalizedRect& a, const NormalizedRect& b) {
  // At most one of the differences is positive for valid boxes: 0.1..0.3 against 0.35..0.5 gives
  // 0.05 in either argument order.
  return std::max({a.left - b.right, b.left - a.right, 0.0});
}

bool isActionMode(SportsSubjectMode mode) {
  return mode == SportsSubjectMode::actionDuel || mode == SportsSubjectMode::actionGroup;
}

/// The subject box and lines of `targets` alone.
void uniteTargets(const PlayerList& list, SubjectState& state) {
  // Needs at least one target. Must run again whenever targets are removed, because a union cannot
  // be shrunk.
  const DetectedPlayer& primary = list.players[state.targets.front()];
  state.box = primary.bodyBox;
  state.headLine = primary.headTopY;
  state.feetLine = primary.feetBottomY;
  for (std::size_t k = 1; k < state.targets.size(); ++k) {
    const DetectedPlayer& t = list.players[state.targets[k]];
    state.box = state.box.unionWith(t.bodyBox);
    state.headLine = std::min(state.headLine, t.headTopY);
    state.feetLine = std::max(state.feetLine, t.feetBottomY);
  }
}

// Extends the box and lines but leaves the target and bystander lists alone; a caller that wants
// the player as a target adds it itself.
void joinPlayer(const DetectedPlayer& p, SubjectState& state) {
  state.box = state.box.unionWith(p.bodyBox);
  state.headLine = std::min(state.headLine, p.headTopY);
  state.feetLine = std::max(state.feetLine, p.feetBottomY);
}

void demoteAwayFromBall(const SceneEvidence& evidence, const PlayerList& list, SubjectState& state) {
  const DetectedPlayer& primary = list.players[state.targets.front()];
  // Applies to two to four targets when the primary has the ball nearby; larger groups keep their
  // members however far the ball is.
  if (!evidence.activeBall || !primary.hasBallNearby || state.targets.size() < 2 || state.targets.size() > 4) return;
  const NormalizedRect& ball = *evidence.activeBall;
  // A primary 0.5 tall gives a radius of 0.26; below a height of about 0.35 the floor of 0.18
  // takes over.
  const double r = std::max(0.52 * primary.bodyBox.height(), 0.18);
  std::vector<std::size_t> kept;
  for (std::size_t k = 0; k < state.targets.size(); ++k) {
    const DetectedPlayer& t = list.players[state.targets[k]];
    // The primary stays unconditionally. A target outside the radius stays if it is both close to
    // the primary and at least 80 % as sharp; failing either makes it a bystander.
    const bool stays = k == 0 || distanceToBox(ball.centerX(), ball.centerY(), t.bodyBox) <= r ||
                       (horizontalGap(t.bodyBox, primary.bodyBox) <= 0.55 * primary.bodyBox.width() &&
                        t.localSharpness >= 0.8 * primary.localSharpness);
    (stays ? kept : state.bystanders).push_back(state.targets[k]);
  }
  state.targets = kept;
}

void widenToGroupFaces(const SceneEvidence& evidence, SubjectState& state) {
  if (state.targets.size() < 5 || state.box.width() < 0.58 || evidence.faces.empty()) return;
  const double bandTop = std::max(state.headLine - 0.06, 0.0);
  // With the head line at 0.2 and the feet at 0.8 the band runs from 0.14 to 0.59. It is fixed
  // before the loop, so faces that raise the head line do not let in still higher ones.
  const double bandBottom = std::min(state.headLine + 0.65 * (state.feetLine - state.headLine), 1.0);
  for (const SceneFace& face : evidence.faces) {
    const NormalizedRect& F = face.box;
    if (F.height() < 0.022 || F.centerY() < bandTop || F.centerY() > bandBottom) continue;
    // Turns a face into a rough body column: a face at 0.40..0.45 across becomes 0.32..0.53,
    // reaching down to the feet line.
    const NormalizedRect column = NormalizedRect{std::max(F.left - 1.6 * F.width(), 0.0),
                                                 std::max(F.top - 0.3 * F.height(), 0.0),
                                                 std::min(F.right + 1.6 * F.width(), 1.0), state.feetLine}
                                      .clamped();
    state.box = state.box.unionWith(column);
    state.headLine = std::min(state.headLine, column.top);
  }
}

void widenToCrowd(const SceneEvidence& evidence, const PlayerList& list, SubjectState& state) {
  // With an active ball the play decides the framing, so the crowd tests are skipped.
  if (evidence.activeBall) return;
  const std::size_t primaryIndex = state.targets.front();
  const DetectedPlayer& primary = list.players[primaryIndex];
  const auto& seats = evidence.detected.chairsAndBenches;
  const std::size_t C = seats.size();
  // Seats whose lower edge reaches 0.48 or further down the image.
  const auto L = std::count_if(seats.begin(), seats.end(), [](const YOLODetection& d) { return d.box.bottom >= 0.48; });
  const double T = evidence.turfRatio;
  // The larger count and not the sum, since the same person can appear in both lists; S below
  // follows the same rule.
  const std::size_t N = std::max(evidence.detected.persons.size(), list.players.size());
  const std::size_t seatedPoses = std::count_if(evidence.detected.poses.begin(), evidence.detected.poses.end(),
                                                [](const YOLOPosePerson& p) { return p.isLikelySeated(); });
  const std::size_t S =
      std::max(seatedPoses, static_cast<std::size_t>(std::count(list.seatedOrBench.begin(), list.seatedOrBench.end(), true)));
  // The start values are replaced in the loop, as the list holds at least the primary. H covers
  // unmarked players and stays 0 when all are marked, which passes the height limits below.
  double H = 0, minLeft = 1e9, maxRight = -1e9;
  for (std::size_t i = 0; i < list.players.size(); ++i) {
    const NormalizedRect& b = list.players[i].bodyBox;
    if (!list.markOf(i)) H = std::max(H, b.height());
    minLeft = std::min(minLeft, b.left);
    maxRight = std::max(maxRight, b.right);
  }
  const double spread = maxRight - minLeft;
  // The primary's own mark: a player without one (from a pose or a face) is not taken as seated.
  const bool nearSeat = list.markOf(primaryIndex) || std::any_of(seats.begin(), seats.end(), [&](const YOLODetection& d) {
                          return d.box.overlapFraction(primary.bodyBox) >= 0.15;
                        });
  // Five seated among eight people is 0.625 and meets the share; the spread, height and turf
  // limits must hold as well.
  const bool seatedMajority = S >= 4 && static_cast<double>(S) / std::max<std::size_t>(N, 1) >= 0.5 && spread >= 0.52 &&
                              H < 0.42 && T < 0.3;
  const bool seatedRoom = C >= 5 && L >= 2 && T < 0.18 && N >= 3 && H < 0.5;
  const bool openCrowd = N >= 9 && spread >= 0.65 && H < 0.44 && (T < 0.26 || C >= 6) && !primary.hasBallNearby;
  const bool seatCue = nearSeat && C >= 6 && T < 0.15;
  // Any one of the four cues is enough to widen.
  if (!(seatedMajority || seatedRoom || openCrowd || seatCue)) return;
  // Takes in players at least half as sharp as the primary. Targets already inside the box change
  // nothing, and the bystanders joined here remain bystanders.
  for (const DetectedPlayer& p : list.players)
    if (p.localSharpness >= 0.5 * primary.localSharpness) joinPlayer(p, state);
  // A seated room or open crowd that already fills 62 % of the width becomes the full frame. The
  // lines move with the box so that they still describe it.
  if ((seatedRoom || openCrowd) && state.box.width() >= 0.62) {
    state.box = {0, 0, 1, 1};
    state.headLine = 0;
    state.feetLine = 1;
  }
}

void widenToGroupOfFaces(const SceneContext& context, const SceneEvidence& evidence, const PlayerList& list,
                         SubjectState& state) {
  const DetectedPlayer& primary = list.players[state.targets.front()];
  // A primary at least 0.36 tall dominates the image, so a group of small faces does not override
  // it.
  if (primary.bodyBox.height() >= 0.36 || evidence.faces.size() < 7) return;
  if (std::any_of(state.targets.begin(), state.targets.end(), [&](std::size_t i) { return list.players[i].hasBallNearby; }))
    return;
  // A primary of sharpness 0.6 asks for 0.33; below about 0.44 the floor of 0.24 applies. In the
  // loop the height limits come first, which saves measuring faces that would be rejected anyway.
  const double minSharp = std::max(0.55 * primary.localSharpness, 0.24);
  std::vector<NormalizedRect> faces;
  for (const SceneFace& face : evidence.faces)
    if (face.box.height() >= 0.012 && face.box.height() <= 0.12 &&
        context.perceive.sharpness(context.image, face.box) >= minSharp)
      faces.push_back(face.box);
  // Counted again because the size and sharpness filters may have removed faces.
  if (faces.size() < 7) return;
  std::vector<double> centres;
  double minLeft = 1e9, maxRight = -1e9, minTop = 1e9, maxBottom = -1e9;
  for (const NormalizedRect& F : faces) {
    centres.push_back(F.centerY());
    minLeft = std::min(minLeft, F.left);
    maxRight = std::max(maxRight, F.right);
    minTop = std::min(minTop, F.top);
    maxBottom = std::max(maxBottom, F.bottom);
  }
  std::sort(centres.begin(), centres.end());
  const double median = centres[centres.size() / 2];
  // Stops when the typical face lies well above the feet of a fairly tall primary: with feet at
  // 0.8, a median of 0.5 and a height of 0.3, 0.74 < 0.8 holds and the box stays.
  if (median + 0.24 < primary.feetBottomY && primary.bodyBox.height() >= 0.26) return;
  // The faces must spread both ways; a single row across the image is not tall enough.
  if (maxRight - minLeft < 0.46 || maxBottom - minTop < 0.26) return;
  for (const NormalizedRect& F : faces) {
    // Unlike the column in widenToGroupFaces, this one ends relative to the face: a face 0.05 tall
    // with its bottom at 0.4 reaches down to 0.52, which can lower the feet line.
    const NormalizedRect column = NormalizedRect{F.left - 1.4 * F.width(), F.top - 0.35 * F.height(),
                                                 F.right + 1.4 * F.width(), F.bottom + 2.4 * F.height()}
                                      .clamped();
    state.box = state.box.unionWith(column);
    state.feetLine = std::max(state.feetLine, column.bottom);
    state.headLine = std::min(state.headLine, column.top);
  }
  // Promoted players go to the targets, a different vector, so the iteration stays valid. Those
  // under 65 % of the primary's sharpness are skipped and, after the clear below, are in neither
  // list.
  for (std::size_t i : state.bystanders) {
    if (list.players[i].localSharpness < 0.65 * primary.localSharpness) continue;
    joinPlayer(list.players[i], state);
    state.targets.push_back(i);
  }
  state.bystanders.clear();
}

void trimToBackdrop(const SceneEvidence& evidence, const PlayerList& list, SubjectState& state) {
  const auto& backdrop = state.backdropBox;
  // A backdrop reaching within 0.04 of both image edges cannot tell who stands outside it, so
  // nothing is trimmed.
  if (!backdrop || !(backdrop->left >= 0.04 || backdrop->right <= 0.96)) return;
  if (state.targets.size() < 2 || state.targets.size() > 3 || evidence.faces.size() >= 4) return;
  auto inBand = [&](std::size_t i) {
    const double x = list.players[i].bodyBox.centerX();
    return x >= backdrop->left - 0.02 && x <= backdrop->right + 0.02;
  };
  const std::size_t primaryIndex = state.targets.front();
  // Holds at least the primary, even if it stands outside the band.
  std::vector<std::size_t> inside;
  for (std::size_t i : state.targets)
    if (i == primaryIndex || inBand(i)) inside.push_back(i);
  std::vector<std::size_t> staying, leaving;
  for (std::size_t i : state.targets) {
    // Nearness is judged against the players inside, not against those kept for being near, so a
    // chain of neighbours does not carry on outwards.
    const bool nearInside = std::any_of(inside.begin(), inside.end(), [&](std::size_t j) {
      return horizontalGap(list.players[i].bodyBox, list.players[j].bodyBox) < 0.14;
    });
    (inside.empty() || i == primaryIndex || inBand(i) || nearInside ? staying : leaving).push_back(i);
  }
  if (leaving.empty()) return;
  state.bystanders.insert(state.bystanders.end(), leaving.begin(), leaving.end());
  state.targets = staying;
  // Nothing widened is lost here: widenToGroupFaces needs five targets and this step runs with two
  // or three.
  uniteTargets(list, state);
}

void growPosingGroup(const SceneEvidence& evidence, const PlayerList& list, SubjectState& state) {
  if (evidence.faces.size() < 3 && evidence.detected.persons.size() < 4) return;
  std::vector<double> heights;
  for (const SceneFace& f : evidence.faces) heights.push_back(f.box.height());
  std::sort(heights.begin(), heights.end());
  // The median face height sets the scale of the group, with 0.045 when there are no faces. At
  // 0.05 the band starts 0.12 above the head line and the largest gap is 0.19.
  const double m = heights.empty() ? 0.045 : heights[heights.size() / 2];
  const double bandTop = std::max(state.headLine - std::max(2.2 * m, 0.12), 0.0);
  const double maxGap = std::max(3.8 * m, 0.14);
  std::vector<NormalizedRect> faces;
  // Faces under half the median height are left out, for instance 0.02 against a median of 0.05.
  for (const SceneFace& f : evidence.faces)
    if (f.box.height() >= std::max(0.5 * m, 0.015) && f.box.centerY() >= bandTop &&
        f.box.centerY() <= std::min(state.feetLine + 0.04, 1.0))
      faces.push_back(f.box);
  struct Item {
    NormalizedRect box;
    double head, feet;
  };
  std::vector<Item> items;
  // Fixed from the box before it grows, so the loop cannot widen its own admission limits.
  const double itemTop = std::max(bandTop - 0.06, 0.0), itemBottom = std::min(state.feetLine + 0.08, 1.0);
  for (std::size_t i : state.bystanders) {
    const DetectedPlayer& b = list.players[i];
    if (b.bodyBox.top >= itemTop && b.bodyBox.bottom <= itemBottom && b.bodyBox.height() >= 0.14)
      items.push_back({b.bodyBox, b.headTopY, b.feetBottomY});
  }
  // A detected person may also be a target or bystander; a box already covered adds no growth, so
  // duplicates do no harm.
  for (const YOLODetection& p : evidence.detected.persons)
    if (p.confidence >= 0.35 && p.box.height() >= 0.16 && p.box.top >= itemTop && p.box.bottom <= itemBottom)
      items.push_back({p.box, p.box.top, p.box.bottom});

  // Smaller changes count as no growth, so rounding differences cannot keep the loop going.
  constexpr double kGrowth = 0.0001;
  bool took = true;
  // Repeats until a pass adds nothing, since a new member can bridge to the next. With a gap limit
  // of 0.14 and the box ending at 0.5, a person at 0.75..0.85 is too far until one at 0.55..0.65
  // has joined. The candidates are finite and the box does not shrink, so it ends.
  while (took) {
    took = false;
    for (const NormalizedRect& F : faces) {
      if (horizontalGap(F, state.box) > maxGap) continue;
      const NormalizedRect column = NormalizedRect{F.left - 1.85 * F.width(), F.top - 0.35 * F.height(),
                                                   F.right + 1.85 * F.width(), state.feetLine}
                                        .clamped();
      const NormalizedRect grown = state.box.unionWith(column);
      // Growth at the bottom is not tested, because the column ends at the subject's own feet
      // line.
      if (grown.left < state.box.left - kGrowth || grown.right > state.box.right + kGrowth ||
          grown.top < state.box.top - kGrowth) {
        state.box = grown;
        state.headLine = std::min(state.headLine, column.top);
        took = true;
      }
    }
    for (const Item& item : items) {
      if (horizontalGap(item.box, state.box) > maxGap) continue;
      const NormalizedRect grown = state.box.unionWith(item.box);
      // A person's box may extend the subject in any direction, so here the bottom counts and the
      // feet line follows.
      if (grown.left < state.box.left - kGrowth || grown.right > state.box.right + kGrowth ||
          grown.top < state.box.top - kGrowth || grown.bottom > state.box.bottom + kGrowth) {
        state.box = grown;
        state.headLine = std::min(state.headLine, item.head);
        state.feetLine = std::max(state.feetLine, item.feet);
        took = true;
      }
    }
  }
}

}  // namespace

SubjectState assembleSubject(const SceneContext& context, const SceneEvidence& evidence, const PlayerList& list,
                             const SelectionLists& selection) {
  SubjectState state;
  state.targets = selection.targets;
  state.bystanders = selection.bystanders;
  // Comes before the union so that demoted players do not stretch the first box.
  demoteAwayFromBall(evidence, list, state);
  uniteTargets(list, state);
  widenToGroupFaces(evidence, state);
  // The seat and person counts come from the detector, hence the YOLO condition; the face-based
  // step after it works without them.
  if (isActionMode(context.mode) && evidence.detected.usedYOLO) widenToCrowd(evidence, list, state);
  if (isActionMode(context.mode)) widenToGroupOfFaces(context, evidence, list, state);
  if (context.mode == SportsSubjectMode::checkinBackdrop) {
    const DetectedPlayer& primary = list.players[state.targets.front()];
    // The search gets the higher of the head line and the primary's top edge.
    const CheckinBackdrop found =
        context.perceive.backdrop(context.image, state.box, std::min(state.headLine, primary.bodyBox.top));
    state.backdropBox = found.backdropBox;
    state.protectedOverheadBox = found.protectedOverheadBox;
    // Trimming must precede growth, as its rebuilt box would throw the growth away. Growth extends
    // the box and lines without adding targets.
    trimToBackdrop(evidence, list, state);
    growPosingGroup(evidence, list, state);
  }
  return state;
}

}  // namespace veltrim::SportsSubjectAnalyzer
