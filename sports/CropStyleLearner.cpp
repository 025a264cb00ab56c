// The learning half of the crop-style learner: one sample per user crop, and a profile trained from
// the samples of a run merged with those of an earlier profile.
#include "sports/CropStyleLearner.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "platform/numeric/Clamp.h"
#include "platform/numeric/StableMergeSort.h"

namespace veltrim::CropStyleLearner {

namespace {

using numeric::clampUpperFirst;

constexpr double kMinimumCropSide = 0.08;
constexpr double kMinimumSubjectInside = 0.35;
constexpr double kFacingThreshold = 0.15;
// The fill band cut is only trusted with enough samples to tell an outlier from a style.
constexpr std::size_t kOutlierCutMinimum = 6;
constexpr std::size_t kOutlierCutKeepsAtLeast = 3;
// Scores at or below this are photos the focus evaluation could not measure.
constexpr double kUsableFocusScore = 0.05;
// The sharp threshold sits a little below the 20th percentile of the user's own keepers.
constexpr double kSharpPercentile = 0.2;
constexpr double kSharpMargin = 0.92;

std::vector<double> sortedAscending(std::vector<double> values) {
  numeric::stableMergeSort(values, [](double a, double b) { return a < b; });
  return values;
}

/// Median with the extremes dropped: one at each end below ten values, a tenth at each end from
/// ten on, so a few odd crops do not pull the style.
double trimmedMedian(const std::vector<double>& values) {
  if (values.empty()) return 0;
  const std::vector<double> v = sortedAscending(values);
  const std::size_t n = v.size();
  if (n <= 4) return v[n / 2];
  const std::size_t k = n >= 10 ? n / 10 : 1;
  return v[k + (n - 2 * k) / 2];
}

template <class Field>
double trimmedMedianOf(const std::vector<CropTrainingSample>& samples, Field field) {
  std::vector<double> values;
  values.reserve(samples.size());
  for (const CropTrainingSample& s : samples) values.push_back(s.*field);
  return trimmedMedian(values);
}

bool facesSideways(const CropTrainingSample& s) { return std::abs(s.facingDirection) >= kFacingThreshold; }

/// One sample per photo id in ascending id order; of equal ids the later one (new after stored,
/// later in the list after earlier) wins.
std::vector<CropTrainingSample> mergeById(const std::optional<CropStyleProfile>& existing,
                                          const std::vector<CropTrainingSample>& newSamples) {
  // std::string compares as unsigned bytes, which for UTF-8 is code point order.
  std::map<std::string, CropTrainingSample> byId;
  if (existing) {
    for (const CropTrainingSample& s : existing->samples) byId.insert_or_assign(s.photoId, s);
  }
  for (const CropTrainingSample& s : newSamples) byId.insert_or_assign(s.photoId, s);
  std::vector<CropTrainingSample> merged;
  merged.reserve(byId.size());
  for (auto& entry : byId) merged.push_back(std::move(entry.second));
  return merged;
}

std::vector<CropTrainingSample> withoutFillOutliers(const std::vector<CropTrainingSample>& merged) {
  if (merged.size() < kOutlierCutMinimum) return merged;
  std::vector<double> fills;
  fills.reserve(merged.size());
  for (const CropTrainingSample& s : merged) fills.push_back(s.fillHeight);
  const std::vector<double> v = sortedAscending(std::move(fills));
  const std::size_t n = v.size();
  const double q1 = v[n / 4];
  const double q3 = v[3 * n / 4];
  // A tight cluster still gets a band of 0.15 either side, so it does not cut ordinary variation.
  const double margin = q3 - q1 >= 0.1 ? 1.5 * (q3 - q1) : 0.15;
  const double low = std::max(q1 - margin, 0.18);
  const double high = std::min(q3 + margin, 1.08);
  std::vector<CropTrainingSample> retained;
  for (const CropTrainingSample& s : merged) {
    if (low <= s.fillHeight && s.fillHeight <= high) retained.push_back(s);
  }
  return retained.size() < kOutlierCutKeepsAtLeast ? merged : retained;
}

double sharpThreshold(const std::vector<CropTrainingSample>& retained,
                      const std::optional<CropStyleProfile>& existing) {
  std::vector<double> scores;
  for (const CropTrainingSample& s : retained) {
    if (s.focusScore > kUsableFocusScore) scores.push_back(s.focusScore);
  }
  if (scores.size() < 3) return existing ? existing->recommendedSharpThreshold : CropStyleProfile{}.recommendedSharpThreshold;
  const std::vector<double> v = sortedAscending(std::move(scores));
  const auto index = static_cast<std::size_t>(static_cast<double>(v.size() - 1) * kSharpPercentile);
  return clampUpperFirst(v[index] * kSharpMargin, 0.3, 0.75);
}

/// The user's crop as the sample describes it, placed around the sample's subject.
NormalizedRect rebuiltUserCrop(const CropTrainingSample& s, const NormalizedRect& subject) {
  const double h = std::min(s.subjectRelH / std::max(s.fillHeight, 0.15), 1.0);
  const double w = std::min(s.cropAspect / std::max(s.imageAspect, 1e-5) * h, 1.0);
  const double top = clampUpperFirst(subject.top - s.headroomRatio * h, 0.0, 1 - h);
  const double side = s.facingDirection >= kFacingThreshold ? 1.0 : (s.facingDirection <= -kFacingThreshold ? -1.0 : 0.0);
  const double left = clampUpperFirst(subject.centerX() + side * s.leadRoomBias * w - w / 2, 0.0, 1 - w);
  return NormalizedRect{left, top, left + w, top + h}.clamped();
}

/// Mean agreement between each user crop and the crop a profile trained without it proposes.
double leaveOneOutScore(const CropStyleProfile& profile) {
  const std::vector<CropTrainingSample>& samples = profile.samples;
  const std::size_t n = samples.size();
  if (n == 0) return 0;
  if (n == 1) return 1.0;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const CropTrainingSample& s = samples[i];
    CropStyleProfile trial;
    trial.name = profile.name;
    trial.version = 1;
    trial.samples.reserve(n - 1);
    for (std::size_t j = 0; j < n; ++j) {
      if (j != i) trial.samples.push_back(samples[j]);
    }
    trial.preferredAspect = trimmedMedianOf(trial.samples, &CropTrainingSample::cropAspect);
    trial.fillHeight = trimmedMedianOf(trial.samples, &CropTrainingSample::fillHeight);
    trial.headroomRatio = trimmedMedianOf(trial.samples, &CropTrainingSample::headroomRatio);
    trial.footroomRatio = trimmedMedianOf(trial.samples, &CropTrainingSample::footroomRatio);
    trial.leadRoomBias = profile.leadRoomBias;
    trial.recommendedSharpThreshold = profile.recommendedSharpThreshold;
    trial.trainMeanIoU = 0;
    trial.sampleCount = static_cast<std::int64_t>(n - 1);

    const NormalizedRect subject =
        NormalizedRect{s.subjectCenterX - s.subjectRelW / 2, s.subjectCenterY - s.subjectRelH / 2,
                       s.subjectCenterX + s.subjectRelW / 2, s.subjectCenterY + s.subjectRelH / 2}
            .clamped();
    const NormalizedRect userCrop = rebuiltUserCrop(s, subject);
    const PredictedStyleParams pred = predictStyleParams(trial, s.imageAspect, subject, s.playerCount);
    const bool wide = trial.fillHeight < 0.6 || trial.headroomRatio >= 0.23;
    const NormalizedRect proposed =
        buildBaseCrop(s.imageAspect, pred.aspect, subject, subject, pred.fillHeight, pred.headroomRatio,
                      pred.footroomRatio, s.facingDirection, pred.leadRoomBias, 0.2, wide);
    sum += userCrop.iou(proposed);
  }
  return sum / static_cast<double>(n);
}

}  // namespace

