/*
 * Turns detector boxes, vision poses and faces into scored players, in passes that share one
 * PlayerList. bodyCandidates picks the boxes, addCandidatePlayers gives each a pose, a face and a
 * score, addPosePlayers merges or appends the parsed vision poses, and addFacePlayers appends
 * faces that no body covers. The order matters: takeFace marks faces as used in the shared list,
 * and addPosePlayers recognises candidate players by their position in it. Coordinates are image
 * fractions from the top left, whereas vision poses arrive with y pointing up.
 */
#include "sports/scene/ScenePlayers.h"

#include <algorithm>
#include <cmath>

#include "platform/numeric/Clamp.h"
#include "platform/numeric/StableMergeSort.h"

namespace veltrim::SportsSubjectAnalyzer {
namespace {

using vision::BodyJoint;

// Shared by confidentPoints and the bone lengths in parseVisionPose, so both ignore the same
// joints.
constexpr double kConfidentPoint = 0.25;

struct ImagePoint {
  BodyJoint joint;
  double x, y, confidence;
};

/// The confident points of a vision pose in the top-left frame, in the order the pose hands them out.
std::vector<ImagePoint> confidentPoints(const vision::HumanBodyPose& pose) {
  std::vector<ImagePoint> out;
  // The flip turns a vision y of 0.9 into 0.1, near the top edge.
  for (const auto& p : pose.points)
    if (p.confidence >= kConfidentPoint) out.push_back({p.joint, p.location.x, 1 - p.location.y, p.confidence});
  return out;
}

bool isHeadJoint(BodyJoint j) {
  return j == BodyJoint::nose || j == BodyJoint::leftEye || j == BodyJoint::rightEye || j == BodyJoint::leftEar ||
         j == BodyJoint::rightEar;
}
bool isAnkle(BodyJoint j) { return j == BodyJoint::leftAnkle || j == BodyJoint::rightAnkle; }

double distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

/// 1 at the image centre, 0 at 0.75 from it, negative beyond.
double centrality(const NormalizedRect& box) { return 1 - distance(box.centerX(), box.centerY(), 0.5, 0.5) / 0.75; }

// Signed facing that saturates at a yaw of 0.6, so 0.3 gives 0.5. A missing yaw, or one of
// magnitude 0.15 or less, gives 0, which addCandidatePlayers takes as leave to use the pose
// instead.
double faceFacing(const SceneFace& face) {
  if (face.yaw && std::abs(*face.yaw) > 0.15) return numeric::clampUpperFirst(*face.yaw / 0.6, -1.0, 1.0);
  return 0;
}

// Quality faces are a separate list, so they are paired with a face by overlap. The first one
// above 0.4 IoU that carries a value is used, not the best overlapping one.
std::optional<double> captureQuality(const SceneEvidence& evidence, const NormalizedRect& face) {
  for (const QualityFace& q : evidence.qualityFaces)
    if (q.box.iou(face) > 0.4 && q.quality) return q.quality;
  return std::nullopt;
}

/// Closeness of a player's feet to the nearest ball candidate within reach, 0..1.
double candidateProximity(const std::vector<NormalizedRect>& candidates, double x, double feetY, double height) {
  // The reach grows with the player but stays at least 0.18: a height of 0.2 would give 0.13 and
  // is raised to 0.18, so a ball 0.09 away scores 0.5.
  const double r = std::max(0.65 * height, 0.18);
  double prox = 0;
  for (const NormalizedRect& c : candidates) {
    const double d = distance(c.centerX(), c.centerY(), x, feetY);
    if (d <= r) prox = std::max(prox, std::max(1 - d / r, 0.0));
  }
  return prox;
}

/// The first unmatched face lying at least `share` inside `region`, marked as matched.
std::optional<std::size_t> takeFace(const SceneEvidence& evidence, const NormalizedRect& region, double share,
                                    PlayerList& list) {
  // Growing keeps existing marks, so a face taken in an earlier pass stays taken.
  if (list.faceMatched.size() < evidence.faces.size()) list.faceMatched.resize(evidence.faces.size(), false);
  for (std::size_t i = 0; i < evidence.faces.size(); ++i) {
    if (list.faceMatched[i]) continue;
    // The first face that passes wins, so the order of evidence.faces, and the order in which
    // players ask, decides who gets a contested face.
    if (evidence.faces[i].box.overlapFraction(region) >= share) {
      list.faceMatched[i] = true;
      return i;
    }
  }
  return std::nullopt;
}

/// A human rectangle stretched to the head and ankles of the vision pose with the most points in it.
void refineByVisionPose(const SceneEvidence& evidence, NormalizedRect& box, double& headLine, double& feetLine) {
  const double L = box.left, T = box.top, R = box.right, B = box.bottom, w = box.width(), h = box.height();
  // Joints are counted in a slightly widened box, so a head or ankle just outside the rectangle
  // still counts for its pose.
  const NormalizedRect E = NormalizedRect{L - 0.04, T - 0.04, R + 0.04, B + 0.04}.clamped();
  const vision::HumanBodyPose* winner = nullptr;
  int winnerCount = 0;
  for (const auto& pose : evidence.visionPoses) {
    int count = 0;
    for (const ImagePoint& p : confidentPoints(pose))
      if (p.x >= E.left && p.x <= E.right && p.y >= E.top && p.y <= E.bottom) ++count;
    // The strict comparison keeps the earlier pose on a tie.
    if (winner == nullptr || count > winnerCount) {
      winner = &pose;
      winnerCount = count;
    }
  }
  // With fewer than three joints inside, the box and both lines stay as the caller set them.
  if (winner == nullptr || winnerCount < 3) return;
  double minX = L, maxX = R, top = T, bottom = B;
  for (const ImagePoint& p : confidentPoints(*winner)) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    // Head joints lie below the crown and ankles above the sole, so both edges are pushed past the
    // joint, by 6% and 4% of the box height.
    if (isHeadJoint(p.joint)) top = std::min(top, std::max(p.y - 0.06 * h, 0.0));
    if (isAnkle(p.joint)) bottom = std::max(bottom, std::min(p.y + 0.04 * h, 1.0));
  }
  // Growth is limited to a quarter of the width per side and a fifth of the height at each end,
  // which bounds the effect of a stray joint.
  box = NormalizedRect{std::max(minX, L - 0.25 * w), std::max(top, T - 0.2 * h), std::min(maxX, R + 0.25 * w),
                       std::min(bottom, B + 0.2 * h)}
            .clamped();
  // The lines take the values before that limit, so they can lie outside the returned box.
  headLine = top;
  feetLine = bottom;
}

}  // namespace

