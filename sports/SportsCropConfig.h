#pragma once
// The settings of an auto-crop request. Built with no arguments it is the default configuration (the
// request's declared default); decoding applies none of these defaults: every key but the three
// optional ones is required.
#include <cstdint>
#include <optional>
#include <tuple>

#include "platform/json/JsonCodec.h"
#include "sports/AspectRatioMode.h"
#include "sports/EdgeCleanConfig.h"
#include "sports/scene/SportsFocusConfig.h"
#include "sports/scene/SportsSubjectConfig.h"

namespace veltrim {

struct SportsCropConfig {
  /// Longest side of the analysed image; the image loader clamps it.
  std::int64_t analysisMaxPixelSize = 1800;
  std::int64_t maxConcurrency = 4;  ///< above 1: two photos at a time, otherwise one
  AspectRatioMode aspectRatioMode = AspectRatioMode::fromProfile;
  std::optional<double> tightnessOverride;  ///< replaces the predicted fill height when present
  std::optional<double> headroomOverride;   ///< replaces the predicted headroom ratio when present
  double leadRoomStrength = 1.0;  ///< factor on the predicted lead room; 0 removes it
  bool protectHead = true;        ///< keep the subject's head with a margin above it
  bool protectFeet = true;        ///< keep the subject's feet with a margin below them
  double minCropScale = 0.3;      ///< smallest crop, relative to the image, the synthesis may make
  /// Read through shouldVerifyTilt(). The constructor holds true (and writes the key); a document
  /// without the key reads as absent and writes none back, and still verifies the tilt.
  std::optional<bool> autoVerifyTilt = true;
  SportsFocusConfig focus;
  SportsSubjectConfig subject;
  EdgeCleanConfig edgeClean;

  bool shouldVerifyTilt() const { return autoVerifyTilt.value_or(true); }

  bool operator==(const SportsCropConfig&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("analysisMaxPixelSize", &SportsCropConfig::analysisMaxPixelSize),
                      json::field("maxConcurrency", &SportsCropConfig::maxConcurrency),
                      json::field("aspectRatioMode", &SportsCropConfig::aspectRatioMode),
                      json::field("tightnessOverride", &SportsCropConfig::tightnessOverride),
                      json::field("headroomOverride", &SportsCropConfig::headroomOverride),
                      json::field("leadRoomStrength", &SportsCropConfig::leadRoomStrength),
                      json::field("protectHead", &SportsCropConfig::protectHead),
                      json::field("protectFeet", &SportsCropConfig::protectFeet),
                      json::field("minCropScale", &SportsCropConfig::minCropScale),
                      json::field("autoVerifyTilt", &SportsCropConfig::autoVerifyTilt),
                      json::field("focus", &SportsCropConfig::focus),
                      json::field("subject", &SportsCropConfig::subject),
                      json::field("edgeClean", &SportsCropConfig::edgeClean)};
  }
};

}  // namespace veltrim
