#pragma once
// The subject-selection settings of a sports request. The defaults below are what the constructor
// uses; decoding never applies them (every key is required).
#include <tuple>

#include "platform/json/JsonCodec.h"
#include "sports/scene/SportsSubjectMode.h"

namespace veltrim {

struct SportsSubjectConfig {
  /// Replaced by checkinBackdrop by both sports runs when the profile's name marks a check-in style.
  SportsSubjectMode subjectMode = SportsSubjectMode::primaryOnly;
  double duelSharpnessRatio = 0.72;  ///< actionDuel: opponent sharpness relative to the primary player's
  double duelScaleRatio = 0.65;      ///< actionDuel: opponent body height relative to the primary player's
  double duelMaxGapFactor = 0.55;    ///< actionDuel: widest horizontal gap, in primary player widths
  double groupMinScoreRatio = 0.65;  ///< actionGroup: action score needed, relative to the primary's
  /// With no target player, whether the first salient-object box may stand in for the subject.
  bool fallbackToSaliency = true;

  bool operator==(const SportsSubjectConfig&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("subjectMode", &SportsSubjectConfig::subjectMode),
                      json::field("duelSharpnessRatio", &SportsSubjectConfig::duelSharpnessRatio),
                      json::field("duelScaleRatio", &SportsSubjectConfig::duelScaleRatio),
                      json::field("duelMaxGapFactor", &SportsSubjectConfig::duelMaxGapFactor),
                      json::field("groupMinScoreRatio", &SportsSubjectConfig::groupMinScoreRatio),
                      json::field("fallbackToSaliency", &SportsSubjectConfig::fallbackToSaliency)};
  }
};

}  // namespace veltrim