std::optional<CropTrainingSample> makeTrainingSample(const std::string& photoId, double imageAspect,
                                                     const NormalizedRect& subjectBox, double facingDirection,
                                                     std::int64_t playerCount, const NormalizedRect& userDisplayCrop,
                                                     double focusScore) {
  const NormalizedRect c = userDisplayCrop.clamped();
  const NormalizedRect& s = subjectBox;
  if (c.width() < kMinimumCropSide || c.height() < kMinimumCropSide) return std::nullopt;
  if (s.overlapFraction(c) < kMinimumSubjectInside) return std::nullopt;

  CropTrainingSample sample;
  sample.photoId = photoId;
  sample.imageAspect = imageAspect;
  sample.subjectRelW = s.width();
  sample.subjectRelH = s.height();
  sample.subjectCenterX = s.centerX();
  sample.subjectCenterY = s.centerY();
  sample.facingDirection = facingDirection;
  sample.playerCount = std::max<std::int64_t>(playerCount, 1);
  sample.cropAspect = clampUpperFirst(c.width() * imageAspect / std::max(c.height(), 1e-5), 0.35, 3.0);
  sample.fillHeight = clampUpperFirst(s.height() / c.height(), 0.15, 1.25);
  sample.headroomRatio = clampUpperFirst((s.top - c.top) / c.height(), -0.15, 0.65);
  sample.footroomRatio = clampUpperFirst((c.bottom - s.bottom) / c.height(), -0.15, 0.5);
  sample.leadRoomBias = 0;
  if (std::abs(facingDirection) >= kFacingThreshold) {
    const double d = (c.centerX() - s.centerX()) / c.width();
    sample.leadRoomBias = clampUpperFirst(facingDirection >= kFacingThreshold ? d : -d, -0.3, 0.3);
  }
  sample.focusScore = focusScore;
  return sample;
}

