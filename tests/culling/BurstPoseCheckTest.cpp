// The burst pose check on scripted pose verdicts: which frames of a turn stand out and by how much.
#include "culling/BurstPoseCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veltrim {
namespace {

// One frame of a burst for the pose check: its pose verdict and its scores before the check.
struct Frame {
  std::int64_t people;
  double wrists = 0.5;
  std::vector<double> centroidXs = {};
  bool hasPose = true;
  std::optional<double> bodyPoseScore = std::nullopt;
  double expectedPenalty = 0;
};

TEST(BurstPoseCheck, PenalisesFramesThatStandOutFromTheirBurst) {
  constexpr double kCount = 0.22, kWide = 0.2, kShift = 0.18;
  struct Case {
    const char* name;
    std::vector<Frame> frames;
  };
  const Case cases[] = {
      {"only two frames show people", {{2}, {2}, {0}, {1, 0.5, {}, false}}},
      // Two frames make no burst: the one with fewer people would stand out from a median of two.
      {"two frames with people, one with fewer", {{4}, {3}, {0}, {1, 0.5, {}, false}}},
      // The median of an even count is its upper middle: 4 of {3, 3, 4, 4}, so both 3s stand out.
      {"an even burst's median count is its upper middle",
       {{3, 0.5, {}, true, std::nullopt, kCount}, {3, 0.5, {}, true, std::nullopt, kCount}, {4}, {4}}},
      // And 1.2 of {0.8, 0.8, 1.2, 1.2}: the wrists limit is 1.54 (the lower middle would give 1.14).
      {"an even burst's median wrist spread is its upper middle", {{1, 0.8}, {1, 0.8}, {1, 1.2}, {1, 1.2}}},
      {"one guest missing from a burst of four",
       {{4, 0.5, {}, true, 0.9}, {4}, {3, 0.5, {}, true, 0.9, kCount}, {4}}},
      {"one guest missing, without a body-pose score", {{4}, {3, 0.5, {}, true, std::nullopt, kCount}, {4}}},
      {"fewer people than a median of one is no penalty", {{1}, {1}, {1}, {0}}},
      {"all three at once",
       {{4, 0.5, {0.5}}, {4, 0.5, {0.4, 0.6}}, {4, 0.5, {0.5}}, {3, 2.0, {0.8, 1.0}, true, 0.5, kCount + kWide + kShift}}},
      {"wide wrists beyond 1.05",
       {{1, 0.2}, {1, 0.2}, {1, 0.2}, {1, 1.0}, {1, 1.06, {}, true, std::nullopt, kWide}}},
      {"wide wrists beyond the median plus 0.34",
       {{1, 0.9}, {1, 0.9}, {1, 0.9}, {1, 1.2}, {1, 1.25, {}, true, std::nullopt, kWide}}},
      {"a sideways shift of 0.08",
       {{2, 0.5, {0.5}}, {2, 0.5, {0.5}}, {2, 0.5, {0.5}}, {2, 0.5, {0.58001}, true, std::nullopt, kShift},
        {2, 0.5, {0.57}}}},
      {"frames without a pose verdict or people are left alone",
       {{3}, {3}, {3}, {1, 0.5, {}, false}, {0, 5.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PhotoAnalysis> members;
    std::map<std::string, CheckinPoseAnalysis> poses;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const Frame& f = c.frames[i];
      PhotoAnalysis member;
      member.localId = "f" + std::to_string(i);
      member.totalScore = 0.8;
      member.bodyPoseScore = f.bodyPoseScore;
      members.push_back(member);
      if (!f.hasPose) continue;
      CheckinPoseAnalysis pose;
      pose.personCount = f.people;
      pose.wristSpreadMetric = f.wrists;
      for (double x : f.centroidXs) pose.bodyCentroids.push_back({x, 0.5});
      poses[member.localId] = pose;
    }
    const std::vector<PhotoAnalysis> before = members;
    CullerPipeline::applyBurstPoseCheck(members, poses);
    for (std::size_t i = 0; i < members.size(); ++i) {
      SCOPED_TRACE(members[i].localId);
      const double p = c.frames[i].expectedPenalty;
      if (p == 0) {
        EXPECT_EQ(members[i], before[i]);
        continue;
      }
      EXPECT_DOUBLE_EQ(*members[i].bodyPoseScore, std::max(0.0, before[i].bodyPoseScore.value_or(1) - p));
      EXPECT_DOUBLE_EQ(members[i].totalScore, (1 - 0.4 * p) * 0.8);
      EXPECT_EQ(members[i].flawFlags, std::vector<std::string>{"burst_pose_shift"});
    }
  }
}

TEST(BurstPoseCheck, AddsItsFlagOnceAndKeepsTheOthers) {
  std::vector<PhotoAnalysis> members(4);
  std::map<std::string, CheckinPoseAnalysis> poses;
  for (int i = 0; i < 4; ++i) {
    members[i].localId = std::to_string(i);
    members[i].totalScore = 0.5;
    poses[members[i].localId].personCount = i == 3 ? 2 : 5;
  }
  members[3].flawFlags = {"blink", "burst_pose_shift"};
  CullerPipeline::applyBurstPoseCheck(members, poses);
  EXPECT_EQ(members[3].flawFlags, (std::vector<std::string>{"blink", "burst_pose_shift"}));
  EXPECT_DOUBLE_EQ(members[3].totalScore, (1 - 0.4 * 0.22) * 0.5);
}

}  // namespace
}  // namespace veltrim
