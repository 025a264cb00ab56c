#pragma once
// The focus verdict, focus gate and burst settings of a sports request. The defaults below are what
// the constructor uses; decoding never applies them (every key is required).
#include <cstdint>
#include <tuple>

#include "platform/json/JsonCodec.h"
#include "sports/scene/CropFocusScope.h"

namespace veltrim {

struct SportsFocusConfig {
  /// false: no photo becomes "focusRejected", whatever its grade.
  bool enableFocusGate = true;
  double sharpThreshold = 0.52;  ///< focus score at or above which a photo is sharp
  double softThreshold = 0.35;   ///< at or above which a photo that is not sharp is soft
  /// Back focus needs the background sharper than the subject times this (and more, see the evaluation).
  double backFocusRatio = 1.35;
  double motionBlurThreshold = 0.35;  ///< motion blur needs a directional blur ratio below this
  CropFocusScope cropFocusScope = CropFocusScope::sharpOnly;  ///< the grades the gate admits
  bool sportsBurstEnabled = false;  ///< whether the auto-crop run applies its burst filter
  double burstMaxGapSeconds = 2.0;  ///< a larger capture-time gap starts a new burst
  std::int64_t burstKeepTopCount = 2;  ///< photos of each burst that keep their crop (at least one is kept)

  bool operator==(const SportsFocusConfig&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("enableFocusGate", &SportsFocusConfig::enableFocusGate),
                      json::field("sharpThreshold", &SportsFocusConfig::sharpThreshold),
                      json::field("softThreshold", &SportsFocusConfig::softThreshold),
                      json::field("backFocusRatio", &SportsFocusConfig::backFocusRatio),
                      json::field("motionBlurThreshold", &SportsFocusConfig::motionBlurThreshold),
                      json::field("cropFocusScope", &SportsFocusConfig::cropFocusScope),
                      json::field("sportsBurstEnabled", &SportsFocusConfig::sportsBurstEnabled),
                      json::field("burstMaxGapSeconds", &SportsFocusConfig::burstMaxGapSeconds),
                      json::field("burstKeepTopCount", &SportsFocusConfig::burstKeepTopCount)};
  }
};

}  // namespace veltrim