CropStyleProfile trainProfile(const std::string& name, const std::optional<CropStyleProfile>& existingProfile,
                              const std::vector<CropTrainingSample>& newSamples) {
  const std::vector<CropTrainingSample> merged = mergeById(existingProfile, newSamples);
  if (merged.empty()) {
    if (existingProfile) return *existingProfile;
    CropStyleProfile starting;
    starting.name = name;
    return starting;
  }

  std::vector<CropTrainingSample> retained = withoutFillOutliers(merged);

  CropStyleProfile profile;
  profile.name = name;
  profile.version = 1;
  profile.preferredAspect = trimmedMedianOf(retained, &CropTrainingSample::cropAspect);
  profile.fillHeight = clampUpperFirst(trimmedMedianOf(retained, &CropTrainingSample::fillHeight), 0.2, 0.95);
  profile.headroomRatio = clampUpperFirst(trimmedMedianOf(retained, &CropTrainingSample::headroomRatio), 0.01, 0.6);
  profile.footroomRatio = clampUpperFirst(trimmedMedianOf(retained, &CropTrainingSample::footroomRatio), 0.01, 0.45);

  std::vector<double> leads;
  for (const CropTrainingSample& s : retained) {
    if (facesSideways(s)) leads.push_back(s.leadRoomBias);
  }
  profile.leadRoomBias = leads.empty()
                             ? (existingProfile ? existingProfile->leadRoomBias : CropStyleProfile{}.leadRoomBias)
                             : clampUpperFirst(trimmedMedian(leads), -0.2, 0.25);
  profile.recommendedSharpThreshold = sharpThreshold(retained, existingProfile);
  profile.sampleCount = static_cast<std::int64_t>(retained.size());
  profile.samples = std::move(retained);
  profile.trainMeanIoU = leaveOneOutScore(profile);
  return profile;
}

}  // namespace veltrim::CropStyleLearner
