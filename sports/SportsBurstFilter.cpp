#include "sports/SportsBurstFilter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/numeric/StableMergeSort.h"

namespace veltrim::SportsPipeline {

namespace {

// Capture times this close are the same moment (cameras write whole or milli-seconds); such
// photos are ordered by file name.
constexpr double kSameCaptureTime = 1e-6;

}  // namespace

void applyBurstBestFocusFilter(std::vector<EvaluatedSportsItem>& items, const SportsFocusConfig& focusConfig) {
  std::vector<std::size_t> order;
  order.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].result.status != SportsPhotoResult::skipped) order.push_back(i);
  }
  // The tolerance makes this no strict weak ordering: the merge sort, never std::sort.
  numeric::stableMergeSort(order, [&items](std::size_t a, std::size_t b) {
    const SportsPhotoInput& x = items[a].input;
    const SportsPhotoInput& y = items[b].input;
    if (std::abs(x.captureTimestamp - y.captureTimestamp) <= kSameCaptureTime) return x.fileName < y.fileName;
    return x.captureTimestamp < y.captureTimestamp;
  });

  // Each burst as a run of `order`; a photo joins when it follows the previous one closely enough,
  // so a burst may last any time in short steps.
  std::vector<std::vector<std::size_t>> bursts;
  for (std::size_t k = 0; k < order.size(); ++k) {
    bool opens = k == 0;
    if (!opens) {
      const double gap = std::max(
          0.0, items[order[k]].input.captureTimestamp - items[order[k - 1]].input.captureTimestamp);
      opens = gap > focusConfig.burstMaxGapSeconds;
    }
    if (opens) bursts.emplace_back();
    bursts.back().push_back(order[k]);
  }

  const std::int64_t keep = std::max<std::int64_t>(1, focusConfig.burstKeepTopCount);
  for (std::size_t b = 0; b < bursts.size(); ++b) {
    std::vector<std::size_t> cropped;
    for (std::size_t i : bursts[b]) {
      items[i].result.burstClusterId = static_cast<std::int64_t>(b + 1);
      if (items[i].result.shouldApplyCrop) cropped.push_back(i);
    }
    numeric::stableMergeSort(cropped, [&items](std::size_t a, std::size_t c) {
      return items[a].result.focusScore > items[c].result.focusScore;
    });
    for (std::size_t rank = 0; rank < cropped.size(); ++rank) {
      if (static_cast<std::int64_t>(rank) < keep) continue;
      SportsPhotoResult& result = items[cropped[rank]].result;
      result.status = SportsPhotoResult::burstRejected;
      result.shouldApplyCrop = false;
    }
  }
}

}  // namespace veltrim::SportsPipeline
