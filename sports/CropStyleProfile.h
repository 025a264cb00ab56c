#pragma once
// A crop style learned from the user's own crops. Built with no arguments it is the default profile
// (the auto-crop request's declared default, and what the learning starts from when it has nothing).
// Every key is required on reading, "samples" too ([] is valid).
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/json/JsonCodec.h"
#include "sports/CropTrainingSample.h"

namespace veltrim {

struct CropStyleProfile {
  /// Containing "checkin", "check-in" or "backdrop" (in lower case) marks a check-in backdrop style.
  std::string name = "Default Sports 3:2";
  std::int64_t version = 1;
  double preferredAspect = 1.5;
  double fillHeight = 0.72;     ///< subject height over crop height
  double headroomRatio = 0.11;  ///< over crop height
  double footroomRatio = 0.12;  ///< over crop height
  double leadRoomBias = 0.08;   ///< in the facing direction, over crop width
  double recommendedSharpThreshold = 0.52;  ///< learned from the training photos' focus scores
  double trainMeanIoU = 0;      ///< mean leave-one-out IoU against the user's crops
  std::int64_t sampleCount = 0;  ///< samples the style was learned from
  std::vector<CropTrainingSample> samples;  ///< kept for retraining and the neighbour-based prediction

  bool operator==(const CropStyleProfile&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("name", &CropStyleProfile::name),
                      json::field("version", &CropStyleProfile::version),
                      json::field("preferredAspect", &CropStyleProfile::preferredAspect),
                      json::field("fillHeight", &CropStyleProfile::fillHeight),
                      json::field("headroomRatio", &CropStyleProfile::headroomRatio),
                      json::field("footroomRatio", &CropStyleProfile::footroomRatio),
                      json::field("leadRoomBias", &CropStyleProfile::leadRoomBias),
                      json::field("recommendedSharpThreshold", &CropStyleProfile::recommendedSharpThreshold),
                      json::field("trainMeanIoU", &CropStyleProfile::trainMeanIoU),
                      json::field("sampleCount", &CropStyleProfile::sampleCount),
                      json::field("samples", &CropStyleProfile::samples)};
  }
};

}  // namespace veltrim
