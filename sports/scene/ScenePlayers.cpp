#include "sports/scene/ScenePlayers.h"

#include <algorithm>
#include <cmath>

#include "platform/numeric/Clamp.h"
#include "sports/scene/PlayerMeasures.h"

namespace veltrim::SportsSubjectAnalyzer {
namespace {

using namespace players;
using vision::BodyJoint;

/// A human rectangle stretched to the head and ankles of the vision pose with the most points in it.
void refineByVisionPose(const SceneEvidence& evidence, NormalizedRect& box, double& headLine, double& feetLine) {
  const double L = box.left, T = box.top, R = box.right, B = box.bottom, w = box.width(), h = box.height();
  const NormalizedRect E = NormalizedRect{L - 0.04, T - 0.04, R + 0.04, B + 0.04}.clamped();
  const vision::HumanBodyPose* winner = nullptr;
  int winnerCount = 0;
  for (const auto& pose : evidence.visionPoses) {
    int count = 0;
    for (const ImagePoint& p : confidentPoints(pose))
      if (p.x >= E.left && p.x <= E.right && p.y >= E.top && p.y <= E.bottom) ++count;
    if (winner == nullptr || count > winnerCount) {
      winner = &pose;
      winnerCount = count;
    }
  }
  if (winner == nullptr || winnerCount < 3) return;
  double minX = L, maxX = R, top = T, bottom = B;
  for (const ImagePoint& p : confidentPoints(*winner)) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    if (isHeadJoint(p.joint)) top = std::min(top, std::max(p.y - 0.06 * h, 0.0));
    if (isAnkle(p.joint)) bottom = std::max(bottom, std::min(p.y + 0.04 * h, 1.0));
  }
  box = NormalizedRect{std::max(minX, L - 0.25 * w), std::max(top, T - 0.2 * h), std::min(maxX, R + 0.25 * w),
                       std::min(bottom, B + 0.2 * h)}
            .clamped();
  headLine = top;
  feetLine = bottom;
}


}  // namespace

std::vector<BodyCandidate> bodyCandidates(const SceneEvidence& evidence) {
  std::vector<BodyCandidate> out;
  auto humanSized = [](const NormalizedRect& b) { return b.height() >= 0.08 && b.width() >= 0.03; };
  if (!evidence.detected.usedYOLO) {
    for (const NormalizedRect& human : evidence.humanBoxes)
      if (humanSized(human)) out.push_back({human, false});
    return out;
  }
  for (const YOLODetection& person : evidence.detected.persons)
    if (person.box.height() >= 0.08 && person.box.width() >= 0.028) out.push_back({person.box, true});
  for (const NormalizedRect& human : evidence.humanBoxes) {
    if (!humanSized(human)) continue;
    const bool duplicate = std::any_of(out.begin(), out.end(), [&](const BodyCandidate& c) {
      return c.box.iou(human) > 0.32 || human.overlapFraction(c.box) > 0.65;
    });
    if (!duplicate) out.push_back({human, false});
  }
  return out;
}