std::vector<BodyCandidate> bodyCandidates(const SceneEvidence& evidence) {
  std::vector<BodyCandidate> out;
  auto humanSized = [](const NormalizedRect& b) { return b.height() >= 0.08 && b.width() >= 0.03; };
  // Without detector output the human rectangles are the only source, and they are not checked
  // against each other.
  if (!evidence.detected.usedYOLO) {
    for (const NormalizedRect& human : evidence.humanBoxes)
      if (humanSized(human)) out.push_back({human, false});
    return out;
  }
  for (const YOLODetection& person : evidence.detected.persons)
    if (person.box.height() >= 0.08 && person.box.width() >= 0.028) out.push_back({person.box, true});
  for (const NormalizedRect& human : evidence.humanBoxes) {
    if (!humanSized(human)) continue;
    // Compares with everything in out, including rectangles added earlier in this loop. The second
    // test catches a small rectangle inside a large box: at a quarter of the area and fully
    // inside, its IoU is only 0.25 but its overlap is 1.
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
    // A match must exceed this floor. Poses are not marked as used, unlike faces, so two
    // candidates can share one.
    double bestMatch = 0.35;
    for (const YOLOPosePerson& p : evidence.detected.poses) {
      // Taking the smaller of the two containments stops a tiny pose from matching merely because
      // a big box holds it. Two equal boxes sharing half their area have an IoU of 0.33 but a
      // mutual overlap of 0.5, which passes.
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
      // A detector box is kept as it is here. A vision rectangle may grow by up to 12% of its
      // height at each end, and the inner min and max keep the pose from pulling an edge inwards.
      if (!candidate.fromYOLO) {
        const double h = C.height();
        headLine = std::max(std::min(C.top, pose->estimatedHeadTopY()), C.top - 0.12 * h);
        feetLine = std::min(std::max(C.bottom, pose->estimatedFeetBottomY()), C.bottom + 0.12 * h);
        box = NormalizedRect{C.left, headLine, C.right, feetLine}.clamped();
      }
    } else if (!candidate.fromYOLO) {
      // Fallback for a vision rectangle that no detector pose matched.
      refineByVisionPose(evidence, box, headLine, feetLine);
    }
    const double L = box.left, T = box.top, R = box.right, B = box.bottom, w = box.width(), h = box.height();

    // Face.
    std::optional<NormalizedRect> headBox;
    std::optional<double> quality;
    double facing = 0, headBonus = 0;
    // Stands in for the head when no face is found: the middle 70% of the width in the top 30% of
    // the body.
    NormalizedRect headRegion{L + 0.15 * w, T, R - 0.15 * w, std::min(B, T + 0.3 * h)};
    const NormalizedRect search = NormalizedRect{L - 0.02, T - 0.02, R + 0.02, T + 0.45 * h}.clamped();
    if (const auto f = takeFace(evidence, search, 0.45, list)) {
      const SceneFace& face = evidence.faces[*f];
      // Only the head line rises to clear the hair; the body box stays as it was, unlike in
      // addPosePlayers.
      headLine = std::min(headLine, std::max(face.box.top - 0.2 * face.box.height(), 0.0));
      facing = faceFacing(face);
      quality = captureQuality(evidence, face.box);
      headBox = face.box;
      headRegion = face.box;
      headBonus = 0.09;
    }
    // Face yaw outranks the pose, which decides only when the face gave no clear direction.
    if (facing == 0) facing = poseFacing;

    const double headSharp = perceive.sharpness(context.image, headRegion);
    const double bodySharp =
        perceive.sharpness(context.image, {L + 0.08 * w, T + 0.15 * h, R - 0.08 * w, std::min(B, T + 0.72 * h)});
    const double localSharpness = 0.6 * headSharp + 0.4 * bodySharp;

    double saliency = 0;
    // Adds how much of the player a salient box holds to half of how much of that box the player
    // holds. The sum can reach 1.5, hence the cap below.
    for (const NormalizedRect& s : evidence.salientBoxes)
      saliency = std::max(saliency, box.overlapFraction(s) + 0.5 * s.overlapFraction(box));
    saliency = std::min(saliency, 1.0);

    double prox = 0;
    if (evidence.activeBall) {
      const NormalizedRect& ball = *evidence.activeBall;
      // Distance runs to the nearest point of the body box, so a ball centred inside it scores the
      // full 1.25. With h = 0.6 the reach is 0.33, and a ball 0.165 away scores 0.625.
      const double nx = numeric::clampUpperFirst(ball.centerX(), L, R), ny = numeric::clampUpperFirst(ball.centerY(), T, B);
      const double d = distance(ball.centerX(), ball.centerY(), nx, ny), r = std::max(0.55 * h, 0.15);
      prox = d <= r ? std::min(std::max(1.25 * (1 - d / r), 0.0), 1.25) : 0.0;
    } else {
      prox = candidateProximity(evidence.ballCandidates, box.centerX(), feetLine, h);
    }

    // Tested both ways because either box can be the larger: a long bench may lie mostly outside
    // the player while holding much of the body.
    const bool onBench = std::any_of(
        evidence.detected.chairsAndBenches.begin(), evidence.detected.chairsAndBenches.end(),
        [&](const YOLODetection& d) { return d.box.overlapFraction(box) >= 0.18 || box.overlapFraction(d.box) >= 0.18; });
    const bool seatedOrBench = seated || onBench;
    // This loop skips no candidate, so marks and players are appended in step; addPosePlayers
    // relies on that count.
    list.seatedOrBench.push_back(seatedOrBench);

    const double c = centrality(box);
    // Height stops counting at 0.65, and a box far from the centre loses the bonus rather than
    // going negative. Because prox can reach 1.25, the ball term adds up to 0.225.
    const double raw = 0.45 * localSharpness + 0.18 * prox + 0.17 * std::min(h / 0.65, 1.0) + headBonus +
                       (c >= 0 ? 0.07 * c : 0.0) + 0.04 * saliency;
    // A small seated person on turf, away from the ball, is demoted but stays in the list.
    const bool spectator = seatedOrBench && evidence.turfRatio >= 0.16 && prox < 0.25 && h < 0.45;
    const bool cutTop = T <= 0.02 && h >= 0.55 && localSharpness < 0.65 && !headBox;
    const bool cutSide = (L <= 0.01 || R >= 0.99) && h >= 0.82 && localSharpness < 0.66 && !headBox;
    // Being cut at both the top and a side halves the score once. The spectator penalty cannot
    // stack on it, since it needs h below 0.45 and the cuts need at least 0.55.
    const double score = raw * (cutTop || cutSide ? 0.5 : 1.0) * (spectator ? 0.5 : 1.0);

    list.players.push_back(DetectedPlayer(box, headBox, headLine, feetLine, facing, quality, localSharpness, saliency,
                                          prox > 0.2, score));
  }
}

