#pragma once
// Which crop aspect ratios (crop width over height in pixels) the auto-crop synthesis tries.
#include <array>
#include <utility>

#include "platform/json/JsonCodec.h"

namespace veltrim {

enum class AspectRatioMode {
  fromProfile,  ///< the style's predicted aspect, turned to the image's orientation
  original,     ///< the image's own aspect
  autoOrient,   ///< 0.8, 2/3 and 1.5 for a tall subject, otherwise 1.5 and 0.8
  fixed3x2,     ///< 1.5
  fixed2x3,     ///< 2/3
  fixed4x5,     ///< 0.8
  fixed5x4,     ///< 1.25
  fixed16x9,    ///< 16/9
  fixed1x1      ///< 1
};

}  // namespace veltrim

template <>
struct veltrim::json::EnumNames<veltrim::AspectRatioMode> {
  static constexpr std::array cases{std::pair{AspectRatioMode::fromProfile, "fromProfile"},
                                    std::pair{AspectRatioMode::original, "original"},
                                    std::pair{AspectRatioMode::autoOrient, "autoOrient"},
                                    std::pair{AspectRatioMode::fixed3x2, "fixed3x2"},
                                    std::pair{AspectRatioMode::fixed2x3, "fixed2x3"},
                                    std::pair{AspectRatioMode::fixed4x5, "fixed4x5"},
                                    std::pair{AspectRatioMode::fixed5x4, "fixed5x4"},
                                    std::pair{AspectRatioMode::fixed16x9, "fixed16x9"},
                                    std::pair{AspectRatioMode::fixed1x1, "fixed1x1"}};
};