void addCandidatePlayers(const SceneContext& context, const SceneEvidence& evidence,
                         const std::vector<BodyCandidate>& candidates, PlayerList& list) {
  const ScenePerception& perceive = context.perceive;
  for (const BodyCandidate& candidate : candidates) {
    const NormalizedRect& C = candidate.box;
    // Detector pose.
    const YOLOPosePerson* pose = nullptr;
    double bestMatch = 0.35;
    for (const YOLOPosePerson& p : evidence.detected.poses) {
      const double m = std::max(C.iou(p.box), std::min(p.box.overlapFraction(C), C.overlapFraction(p.box)));
      if (m > bestMatch) {
        bestMatch = m;
        pose = &p;
      }
    }
    NormalizedRect box = C;
    double headLine = C.top, feetLine = C.bottom;
    bool seated = false;
    double poseFacing = 0;
    if (pose != nullptr) {
      seated = pose->isLikelySeated();
      const double f = pose->estimatedFacingDirection();
      poseFacing = std::abs(f) > 0.15 ? f : 0;
      if (!candidate.fromYOLO) {
        const double h = C.height();
        headLine = std::max(std::min(C.top, pose->estimatedHeadTopY()), C.top - 0.12 * h);
        feetLine = std::min(std::max(C.bottom, pose->estimatedFeetBottomY()), C.bottom + 0.12 * h);
        box = NormalizedRect{C.left, headLine, C.right, feetLine}.clamped();
      }
    } else if (!candidate.fromYOLO) {
      refineByVisionPose(evidence, box, headLine, feetLine);
    }
    const double L = box.left, T = box.top, R = box.right, B = box.bottom, w = box.width(), h = box.height();

    // Face.
    std::optional<NormalizedRect> headBox;
    std::optional<double> quality;
    double facing = 0, headBonus = 0;
    NormalizedRect headRegion{L + 0.15 * w, T, R - 0.15 * w, std::min(B, T + 0.3 * h)};
    const NormalizedRect search = NormalizedRect{L - 0.02, T - 0.02, R + 0.02, T + 0.45 * h}.clamped();
    if (const auto f = takeFace(evidence, search, 0.45, list)) {
      const SceneFace& face = evidence.faces[*f];
      headLine = std::min(headLine, std::max(face.box.top - 0.2 * face.box.height(), 0.0));
      facing = faceFacing(face);
      quality = captureQuality(evidence, face.box);
      headBox = face.box;
      headRegion = face.box;
      headBonus = 0.09;
    }
    if (facing == 0) facing = poseFacing;

    const double headSharp = perceive.sharpness(context.image, headRegion);
    const double bodySharp =
        perceive.sharpness(context.image, {L + 0.08 * w, T + 0.15 * h, R - 0.08 * w, std::min(B, T + 0.72 * h)});
    const double localSharpness = 0.6 * headSharp + 0.4 * bodySharp;

    double saliency = 0;
    for (const NormalizedRect& s : evidence.salientBoxes)
      saliency = std::max(saliency, box.overlapFraction(s) + 0.5 * s.overlapFraction(box));
    saliency = std::min(saliency, 1.0);

    double prox = 0;
    if (evidence.activeBall) {
      const NormalizedRect& ball = *evidence.activeBall;
      const double nx = numeric::clampUpperFirst(ball.centerX(), L, R), ny = numeric::clampUpperFirst(ball.centerY(), T, B);
      const double d = distance(ball.centerX(), ball.centerY(), nx, ny), r = std::max(0.55 * h, 0.15);
      prox = d <= r ? std::min(std::max(1.25 * (1 - d / r), 0.0), 1.25) : 0.0;
    } else {
      prox = candidateProximity(evidence.ballCandidates, box.centerX(), feetLine, h);
    }

    const bool onBench = std::any_of(
        evidence.detected.chairsAndBenches.begin(), evidence.detected.chairsAndBenches.end(),
        [&](const YOLODetection& d) { return d.box.overlapFraction(box) >= 0.18 || box.overlapFraction(d.box) >= 0.18; });
    const bool seatedOrBench = seated || onBench;
    list.seatedOrBench.push_back(seatedOrBench);

    const double c = centrality(box);
    const double raw = 0.45 * localSharpness + 0.18 * prox + 0.17 * std::min(h / 0.65, 1.0) + headBonus +
                       (c >= 0 ? 0.07 * c : 0.0) + 0.04 * saliency;
    const bool spectator = seatedOrBench && evidence.turfRatio >= 0.16 && prox < 0.25 && h < 0.45;
    const bool cutTop = T <= 0.02 && h >= 0.55 && localSharpness < 0.65 && !headBox;
    const bool cutSide = (L <= 0.01 || R >= 0.99) && h >= 0.82 && localSharpness < 0.66 && !headBox;
    const double score = raw * (cutTop || cutSide ? 0.5 : 1.0) * (spectator ? 0.5 : 1.0);

    list.players.push_back(DetectedPlayer(box, headBox, headLine, feetLine, facing, quality, localSharpness, saliency,
                                          prox > 0.2, score));
  }
}


}  // namespace veltrim::SportsSubjectAnalyzer