// Gathers joint extents, rejects skeletons with implausible bones, shape or gaps, estimates the
// head and feet lines from a body scale, then pads the box. The head and feet estimates depend on
// which joints were seen, so a partial pose can still yield a whole body.
std::optional<ParsedPose> parseVisionPose(const vision::HumanBodyPose& pose) {
  const std::vector<ImagePoint> points = confidentPoints(pose);
  if (points.size() < 4) return std::nullopt;
  // The huge start values lose to real coordinates. Those for head, ankles and wrists may be read
  // only once the matching seen flag is set.
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  std::vector<double> xs, ys;
  std::vector<std::pair<double, double>> headPoints;
  bool headSeen = false, neckSeen = false, rootSeen = false, ankleSeen = false, wristSeen = false;
  double headTopPoint = 1e9, neckY = 0, rootY = 0, ankleY = -1e9;
  double wristMinX = 1e9, wristMaxX = -1e9, wristMinY = 1e9;
  for (const ImagePoint& p : points) {
    xs.push_back(p.x);
    ys.push_back(p.y);
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
    if (isHeadJoint(p.joint)) {
      headTopPoint = std::min(headTopPoint, p.y);
      headPoints.emplace_back(p.x, p.y);
      headSeen = true;
    } else if (p.joint == BodyJoint::neck) {
      neckY = p.y;
      neckSeen = true;
      // Lets the neck serve as the head centre when no head joint was seen.
      if (!headSeen) headPoints.emplace_back(p.x, p.y);
    } else if (p.joint == BodyJoint::root) {
      rootY = p.y;
      rootSeen = true;
    } else if (isAnkle(p.joint)) {
      ankleY = std::max(ankleY, p.y);
      ankleSeen = true;
    } else if ((p.joint == BodyJoint::leftWrist || p.joint == BodyJoint::rightWrist) && p.confidence >= 0.3) {
      wristMinX = std::min(wristMinX, p.x);
      wristMaxX = std::max(wristMaxX, p.x);
      wristMinY = std::min(wristMinY, p.y);
      wristSeen = true;
    }
  }
  const long count = static_cast<long>(points.size());

  // Returns 0 when either joint is missing or weak, so 0 means unknown below and cannot trip an
  // upper limit. The y flip is skipped because it leaves lengths unchanged.
  auto bone = [&](BodyJoint a, BodyJoint b) {
    const auto pa = pose.point(a), pb = pose.point(b);
    if (!pa || !pb || pa->confidence < kConfidentPoint || pb->confidence < kConfidentPoint) return 0.0;
    return std::hypot(pa->location.x - pb->location.x, pa->location.y - pb->location.y);
  };
  const double shoulders = bone(BodyJoint::leftShoulder, BodyJoint::rightShoulder);
  const double hips = bone(BodyJoint::leftHip, BodyJoint::rightHip);
  const double torso = bone(BodyJoint::neck, BodyJoint::root);
  const double sideL = bone(BodyJoint::leftShoulder, BodyJoint::leftHip);
  const double sideR = bone(BodyJoint::rightShoulder, BodyJoint::rightHip);
  const double sideTorso = std::max(sideL, sideR);
  const double maxBone = std::max({shoulders, hips, torso, sideL, sideR, bone(BodyJoint::leftHip, BodyJoint::leftKnee),
                                   bone(BodyJoint::rightHip, BodyJoint::rightKnee),
                                   bone(BodyJoint::leftKnee, BodyJoint::leftAnkle),
                                   bone(BodyJoint::rightKnee, BodyJoint::rightAnkle)});

  // The floors keep both spans positive even when the joints share one row or column.
  const double spanY = std::max(maxY - minY, 0.06), spanX = std::max(maxX - minX, 0.04);
  // The bone limit scales with the pose: a larger span of 0.8 allows 0.384, while one of 0.5 falls
  // back to 0.32.
  if (torso > 0.34 || shoulders > 0.28 || maxBone > std::max(0.48 * std::max(spanX, spanY), 0.32)) return std::nullopt;
  const bool compact = spanX <= 0.16 && count >= 10 && maxBone <= 0.22 && (shoulders > 0.015 || rootSeen);
  const bool structured = torso > 0.02 || shoulders > 0.015 || sideTorso > 0.03;
  ParsedPose parsed;
  parsed.hasTorso = compact || structured;
  if (!(parsed.hasTorso || (spanY <= 0.3 && spanX <= 0.16))) return std::nullopt;
  // A pose with no measurable torso must be compact, small, or have at least 14 joints to pass.
  if (!(compact || torso != 0 || sideTorso != 0 || (spanX <= 0.22 && spanY <= 0.36) || count >= 14)) return std::nullopt;

  // The margin favours upright: a pose 0.5 wide and 0.45 high stays upright because the bound is
  // 0.5175.
  parsed.isHorizontal = spanX > 1.15 * spanY;
  // Sorts its own copy and returns the widest jump between neighbours: 0.1, 0.2, 0.5 gives 0.3. A
  // large hole along the body's main axis suggests joints that do not belong to one person.
  auto largestGap = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double gap = 0;
    for (std::size_t i = 1; i < v.size(); ++i) gap = std::max(gap, v[i] - v[i - 1]);
    return gap;
  };
  if (parsed.isHorizontal) {
    if (count < 10 || largestGap(xs) > 0.28) return std::nullopt;
  } else if (largestGap(ys) > 0.25) {
    return std::nullopt;
  }

  // Body scale for the offsets below: neck to root, else the longer shoulder-to-hip side, else a
  // share of the vertical span.
  const double s = torso > 0.02 ? torso : sideTorso > 0.03 ? sideTorso : 0.32 * spanY;
  double headTop = 0, feetBottom = 1, margin = 0, extra = 0;
  const double wristMargin = wristSeen ? std::min(0.24 * s, 0.05) : 0.0;
  if (parsed.isHorizontal) {
    headTop = std::max(minY - std::max(0.12 * spanY, 0.03), 0.0);
    feetBottom = std::min(maxY + std::max(0.1 * spanY, 0.03), 1.0);
    margin = std::max(0.13 * spanX, 0.045);
  } else {
    // The offset depends on how far the known joint lies from the crown, so the neck gets a larger
    // one than a head joint. With s = 0.2 and the top head joint at 0.3, the estimate is 0.3 -
    // 0.06 = 0.24.
    double headEstimate = headSeen    ? headTopPoint - std::min(0.3 * s, 0.065)
                          : !neckSeen ? minY - std::max(0.45 * s, 0.055)
                                      : neckY - std::min(0.74 * s, 0.14);
    headEstimate = std::max(headEstimate, 0.0);
    // Raised wrists lift the head line so the arms stay in the box; 1.0 has no effect in the min
    // below.
    const double wristTop = wristSeen ? std::max(wristMinY - std::min(0.3 * s, 0.065), 0.0) : 1.0;
    // A point within 0.015 of the top edge would put the head above the image.
    headTop = std::max(std::min({headEstimate, wristTop, minY - 0.015}), 0.0);
    const double plainFeet = std::min(maxY + std::max(0.04 * spanY, 0.015), 1.0);
    // This flag and the next mark poses whose legs probably continue below the lowest joint.
    // Without ankles, the feet line is then extrapolated instead of set just under that joint.
    const bool longUpperBody = count >= 10 && minY >= 0.18 && maxY <= 0.76 &&
                               (torso >= 0.12 || sideTorso >= 0.12 || shoulders >= 0.055);
    const bool tallFromTop = parsed.hasTorso && headTop < 0.28 && (torso >= 0.14 || sideTorso >= 0.14 || shoulders >= 0.085);
    if (ankleSeen) {
      feetBottom = std::max(std::min(ankleY + std::min(0.28 * s, 0.055), 1.0), plainFeet);
    } else if (!longUpperBody && !tallFromTop) {
      feetBottom = plainFeet;
    } else if (rootSeen) {
      const bool high = headTop < 0.28;
      // Goes down from the hips by about one and a half body scales: root at 0.5, s = 0.2 and a
      // head line at 0.28 or lower give 0.816. The outer max keeps the line below the lowest
      // joint.
      feetBottom = std::max(std::min(maxY + 0.02, 1.0), std::min(high ? 1.0 : 0.94, rootY + s * (high ? 1.55 : 1.58)));
      if (!high) extra = std::min(0.45 * s, 0.11);
    } else {
      feetBottom = std::max(std::min(maxY + 0.02, 1.0), std::min(headTop < 0.28 ? 1.0 : 0.93, maxY + 1.95 * shoulders));
    }
    margin = std::max(0.1 * spanX, 0.014);
  }
  double left = minX - (margin + extra), right = std::min(maxX + (margin + extra), 1.0);
  if (wristSeen) {
    left = std::min(left, wristMinX - wristMargin);
    right = std::min(std::max(right, wristMaxX + wristMargin), 1.0);
  }
  parsed.box = NormalizedRect{left, headTop, right, feetBottom}.clamped();
  if (std::max(parsed.box.width(), parsed.box.height()) < 0.12 || std::min(parsed.box.width(), parsed.box.height()) < 0.06)
    return std::nullopt;
  parsed.headTop = headTop;
  parsed.feetBot = feetBottom;
  parsed.ptsCount = count;
  if (!headPoints.empty()) {
    double sx = 0, sy = 0;
    for (const auto& [x, y] : headPoints) {
      sx += x;
      sy += y;
    }
    parsed.headCenter = std::pair{sx / headPoints.size(), sy / headPoints.size()};
  }
  return parsed;
}

