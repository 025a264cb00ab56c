#pragma once
// The counts of one auto-crop run. totalInput = processedCount + skippedCount; every other count
// covers only the results whose status is not "skipped".
#include <cstdint>
#include <tuple>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct SportsRunSummary {
  std::int64_t totalInput = 0;
  std::int64_t processedCount = 0;  ///< results not "skipped"
  std::int64_t skippedCount = 0;    ///< results "skipped"
  std::int64_t sharpCount = 0;
  std::int64_t softCount = 0;
  std::int64_t outOfFocusCount = 0;
  std::int64_t backFocusCount = 0;
  std::int64_t croppedCount = 0;  ///< shouldApplyCrop still true after the burst filter
  std::int64_t residualEdgeClutterCount = 0;
  std::int64_t tiltSanitizedCount = 0;

  bool operator==(const SportsRunSummary&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("totalInput", &SportsRunSummary::totalInput),
                      json::field("processedCount", &SportsRunSummary::processedCount),
                      json::field("skippedCount", &SportsRunSummary::skippedCount),
                      json::field("sharpCount", &SportsRunSummary::sharpCount),
                      json::field("softCount", &SportsRunSummary::softCount),
                      json::field("outOfFocusCount", &SportsRunSummary::outOfFocusCount),
                      json::field("backFocusCount", &SportsRunSummary::backFocusCount),
                      json::field("croppedCount", &SportsRunSummary::croppedCount),
                      json::field("residualEdgeClutterCount", &SportsRunSummary::residualEdgeClutterCount),
                      json::field("tiltSanitizedCount", &SportsRunSummary::tiltSanitizedCount)};
  }
};

}  // namespace veltrim
