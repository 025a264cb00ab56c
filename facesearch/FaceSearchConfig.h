#pragma once
// The settings of one face search. The defaults are the built-in settings for records the system
// builds itself; a request must state every one.
#include <cstdint>
#include <string>
#include <tuple>

#include "platform/json/JsonCodec.h"

namespace veltrim {

struct FaceSearchConfig {
  /// "group" in any letter case: each face goes to at most one person; any other text: each
  /// person is matched on their own.
  std::string mode = "individual";
  double similarityThreshold = 0.4;  ///< at or above: "sure" or "mid"; a kept match below: "maybe"
  double maybeMarginBelow = 0.14;    ///< the lowest similarity kept is max(threshold - this, 0.2)
  double groupMarginMin = 0.06;      ///< group matching: least lead over the next person for "sure" or "mid"
  double groupStrongAnchor = 0.5;    ///< group matching: below it, "sure"/"mid" need the person's best to reach it
  std::int64_t minFacePixels = 30;   ///< handed to face detection
  double sharpnessMin = 85.0;        ///< least face sharpness of a good shot
  double edgeMargin = 0.1;           ///< a good shot's face centre keeps this fraction from every edge
  bool useCache = true;              ///< look photos up in and add them to the face index
  std::int64_t maxPixelSize = 2048;  ///< longest side of the image loaded for analysis

  /// Whether `mode` selects group matching.
  bool isGroupMode() const;

  static constexpr auto jsonFields() {
    using C = FaceSearchConfig;
    return std::tuple{json::field("mode", &C::mode),
                      json::field("similarityThreshold", &C::similarityThreshold),
                      json::field("maybeMarginBelow", &C::maybeMarginBelow),
                      json::field("groupMarginMin", &C::groupMarginMin),
                      json::field("groupStrongAnchor", &C::groupStrongAnchor),
                      json::field("minFacePixels", &C::minFacePixels),
                      json::field("sharpnessMin", &C::sharpnessMin),
                      json::field("edgeMargin", &C::edgeMargin),
                      json::field("useCache", &C::useCache),
                      json::field("maxPixelSize", &C::maxPixelSize)};
  }
};

}  // namespace veltrim