void addPosePlayers(const SceneContext& context, const SceneEvidence& evidence, PlayerList& list) {
  std::vector<ParsedPose> poses;
  for (const auto& pose : evidence.visionPoses)
    if (auto parsed = parseVisionPose(pose)) poses.push_back(*parsed);
  // Richer and larger poses go first, so a weaker duplicate meets the stronger one already in the
  // list. A torso, 14 joints and a height of 0.5 give 0.35 + 1.12 + 0.7 = 2.17.
  auto key = [](const ParsedPose& p) {
    return (p.hasTorso ? 0.35 : 0.0) + 0.08 * p.ptsCount + 1.4 * std::max(p.box.height(), 0.85 * p.box.width());
  };
  numeric::stableMergeSort(poses, [&](const ParsedPose& a, const ParsedPose& b) { return key(a) > key(b); });

  // Of these passes only addCandidatePlayers fills seatedOrBench, so its size is the index where
  // pose players begin. It must run first.
  const std::size_t candidatePlayers = list.seatedOrBench.size();
  for (const ParsedPose& pose : poses) {
    bool usedUp = false;
    for (std::size_t i = 0; i < list.players.size() && !usedUp; ++i) {
      DetectedPlayer& player = list.players[i];
      const double iou = player.bodyBox.iou(pose.box), inside = pose.box.overlapFraction(player.bodyBox);
      // A candidate absorbs a pose at modest overlap, while two poses must overlap far more to
      // count as one person.
      if (i < candidatePlayers) {
        if (iou > 0.3 || inside > 0.5) {
          usedUp = true;
          // Only a strong pose whose head is not at the very top reshapes the candidate.
          if (pose.ptsCount >= 12 && pose.hasTorso && pose.headTop >= 0.15) {
            // The lines and the box only move outwards; the player's score and sharpness are not
            // measured again.
            player.headTopY = std::min(pose.headTop, player.headTopY);
            player.feetBottomY = std::max(player.feetBottomY, pose.feetBot);
            player.bodyBox = player.bodyBox.unionWith(pose.box);
          }
        }
      } else if (iou > 0.58 || inside > 0.72) {
        usedUp = true;
      }
    }
    if (usedUp) continue;

    const NormalizedRect& P = pose.box;
    const double pw = P.width(), ph = P.height();
    // An upright pose looks for its face above and in the upper half, a horizontal one all around,
    // since its head may be at either end.
    const NormalizedRect region =
        (pose.isHorizontal ? NormalizedRect{P.left - 0.05, P.top - 0.05, P.right + 0.05, P.bottom + 0.05}
                           : NormalizedRect{P.left - 0.04, P.top - 0.35 * ph, P.right + 0.04, P.top + 0.48 * ph})
            .clamped();
    NormalizedRect box = P, headRegion;
    std::optional<NormalizedRect> headBox;
    std::optional<double> quality;
    double facing = 0, headBonus = 0, headLine = pose.headTop;
    if (const auto f = takeFace(evidence, region, 0.45, list)) {
      const SceneFace& face = evidence.faces[*f];
      const NormalizedRect F = face.box;
      const NormalizedRect raised{F.left, std::max(F.top - 0.22 * F.height(), 0.0), F.right, F.bottom};
      headLine = std::min(pose.headTop, raised.top);
      // Joining the raised face with the pose keeps a face that sticks out of the joints' box
      // inside the body.
      box = raised.unionWith(P);
      facing = faceFacing(face);
      quality = captureQuality(evidence, F);
      headBox = F;
      headRegion = F;
      headBonus = 0.08;
    } else if (pose.headCenter) {
      const auto [hx, hy] = *pose.headCenter;
      // Half the side of the head square, held between 0.035 and 0.07; a pose height of 0.5 gives
      // 0.06.
      const double r = std::max(std::min(0.12 * ph, 0.07), 0.035);
      headRegion = NormalizedRect{hx - r, hy - r, hx + r, hy + r}.clamped();
    } else {
      headRegion = {P.left + 0.15 * pw, P.top, P.right - 0.15 * pw,
                    std::min(P.bottom, P.top + (pose.isHorizontal ? 0.65 : 0.3) * ph)};
    }
    const double L = box.left, T = box.top, R = box.right, B = box.bottom, w = box.width(), h = box.height();
    const double localSharpness =
        0.6 * context.perceive.sharpness(context.image, headRegion) +
        0.4 * context.perceive.sharpness(context.image, {L + 0.08 * w, T + 0.18 * h, R - 0.08 * w, std::min(B, T + 0.78 * h)});
    // Width counts at 0.85 so that a lying body is not rated by its small height.
    const double size = std::max(h, 0.85 * w);
    const double prox = candidateProximity(evidence.ballCandidates, box.centerX(), pose.feetBot, h);
    // Rises from 0 at a feet line of 0.58 to 1 at 0.9, where the score caps it.
    const double feetLow = std::max((pose.feetBot - 0.58) / 0.32, 0.0);
    const double c = centrality(box);
    double factor = 1;
    if (T <= 0.02 && h >= 0.5 && localSharpness < 0.64 && !headBox) {
      // A blurred, faceless body cut at the top is dropped when other players exist, and otherwise
      // kept at a reduced score so the list is not left empty.
      if (!list.players.empty()) continue;
      factor *= 0.45;
    }
    if (size < 0.28 && (box.centerX() < 0.15 || box.centerX() > 0.85)) factor *= 0.65;
    // Ball closeness is scaled by size as well, so at size 0.19 it counts half.
    const double score = 0.44 * localSharpness + 0.24 * std::min(size / 0.62, 1.0) +
                         0.12 * std::min(size / 0.38, 1.0) * prox + headBonus + (c >= 0 ? 0.08 * c : 0.0) +
                         0.04 * std::min(feetLow, 1.0);
    list.players.push_back(
        DetectedPlayer(box, headBox, headLine, pose.feetBot, facing, quality, localSharpness, 0, prox > 0.2, score * factor));
  }
}

