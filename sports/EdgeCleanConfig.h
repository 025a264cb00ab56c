#pragma once
// How the auto-crop run keeps clutter away from the edges of its crops. Every key is required on
// reading; the defaults are the constructor's.
#include <tuple>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct EdgeCleanConfig {
  bool enabled = true;  ///< refine crops of styles that are neither wide nor backdrop
  /// Weight of edge clutter when crops are scored and refined; above 0.6 the refinement also
  /// searches wider shifts and deeper trims.
  double strength = 0.75;
  double maxTrimFraction = 0.2;      ///< largest share by which the refinement may shrink a crop
  double borderRingFraction = 0.06;  ///< width of the band along the crop's edges where clutter is measured

  bool operator==(const EdgeCleanConfig&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("enabled", &EdgeCleanConfig::enabled),
                      json::field("strength", &EdgeCleanConfig::strength),
                      json::field("maxTrimFraction", &EdgeCleanConfig::maxTrimFraction),
                      json::field("borderRingFraction", &EdgeCleanConfig::borderRingFraction)};
  }
};

}  // namespace veltrim
