#include "culling/PhotoScorer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>

#include "platform/numeric/Clamp.h"

namespace veltrim::PhotoScorer {

namespace {

using numeric::clampUpperFirst;

constexpr double kBlinkRuleTolerance = 1e-9;
constexpr double kFrontalYawSpan = 0.8;      // radians at which a face no longer counts as frontal
constexpr double kEyeAspectReference = 0.3;  // a wide-open eye
constexpr double kEyeRatioMix = 0.8;
constexpr double kEyeAspectMix = 0.2;
constexpr double kAwkwardMouthPenalty = 0.44;
constexpr double kSleepyEyePenalty = 0.34;
constexpr double kLookingAwayPenalty = 0.5;
constexpr double kGazeThreshold = 0.21;
constexpr double kGazeSlope = 2.6;
constexpr double kGazePenaltyCap = 0.54;
// Beyond four faces a group photo is not judged harsher for each further flawed face.
constexpr double kExpressionDivisorCap = 4;
constexpr double kValenceFactor = 0.05;
constexpr double kValenceBound = 0.04;
constexpr double kWeightSumFloor = 1e-6;
// Flaws scale the base score down, but never below these shares of it (floor + weight = 1).
constexpr double kExpressionFloor = 0.66, kExpressionWeight = 0.34;
constexpr double kBodyPoseFloor = 0.7, kBodyPoseWeight = 0.3;
constexpr double kFramingFloor = 0.78, kFramingWeight = 0.22;

bool looksAway(const FaceMetrics& face) { return face.isLookingAway.value_or(false); }
bool glances(const FaceMetrics& face) { return face.gazeDeviation > kGazeThreshold; }

void addFlag(std::vector<std::string>& flags, const std::string& flag) {
  if (std::find(flags.begin(), flags.end(), flag) == flags.end()) flags.push_back(flag);
}

PhotoAnalysis scoreWithoutFaces(const std::string& localId, double sharpness, NoFaceBehavior behavior) {
  PhotoAnalysis result;
  result.localId = localId;
  result.sharpnessScore = sharpness;
  if (behavior == NoFaceBehavior::skip) {
    result.decision = PhotoDecision::skipped;
    result.eyeOpenRatio = 0.0;
    result.passedEyeThreshold = false;
    result.totalScore = 0.0;
    result.skipReason = "no_faces_detected";
  } else {
    result.decision = PhotoDecision::neutral;
    result.eyeOpenRatio = 1.0;
    result.passedEyeThreshold = true;
    result.totalScore = sharpness;
  }
  return result;
}

// The base score: the components' mean under the request's weights, which need not sum to 1.
// Any finite weights are accepted, and weights near the largest double (1e308 each) overflow the
// sums to infinity, whose quotient is no number and fails the whole response. Such weights are
// scaled by a power of two first, which changes no mean (the scaling is exact) and makes the
// sums finite; weights of ordinary size take the plain sums, bit for bit.
double weightedMean(const std::array<double, 5>& components, const ScoringWeights& w) {
  const std::array<double, 5> weights = {w.eyeOpen, w.faceQuality, w.sharpness, w.smile, w.frontFacing};
  auto mean = [&](double scale) {
    double weightSum = weights[0] * scale, weighted = components[0] * (weights[0] * scale);
    for (std::size_t i = 1; i < weights.size(); ++i) {
      weightSum += weights[i] * scale;
      weighted += components[i] * (weights[i] * scale);
    }
    return std::pair{weighted, std::max(weightSum, kWeightSumFloor * scale)};
  };
  auto [weighted, weightSum] = mean(1.0);
  if (std::isfinite(weighted) && std::isfinite(weightSum)) return weighted / weightSum;
  double largest = 0;
  for (double weight : weights) largest = std::max(largest, std::abs(weight));
  // 2^-(e+1), with 2^e the largest weight's binary order of magnitude: every scaled weight is below 1.
  std::tie(weighted, weightSum) = mean(std::ldexp(1.0, -std::ilogb(largest) - 1));
  return weighted / weightSum;
}

}  // namespace

PhotoAnalysis scorePhoto(const std::string& localId, const std::vector<FaceMetrics>& faces, double sharpnessScore,
                         const QualityConfig& config, const CheckinPoseAnalysis& poseAnalysis) {
  const double s = clampUpperFirst(sharpnessScore, 0.0, 1.0);
  if (faces.empty()) return scoreWithoutFaces(localId, s, config.noFaceBehavior);

  const auto n = static_cast<std::int64_t>(faces.size());
  const double count = static_cast<double>(n);
  std::int64_t open = 0, smiling = 0, awkwardMouths = 0, sleepy = 0, lookingAway = 0, glancing = 0;
  double quality = 0, frontal = 0, eyeAspect = 0, penalty = 0, valenceSum = 0;
  std::int64_t valenceCount = 0;
  for (const FaceMetrics& face : faces) {
    if (face.isEyeOpen) ++open;
    if (face.isSmiling) ++smiling;
    quality += face.captureQuality;
    frontal += std::max(0.0, 1.0 - std::abs(face.yawRadians) / kFrontalYawSpan);
    eyeAspect += std::min(face.effectiveEAR / kEyeAspectReference, 1.0);
    if (face.isAwkwardOpenMouth) {
      penalty += kAwkwardMouthPenalty;
      ++awkwardMouths;
    }
    if (face.isSleepyEye) {
      penalty += kSleepyEyePenalty;
      ++sleepy;
    }
    if (looksAway(face)) {
      penalty += kLookingAwayPenalty;
      ++lookingAway;
    }
    if (glances(face)) {
      penalty += std::min((face.gazeDeviation - kGazeThreshold) * kGazeSlope, kGazePenaltyCap);
      ++glancing;
    }
    if (face.exprValence) {
      valenceSum += *face.exprValence;
      ++valenceCount;
    }
  }

  const double ratio = static_cast<double>(open) / count;
  const double faceQuality = quality / count;
  const double frontalScore = frontal / count;
  const double eyeTerm = kEyeRatioMix * ratio + kEyeAspectMix * (eyeAspect / count);
  const double smileShare = static_cast<double>(smiling) / count;
  const double expression = clampUpperFirst(1.0 - penalty / std::min(count, kExpressionDivisorCap), 0.0, 1.0);
  const double bonus =
      valenceCount == 0
          ? 0.0
          : clampUpperFirst(valenceSum / static_cast<double>(valenceCount) * kValenceFactor, -kValenceBound, kValenceBound);
  const double body = clampUpperFirst(poseAnalysis.bodyPoseScore, 0.0, 1.0);
  const double framing = clampUpperFirst(poseAnalysis.framingScore, 0.0, 1.0);

  std::vector<std::string> flags;
  if (open < n) flags.push_back("blink");
  if (awkwardMouths > 0) flags.push_back("open_mouth");
  if (sleepy > 0) flags.push_back("sleepy_eye");
  if (lookingAway > 0) flags.push_back("looking_away");
  if (glancing > 0) flags.push_back("eye_glance");
  for (const std::string& reason : poseAnalysis.flawReasons) addFlag(flags, reason);

  const double base = weightedMean({eyeTerm, faceQuality, s, smileShare, frontalScore}, config.weights);
  const double total = (kFramingFloor + kFramingWeight * framing) *
                       ((kBodyPoseFloor + kBodyPoseWeight * body) *
                        ((kExpressionFloor + kExpressionWeight * expression) * (base + bonus)));

  PhotoAnalysis result;
  result.localId = localId;
  result.decision = PhotoDecision::neutral;
  result.validFaceCount = n;
  result.openFaceCount = open;
  result.eyeOpenRatio = ratio;
  result.passedEyeThreshold = !config.enableBlinkDetection || config.minEyeOpenRatio <= ratio + kBlinkRuleTolerance;
  result.faceQualityScore = faceQuality;
  result.sharpnessScore = s;
  result.smileScore = smileShare;
  result.frontFacingScore = frontalScore;
  result.expressionScore = expression;
  result.bodyPoseScore = body;
  result.framingScore = framing;
  result.flawFlags = std::move(flags);
  result.totalScore = clampUpperFirst(total, 0.0, 1.0);
  return result;
}

}  // namespace veltrim::PhotoScorer