void addFacePlayers(const SceneContext& context, const SceneEvidence& evidence, PlayerList& list) {
  for (const SceneFace& face : evidence.faces) {
    const NormalizedRect& F = face.box;
    const double w = F.width(), h = F.height();
    if (h < 0.03) continue;
    // Tests bodies rather than faceMatched, including bodies added earlier in this loop, so one
    // guessed body can cover the next face.
    const bool covered = std::any_of(list.players.begin(), list.players.end(),
                                     [&](const DetectedPlayer& p) { return F.overlapFraction(p.bodyBox) >= 0.35; });
    if (covered) continue;
    const double sharpness = context.perceive.sharpness(context.image, F);
    const double roll = face.roll.value_or(0);
    const bool lying = std::abs(roll) >= 0.55 && F.top >= 0.42 && h >= 0.045;
    // Derives a standing body from the face: a height of 0.08 ending at 0.3 puts the feet at
    // 0.908, or at cap if that is smaller.
    auto upright = [&](double cap) {
      return NormalizedRect{F.left - 1.6 * w, F.top - 0.35 * h, F.right + 1.6 * w, std::min(F.bottom + 7.6 * h, cap)}.clamped();
    };
    const NormalizedRect lyingBox = NormalizedRect{F.left - 1.68 * h, F.top - 0.8 * h, F.right + 4.8 * h, F.bottom + 1.2 * h}.clamped();
    const NormalizedRect smallBox = NormalizedRect{F.left - 0.8 * w, F.top - 0.25 * h, F.right + 0.8 * w, F.bottom + 2.4 * h}.clamped();
    bool fullBody = false;
    NormalizedRect body;
    // A large, fairly sharp face earns a full body. A smaller one needs to sit lower in the image
    // and reach 0.68 sharpness; the rest get a short box. A lying face keeps the lying box
    // throughout, and fullBody then only selects the score formula.
    if (h >= 0.07 && sharpness >= 0.55) {
      fullBody = true;
      body = lying ? lyingBox : upright(1.0);
    } else if (F.top >= 0.25 && h >= 0.038) {
      fullBody = sharpness >= 0.68;
      body = lying ? lyingBox : fullBody ? upright(0.95) : smallBox;
    } else {
      body = lying ? lyingBox : smallBox;
    }
    const double c = std::max(centrality(body), 0.0);
    const double size = std::min(body.height() / 0.65, 1.0);
    const double prox = candidateProximity(evidence.ballCandidates, body.centerX(), body.bottom, body.height());
    double score = 0;
    if (fullBody) {
      score = 0.46 * sharpness + 0.14 * prox + 0.18 * size + 0.1 + 0.08 * c;
    } else {
      // The strongest damping falls on faces near the top edge when players already exist, where
      // onlookers are likely.
      const double k = F.top < 0.22 && !list.players.empty() ? 0.35 : h < 0.05 ? 0.6 : 0.8;
      score = k * (0.4 * sharpness + 0.2 * size + 0.16 * c + 0.06);
    }
    // Saliency is not measured for these players, so a fixed 0.2 is stored; it does not enter the
    // score.
    list.players.push_back(DetectedPlayer(body, F, std::max(F.top - 0.2 * h, 0.0), body.bottom, faceFacing(face),
                                          std::nullopt, sharpness, 0.2, prox > 0.2, score));
  }
}

}  // namespace veltrim::SportsSubjectAnalyzer
