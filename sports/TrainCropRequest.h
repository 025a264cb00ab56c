#pragma once
// The request document of mode "train-crop". It carries no focus settings: the run grades focus with
// the default ones, so every sample's focus score rests on the same thresholds.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/json/JsonCodec.h"
#include "sports/CropStyleProfile.h"
#include "sports/TrainPhotoInput.h"
#include "sports/scene/SportsSubjectConfig.h"

namespace veltrim {

struct TrainCropRequest {
  std::int64_t version = 1;
  /// Name of the profile to learn; a check-in style's name also switches the subject mode.
  std::string profileName;
  std::optional<CropStyleProfile> existingProfile;  ///< its samples are merged with the new ones
  bool includeFullFrameSamples = false;  ///< false: full-frame crops count as uncropped
  std::int64_t analysisMaxPixelSize = 1600;
  std::int64_t maxConcurrency = 4;  ///< above 1: two photos at a time
  SportsSubjectConfig subject;
  std::vector<TrainPhotoInput> photos;

  bool operator==(const TrainCropRequest&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("version", &TrainCropRequest::version),
                      json::field("profileName", &TrainCropRequest::profileName),
                      json::field("existingProfile", &TrainCropRequest::existingProfile),
                      json::field("includeFullFrameSamples", &TrainCropRequest::includeFullFrameSamples),
                      json::field("analysisMaxPixelSize", &TrainCropRequest::analysisMaxPixelSize),
                      json::field("maxConcurrency", &TrainCropRequest::maxConcurrency),
                      json::field("subject", &TrainCropRequest::subject),
                      json::field("photos", &TrainCropRequest::photos)};
  }
};

}  // namespace veltrim
