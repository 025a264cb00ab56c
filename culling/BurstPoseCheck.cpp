#include "culling/BurstPoseCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace veltrim::CullerPipeline {

namespace {

constexpr const char* kBurstPoseFlag = "burst_pose_shift";
// Below three frames with people there is no "rest of the burst" to stand out from.
constexpr std::size_t kMinimumFramesWithPeople = 3;
// A frame with fewer people than the burst's usual count lost a guest (turned away, stepped out).
constexpr double kMissingGuestPenalty = 0.22;
// Wrists this much wider than the burst's usual spread, and wider than an ordinary pose at all,
// are a wave or a flung arm.
constexpr double kWideWristsOverUsual = 0.34;
constexpr double kWideWristsAtLeast = 1.05;
constexpr double kWideWristsPenalty = 0.2;
// The group's centre moved by this share of the frame: someone walked in or the group shuffled.
constexpr double kSidewaysShift = 0.08;
constexpr double kSidewaysShiftPenalty = 0.18;
// How much of the pose penalty reaches the total score: the pose is one concern among the faces'.
constexpr double kTotalScoreShare = 0.4;
// The frame's centre when no frame has body centroids.
constexpr double kCentreOfFrame = 0.5;

double meanX(const std::vector<Point>& points) {
  double sum = 0;
  for (const Point& p : points) sum += p.x;
  return sum / static_cast<double>(points.size());
}

// The element at index floor(n / 2) of the sorted values: the upper middle for an even count.
template <class T>
T upperMedian(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

void applyBurstPoseCheck(std::vector<PhotoAnalysis>& members, const std::map<std::string, CheckinPoseAnalysis>& poses) {
  auto poseOf = [&](const PhotoAnalysis& member) -> const CheckinPoseAnalysis* {
    auto it = poses.find(member.localId);
    return it == poses.end() ? nullptr : &it->second;
  };
  std::vector<std::int64_t> counts;
  std::vector<double> wrists, centres;
  for (const PhotoAnalysis& member : members) {
    const CheckinPoseAnalysis* pose = poseOf(member);
    if (!pose || pose->personCount <= 0) continue;
    counts.push_back(pose->personCount);
    wrists.push_back(pose->wristSpreadMetric);
    if (!pose->bodyCentroids.empty()) centres.push_back(meanX(pose->bodyCentroids));
  }
  if (counts.size() < kMinimumFramesWithPeople) return;
  const std::int64_t medCount = upperMedian(counts);
  const double medWrist = upperMedian(wrists);
  const double medX = centres.empty() ? kCentreOfFrame : upperMedian(centres);

  for (PhotoAnalysis& member : members) {
    const CheckinPoseAnalysis* pose = poseOf(member);
    if (!pose || pose->personCount < 1) continue;
    double p = 0;
    if (medCount > 1 && pose->personCount < medCount) p += kMissingGuestPenalty;
    if (pose->wristSpreadMetric > std::max(medWrist + kWideWristsOverUsual, kWideWristsAtLeast)) p += kWideWristsPenalty;
    if (!pose->bodyCentroids.empty() && std::abs(meanX(pose->bodyCentroids) - medX) >= kSidewaysShift)
      p += kSidewaysShiftPenalty;
    if (p <= 0) continue;
    member.bodyPoseScore = std::max(0.0, member.bodyPoseScore.value_or(1.0) - p);
    member.totalScore = std::max(0.0, (1 - kTotalScoreShare * p) * member.totalScore);
    if (std::find(member.flawFlags.begin(), member.flawFlags.end(), kBurstPoseFlag) == member.flawFlags.end())
      member.flawFlags.push_back(kBurstPoseFlag);
  }
}

}  // namespace veltrim::CullerPipeline
