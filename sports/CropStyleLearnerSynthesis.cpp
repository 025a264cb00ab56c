// The composing half of the crop-style learner: style prediction, the two crop constructors and
// the choice among candidate aspects.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/numeric/Clamp.h"
#include "platform/numeric/StableMergeSort.h"
#include "sports/CropStyleLearner.h"

namespace veltrim::CropStyleLearner {

namespace {

using numeric::clampUpperFirst;

// Divisions by aspects and sizes are guarded so that degenerate boxes still give finite crops.
constexpr double kSizeFloor = 1e-5;
// Each vote weighs at least 0.05, so with finite distances this floor mainly separates a sum of
// exactly 0, when no sideways-facing sample voted, from a real one.
constexpr double kWeightSumFloor = 1e-6;
// Below this magnitude a subject counts as facing the camera.
constexpr double kFacingThreshold = 0.15;
// With fewer samples than this, each filter in voterCandidates falls back to a broader set, and
// predictStyleParams gives up voting.
constexpr std::size_t kMinimumVoters = 3;
constexpr std::size_t kNeighbourCount = 7;
// Share of the neighbours' vote in the predicted figures; the profile keeps the rest.
constexpr double kNeighbourShare = 0.6;
// The two shares must add up to 1; otherwise a photo whose neighbours agree with the profile would
// still get shifted figures.
constexpr double kProfileShare = 0.4;

// Judges by the figures alone, not by the name or subject mode that isWideOrBackdropStyle also
// considers. leaveOneOutScore repeats the limits 0.6 and 0.23, so a change here has to be made
// there too.
bool loosePredictionStyle(const CropStyleProfile& profile) {
  return profile.fillHeight < 0.6 || profile.headroomRatio >= 0.23;
}

std::string lowerCased(const std::string& text) {
  std::string lower = text;
  // Byte-wise ASCII folding: the marker words are ASCII, and bytes of other characters stay as they are.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Keeps the stored order, which later settles ties between equally distant neighbours.
std::vector<CropTrainingSample> samplesPassing(const std::vector<CropTrainingSample>& samples, auto&& keep) {
  std::vector<CropTrainingSample> passed;
  for (const CropTrainingSample& s : samples) {
    if (keep(s)) passed.push_back(s);
  }
  return passed;
}

// Picks the samples allowed to vote, falling back to the whole profile when a filter leaves too
// few. The result is therefore shorter than kMinimumVoters only if the profile itself is, and
// predictStyleParams relies on that to detect a profile too small for voting.
std::vector<CropTrainingSample> voterCandidates(const CropStyleProfile& profile, bool wide) {
  if (wide) {
    auto passed = samplesPassing(profile.samples, [](const CropTrainingSample& s) {
      return s.fillHeight >= 0.18 && s.fillHeight <= 0.95 && s.headroomRatio >= -0.02 && s.headroomRatio <= 0.65 &&
             s.footroomRatio <= 0.45 && s.subjectCenterX >= 0.08 && s.subjectCenterX <= 0.92;
    });
    return passed.size() >= kMinimumVoters ? passed : profile.samples;
  }
  // A tight profile votes only with tight examples, so one loose crop among them cannot widen it.
  const double minFill = profile.fillHeight >= 0.68 ? 0.6 : 0.45;
  // A profile fill of 0.7 admits samples filling 0.6 to 1.02, while one of 0.65 already admits
  // 0.45. Off-centre subjects, low focus scores and large footroom are kept out of the vote as
  // well.
  auto strict = samplesPassing(profile.samples, [minFill](const CropTrainingSample& s) {
    return s.subjectCenterX >= 0.1 && s.subjectCenterX <= 0.9 && s.focusScore >= 0.45 && s.headroomRatio >= -0.02 &&
           s.fillHeight >= minFill && s.fillHeight <= 1.02 && s.footroomRatio <= 0.25;
  });
  if (strict.size() >= kMinimumVoters) return strict;
  // Second try: position, focus and margins no longer matter, only a plausible fill.
  auto relaxed = samplesPassing(profile.samples, [](const CropTrainingSample& s) {
    return s.fillHeight >= 0.48 && s.fillHeight <= 1.05;
  });
  return relaxed.size() >= kMinimumVoters ? relaxed : profile.samples;
}

double playerDifference(std::int64_t samplePlayers, std::int64_t photoPlayers) {
  // Whole-number difference first; the wide type keeps stored counts far from 1 from overflowing.
  return static_cast<double>(static_cast<__int128>(samplePlayers) - static_cast<__int128>(photoPlayers));
}

// The pointer refers into the candidate list held by predictStyleParams, so that list must neither
// change nor go away while neighbours are in use.
struct Neighbour {
  const CropTrainingSample* sample;
  double distance;
};

/// Steps 3 and 4 of the base crop, shared with the backdrop crop: the crop is at least the minimum
/// scale on its larger side, and then fits the image.
void applyMinimumScaleAndFit(double& w, double& h, double minCropScale) {
  // The requested scale is held to 0.2 to 0.95: 0.1 counts as 0.2, and 0.99 as 0.95.
  const double m = minCropScale < 0.95 ? std::max(minCropScale, 0.2) : 0.95;
  if (std::max(w, h) < m) {
    // Both sides take the same factor, which preserves the aspect. A crop of 0.2 by 0.3 with a
    // minimum of 0.6 doubles to 0.4 by 0.6.
    const double factor = m / std::max(std::max(w, h), kSizeFloor);
    w *= factor;
    h *= factor;
  }
  // Shrinking comes last, so both sides end at 1 or less, as the placement needs for its range of
  // 0 to 1 - size. A crop of 1.5 by 0.75 becomes 1 by 0.5, and may now be smaller than the
  // required box.
  if (w > 1 || h > 1) {
    const double factor = 1 / std::max(w, h);
    w *= factor;
    h *= factor;
  }
}

/// Places a span of `size` so that it starts at `start` moved to cover the required span (its near
/// edge first, then its far edge) and then lies inside the image.
double placeAlong(double start, double size, double requiredNear, double requiredFar) {
  // If the required span is longer than the crop, the far edge wins. With start 0.3, size 0.5 and
  // a required span of 0.25 to 0.8, the start moves to 0.25, then to 0.3 so that the end reaches
  // 0.8, leaving the near edge outside.
  double position = std::min(start, requiredNear);
  if (position + size < requiredFar) position = requiredFar - size;
  return clampUpperFirst(position, 0.0, 1 - size);
}

// The order of the list matters, because synthesizeCrop keeps the earlier aspect when scores are
// equal.
std::vector<double> candidateAspects(AspectRatioMode mode, double imageAspect, double predictedAspect,
                                     const NormalizedRect& subject) {
  switch (mode) {
    case AspectRatioMode::fromProfile: {
      // The limits apply before the turn. A predicted 1.5 becomes about 0.667 on an image of
      // aspect 0.67, while an image between 0.95 and 1.05 never turns the style.
      double a = clampUpperFirst(predictedAspect, 0.45, 2.2);
      // A landscape style on a portrait photo (or the reverse) is turned with the photo.
      if ((imageAspect < 0.95 && a > 1.05) || (imageAspect > 1.05 && a < 0.95)) a = 1 / a;
      return {a};
    }
    case AspectRatioMode::original:
      return {imageAspect};
    case AspectRatioMode::autoOrient: {
      // Multiplying by the image aspect converts the ratio of fractions into one of pixels: a box
      // 0.2 wide and 0.6 high in a 1.5 image has aspect 0.5 and counts as tall.
      const double subjectAspect = subject.width() * imageAspect / std::max(subject.height(), kSizeFloor);
      if (subjectAspect < 0.85) return {0.8, 2.0 / 3.0, 1.5};
      return {1.5, 0.8};
    }
    case AspectRatioMode::fixed3x2:
      return {1.5};
    case AspectRatioMode::fixed2x3:
      return {2.0 / 3.0};
    case AspectRatioMode::fixed4x5:
      return {0.8};
    case AspectRatioMode::fixed5x4:
      return {1.25};
    case AspectRatioMode::fixed16x9:
      return {16.0 / 9.0};
    case AspectRatioMode::fixed1x1:
      return {1.0};
  }
  // Reached only by a mode value outside the enumerators; it keeps the list from being empty.
  return {imageAspect};
}

// Builds the box that both crop constructors try to hold and that is also handed to the edge
// refinement. Padding follows the subject's size within limits, so small subjects still get a
// visible border.
NormalizedRect requiredBoxFor(const NormalizedRect& s, double headTopY, double feetBottomY, bool wide,
                              const SportsCropConfig& config, const std::optional<NormalizedRect>& backdrop,
                              const std::optional<NormalizedRect>& overhead) {
  const double sidePad = clampUpperFirst(0.065 * s.width(), 0.024, 0.058);
  const double headPad = std::max(0.06 * s.height(), 0.03);
  const double feetPad = std::max(0.064 * s.height(), 0.034);
  // The higher of head line and box top counts, so a head estimate lying inside the box cannot cut
  // into the subject. With a head line at 0.2, a box top at 0.22 and a height of 0.6, the top
  // becomes 0.2 - 0.036 = 0.164.
  double top = config.protectHead ? std::max(std::min(headTopY, s.top) - headPad, 0.0) : s.top;
  const double bottom = config.protectFeet ? std::min(std::max(s.bottom, feetBottomY) + feetPad, 1.0) : s.bottom;
  double left = std::max(s.left - sidePad, 0.0);
  double right = std::min(s.right + sidePad, 1.0);
  if (wide && overhead) {
    // A banner or sign above the group stays in the picture, but never past the backdrop's edges.
    const NormalizedRect& o = *overhead;
    double t = std::max(o.top - 0.04, 0.0);
    if (backdrop && backdrop->top > t) t = backdrop->top;
    // Here and for the sides below, the box can only grow, so a subject standing outside the
    // backdrop stays covered.
    top = std::min(top, t);
    const double l = backdrop ? std::max(backdrop->left, o.left - 0.03) : std::max(o.left - 0.03, 0.0);
    const double r = backdrop ? std::min(o.right + 0.03, backdrop->right) : std::min(o.right + 0.03, 1.0);
    left = std::min(left, l);
    right = std::max(right, r);
  }
  return NormalizedRect{left, top, right, bottom}.clamped();
}

}  // namespace

bool isWideOrBackdropStyle(const CropStyleProfile& profile, SportsSubjectMode subjectMode) {
  if (subjectMode == SportsSubjectMode::checkinBackdrop) return true;
  if (loosePredictionStyle(profile)) return true;
  // The markers match anywhere in the name and in any ASCII case, so "Team CheckIn" counts, but
  // "check in" with a space does not.
  const std::string name = lowerCased(profile.name);
  return name.find("checkin") != std::string::npos || name.find("check-in") != std::string::npos ||
         name.find("backdrop") != std::string::npos;
}

PredictedStyleParams predictStyleParams(const CropStyleProfile& profile, double imageAspect,
                                        const NormalizedRect& subjectBox, std::int64_t playerCount) {
  const bool wide = loosePredictionStyle(profile);
  const std::vector<CropTrainingSample> candidates = voterCandidates(profile, wide);

  // The profile's own figures are returned without the limits used after a vote, except for fill
  // and lead room in a wide style.
  if (candidates.size() < kMinimumVoters) {
    PredictedStyleParams own{profile.preferredAspect, profile.fillHeight, profile.headroomRatio,
                             profile.footroomRatio, profile.leadRoomBias};
    if (wide) {
      own.fillHeight = clampUpperFirst(profile.fillHeight, 0.2, 0.85);
      own.leadRoomBias = 0;
    }
    return own;
  }

  // makeTrainingSample applies the same lower limit of 1, so photo and stored counts stay
  // comparable.
  const std::int64_t players = std::max<std::int64_t>(playerCount, 1);
  const double subjectW = subjectBox.width();
  const double subjectH = subjectBox.height();
  std::vector<Neighbour> neighbours;
  neighbours.reserve(candidates.size());
  for (const CropTrainingSample& s : candidates) {
    // The factors set how much each difference matters. A subject height off by 0.1 alone gives a
    // squared distance of 1.5 * 0.4 * 0.4 = 0.24 and a vote of about 0.94; an image aspect of 1.5
    // against 0.67 gives about 2.76 and a vote of about 0.30.
    const double dw = 4 * (s.subjectRelW - subjectW);
    const double da = 2 * (s.imageAspect - imageAspect);
    const double dh = 4 * (s.subjectRelH - subjectH);
    const double dp = 0.5 * playerDifference(s.playerCount, players);
    neighbours.push_back({&s, std::sqrt(dw * dw + da * da + 1.5 * dh * dh + 0.5 * dp * dp)});
  }
  // Equal distances keep the stored order, which decides who is the last of the voters.
  numeric::stableMergeSort(neighbours, [](const Neighbour& a, const Neighbour& b) { return a.distance < b.distance; });
  // Taking the smaller count keeps resize from adding neighbours with a null sample.
  neighbours.resize(std::min(neighbours.size(), kNeighbourCount));

  double weightSum = 0, aspectSum = 0, fillSum = 0, headSum = 0, footSum = 0;
  double leadWeightSum = 0, leadSum = 0;
  for (const Neighbour& n : neighbours) {
    // Far neighbours still count a little, so a sparse profile never loses its vote entirely.
    const double w = std::exp(-0.5 * n.distance * n.distance) + 0.05;
    weightSum += w;
    aspectSum += w * n.sample->cropAspect;
    fillSum += w * n.sample->fillHeight;
    headSum += w * n.sample->headroomRatio;
    footSum += w * n.sample->footroomRatio;
    // makeTrainingSample stores a lead room of 0 for subjects facing the camera. Counting those
    // would pull the lead towards 0, so lead room has its own weight sum.
    if (std::abs(n.sample->facingDirection) >= kFacingThreshold) {
      leadWeightSum += w;
      leadSum += w * n.sample->leadRoomBias;
    }
  }
  const double divisor = std::max(weightSum, kWeightSumFloor);
  const double kAspect = aspectSum / divisor;
  const double kFill = fillSum / divisor;
  const double kHead = headSum / divisor;
  const double kFoot = footSum / divisor;
  // Without a sideways-facing voter the profile's value stands in, and the blend below then
  // returns it unchanged before limiting.
  const double kLead = leadWeightSum > kWeightSumFloor ? leadSum / std::max(leadWeightSum, kWeightSumFloor)
                                                       : profile.leadRoomBias;

  auto blend = [](double neighbours, double own) { return kNeighbourShare * neighbours + kProfileShare * own; };
  PredictedStyleParams predicted;
  predicted.aspect = blend(kAspect, profile.preferredAspect);
  if (wide) {
    predicted.fillHeight = clampUpperFirst(blend(kFill, profile.fillHeight), 0.2, 0.85);
    predicted.headroomRatio = clampUpperFirst(blend(kHead, profile.headroomRatio), 0.04, 0.58);
    predicted.footroomRatio = clampUpperFirst(blend(kFoot, profile.footroomRatio), 0.02, 0.42);
    // Wide shots are centred on the group; a facing player barely shifts them.
    predicted.leadRoomBias = clampUpperFirst(blend(kLead, profile.leadRoomBias), -0.04, 0.04);
  } else {
    // The profile's figures are bounded before blending as well as after, so an extreme profile
    // cannot outweigh its neighbours. A profile fill of 0.9 enters as 0.78; with neighbours at 0.7
    // the result is 0.42 + 0.312 = 0.732.
    predicted.fillHeight = clampUpperFirst(blend(kFill, std::min(profile.fillHeight, 0.78)), 0.52, 0.8);
    predicted.headroomRatio = clampUpperFirst(blend(kHead, std::max(profile.headroomRatio, 0.1)), 0.09, 0.22);
    predicted.footroomRatio = clampUpperFirst(blend(kFoot, std::max(profile.footroomRatio, 0.09)), 0.08, 0.22);
    predicted.leadRoomBias = clampUpperFirst(blend(kLead, profile.leadRoomBias), -0.08, 0.08);
  }
  return predicted;
}

NormalizedRect buildBaseCrop(double imageAspect, double targetAspect, const NormalizedRect& subjectBox,
                             const NormalizedRect& requiredBox, double fillHeight, double headroomRatio,
                             double footroomRatio, double facingDirection, double leadRoomBias, double minCropScale,
                             bool isWideBackdrop) {
  const NormalizedRect& s = subjectBox;
  const NormalizedRect& r = requiredBox;
  // A subject 0.42 high with fill 0.7 asks for a height of 0.6; a required box 0.5 high needs only
  // 0.52, so 0.6 stands.
  double h = std::max(s.height() / std::max(fillHeight, 0.2), 1.04 * r.height());
  double w = h * targetAspect / std::max(imageAspect, kSizeFloor);
  // Widening raises the height in proportion, so the required height stays covered. For aspect 0.8
  // in a 1.5 image, a height of 0.6 gives a width of 0.32; a required width of 0.4 raises that to
  // 0.424 and the height to 0.795.
  if (w < 1.06 * r.width()) {
    w = 1.06 * r.width();
    h = w * imageAspect / std::max(targetAspect, kSizeFloor);
  }
  applyMinimumScaleAndFit(w, h, minCropScale);

  const double slack = std::max(h - s.height(), 0.0);
  const double footFloor = isWideBackdrop ? 0.02 : 0.05;
  // Headroom 0.15 and footroom 0.1 put 0.6 of the free height above the subject. For a crop 0.6
  // high and a subject 0.42 high that is 0.108 of 0.18, which the ordinary branch then cuts to the
  // asked headroom of 0.6 * 0.15 = 0.09.
  const double headShare = headroomRatio / std::max(headroomRatio + std::max(footroomRatio, footFloor), 0.05);
  double margin = 0;
  if (isWideBackdrop) {
    margin = clampUpperFirst(headShare, 0.22, 0.88) * slack;
  } else {
    // The asked headroom is honoured only within 42..60 % of the free height: a player never
    // floats at the bottom of the frame nor loses the room above the head.
    margin = std::min(clampUpperFirst(headShare, 0.42, 0.6) * slack, std::max(0.42 * slack, h * headroomRatio));
  }
  const double top = placeAlong(s.top - margin, h, r.top, r.bottom);

  double shift = 0;
  if (!isWideBackdrop && std::abs(facingDirection) >= kFacingThreshold) {
    // A positive bias moves the crop towards the side the subject faces, the same sign convention
    // makeTrainingSample records. A bias of 0.06 on a crop 0.5 wide shifts it by 0.03.
    shift = facingDirection >= 0 ? leadRoomBias * w : -leadRoomBias * w;
  }
  const double left = placeAlong(s.centerX() + shift - w / 2, w, r.left, r.right);
  return NormalizedRect{left, top, left + w, top + h}.clamped();
}

NormalizedRect buildBackdropCrop(double imageAspect, double targetAspect, const NormalizedRect& backdropBox,
                                 const NormalizedRect& subjectBox, const NormalizedRect& requiredBox,
                                 double footroomRatio, double minCropScale) {
  const NormalizedRect& b = backdropBox;
  const NormalizedRect& s = subjectBox;
  const NormalizedRect& r = requiredBox;
  const double k = targetAspect / std::max(imageAspect, kSizeFloor);

  // A little air beside and above the backdrop, unless it already reaches the image edge.
  const NormalizedRect widened = NormalizedRect{std::max(b.left >= 0.02 ? b.left - 0.072 : b.left, 0.0),
                                                std::max(b.top > 0.005 ? b.top - 0.056 : b.top, 0.0),
                                                std::min(b.right <= 0.98 ? b.right + 0.072 : b.right, 1.0), b.bottom}
                                     .clamped();

  // The lowest of three lines wins: room under the subject, room under the backdrop, and the
  // required bottom. A footroom of 0.15 leaves 0.108 below the subject.
  const double bottomLine =
      std::max(std::max(s.bottom + clampUpperFirst(0.72 * footroomRatio, 0.084, 0.14), b.bottom + 0.06), r.bottom);
  const double top0 = std::min(widened.top, r.top);
  const double span = std::min(bottomLine, 1.0) - top0;
  // A group wider than the backdrop decides the framing; otherwise the backdrop does.
  const bool groupWiderThanBackdrop = 0.96 * widened.width() < r.width();
  const double widthFactor = groupWiderThanBackdrop ? 1.08 : 1.04;

  // Dividing the required width by k gives the height at which the crop is wide enough. With k
  // 0.533 and a required width of 0.6, that is about 1.17, so the fit below shrinks the crop and
  // part of the required box can fall outside.
  double h = std::max(std::max(std::max(span, 0.25), 1.03 * r.height()), widthFactor * r.width() / std::max(k, kSizeFloor));
  double w = k * h;
  applyMinimumScaleAndFit(w, h, minCropScale);

  double left = 0;
  if (groupWiderThanBackdrop) {
    left = 0.3 * widened.centerX() + 0.7 * r.centerX() - w / 2;
  } else {
    left = 0.75 * widened.centerX() + 0.25 * s.centerX() - w / 2;
    // A crop no wider than the backdrop stays between its edges, so the surroundings do not show
    // beside it. The small tolerance admits a crop a hair wider, which then starts at the
    // backdrop's left edge. The required box may still move it afterwards.
    if (w <= widened.width() + 0.005) left = std::max(widened.left, std::min(left, widened.right - w));
  }
  // Extra height goes below the picture, since the crop hangs from its top line. It slides down
  // only if the fit has made it too short to reach the required bottom.
  double top = top0;
  if (top + h < r.bottom) top = r.bottom - h;
  top = clampUpperFirst(top, 0.0, 1 - h);
  left = placeAlong(left, w, r.left, r.right);
  return NormalizedRect{left, top, left + w, top + h}.clamped();
}

EdgeCleanlinessOptimizer::OptimizationResult synthesizeCrop(
    double imageAspect, const NormalizedRect& subjectBox, double headTopY, double feetBottomY,
    double facingDirection, std::int64_t playerCount, const std::vector<NormalizedRect>& bystanderBoxes,
    const std::optional<EdgeCleanlinessOptimizer::DistractorIntegralMap>& distractorMap,
    const CropStyleProfile& profile, const SportsCropConfig& config, const std::optional<NormalizedRect>& backdropBox,
    const std::optional<NormalizedRect>& protectedOverheadBox, std::optional<SportsSubjectMode> subjectMode) {
  const NormalizedRect& s = subjectBox;
  const bool wide = isWideOrBackdropStyle(profile, subjectMode.value_or(config.subject.subjectMode));
  const PredictedStyleParams pred = predictStyleParams(profile, imageAspect, s, playerCount);

  double fill = clampUpperFirst(config.tightnessOverride.value_or(pred.fillHeight), 0.2, 0.95);
  if (!wide && !config.tightnessOverride && playerCount <= 2 && s.width() <= 0.42 && s.height() <= 0.6 &&
      pred.aspect >= 1.2) {
    // A small player in a landscape frame would otherwise drown in the scene.
    fill = std::min(std::max(fill, clampUpperFirst(profile.fillHeight, 0.74, 0.77)), 0.8);
  }
  // The limits also hold for an override, so a manual headroom cannot exceed 0.35 in an ordinary
  // style or drop below 0.01.
  const double headroom =
      std::max(std::min(config.headroomOverride.value_or(pred.headroomRatio), wide ? 0.58 : 0.35), 0.01);
  const double lead = wide ? 0.0 : pred.leadRoomBias * config.leadRoomStrength;
  const double footroom = pred.footroomRatio;
  const NormalizedRect required =
      requiredBoxFor(s, headTopY, feetBottomY, wide, config, backdropBox, protectedOverheadBox);

  // The whole image is the fallback and remains only if no candidate's score compares greater, as
  // with a score that is not a number.
  EdgeCleanlinessOptimizer::OptimizationResult best{NormalizedRect{0, 0, 1, 1}, 0, false};
  double bestScore = std::numeric_limits<double>::lowest();
  for (const double aspect : candidateAspects(config.aspectRatioMode, imageAspect, pred.aspect, s)) {
    EdgeCleanlinessOptimizer::OptimizationResult candidate{};
    // Both wide branches skip the refinement and report a clutter of 0, so wide candidates compete
    // on fill alone.
    if (wide && backdropBox) {
      candidate = {buildBackdropCrop(imageAspect, aspect, *backdropBox, s, required, footroom, config.minCropScale), 0,
                   false};
    } else if (wide) {
      candidate = {buildBaseCrop(imageAspect, aspect, s, required, fill, headroom, footroom, facingDirection, lead,
                                 config.minCropScale, true),
                   0, false};
    } else {
      const NormalizedRect base = buildBaseCrop(imageAspect, aspect, s, required, fill, headroom, footroom,
                                                facingDirection, lead, config.minCropScale, false);
      candidate = EdgeCleanlinessOptimizer::refineForCleanEdges(base, required, imageAspect, aspect, config.minCropScale,
                                                                bystanderBoxes, distractorMap, config.edgeClean);
    }
    // A subject 0.42 high in a crop 0.6 high fills 0.7; against a target of 0.75 the miss is 0.05,
    // worth 0.3325. A clutter of 0.1 at strength 0.5 takes off 0.0825, leaving 0.25.
    const double fillMiss = std::abs(s.height() / std::max(candidate.bestCrop.height(), kSizeFloor) - fill);
    const double score =
        0.35 * (1 - fillMiss) - 0.55 * (1 + config.edgeClean.strength) * candidate.clutterScore;
    // Strictly greater: of equal scores the earlier aspect wins.
    if (score > bestScore) {
      bestScore = score;
      best = candidate;
    }
  }
  return best;
}

}  // namespace veltrim::CropStyleLearner
